# Collects the sources of the given folders (not recursive), so that adding a
# file to a folder needs no edit here.
function(quill_glob_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The same with the folders inside them.
function(quill_glob_sources_recursive out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# One area of a subsystem: the sources of its folder (and the folders inside
# it) as an OBJECT library that links the floor below it. An area that has no
# sources yet is an INTERFACE library, so that it already stands in the order.
# Appends the target to the list named by `floors` in the caller's scope.
function(quill_area target folder below floors)
  quill_glob_sources_recursive(sources ${folder})
  if(sources)
    add_library(${target} OBJECT ${sources})
    target_link_libraries(${target} PUBLIC ${below})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${below})
  endif()
  set(${floors} ${${floors}} ${target} PARENT_SCOPE)
endfunction()

# The floor check: each area with the areas below it links into a shared
# library that may leave nothing undefined, so that a call from an area to
# one above it fails the build. `libraries` are what the floors may call
# outside the areas.
function(quill_floor_checks areas libraries)
  set(objects)
  foreach(area IN LISTS areas)
    get_target_property(type ${area} TYPE)
    if(NOT type STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    list(APPEND objects $<TARGET_OBJECTS:${area}>)
    add_library(${area}_floor SHARED ${objects})
    target_link_libraries(${area}_floor PRIVATE ${libraries})
    target_link_options(${area}_floor PRIVATE -Wl,--no-undefined)
    set_target_properties(${area}_floor PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/floors)
  endforeach()
endfunction()

# The object files of the given area targets (INTERFACE ones have none).
function(quill_area_objects out)
  set(all)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      list(APPEND all $<TARGET_OBJECTS:${target}>)
    endif()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
