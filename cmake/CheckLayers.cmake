# Checks that every include of the library's layered folders points down (a
# file of one floor includes nothing of a floor above it) and that SDL is
# included by platform/sdl alone. The floors of each
# stack are listed bottom first; a file of the stack's top folder itself (not
# of a floor) may include any floor.
#   cmake -DROOT=<source dir> -P cmake/CheckLayers.cmake
set(stacks core platform run)
set(core_top quillcore/core)
set(core_floors quillcore/core/base quillcore/core/streams quillcore/core/palette quillcore/core/kernels
    quillcore/core/app quillcore/core/surfaces quillcore/core/drawing quillcore/core/windows
    quillcore/media/banks quillcore/media/images quillcore/media/masks quillcore/media/sprites
    quillcore/media/pictures quillcore/media/sound)
set(platform_top platform)
set(platform_floors platform/base platform/draw platform/sound platform/window platform/midi platform/sdl)
set(run_top quillrun)
# The formatted-text object (Extensions/Rtf/object) stands above the player's
# core: nothing of quillrun includes it; its own files are checked with the
# stack's.
set(run_floors quillrun/translation quillrun/app/base quillrun/app/pack quillrun/app/data quillrun/app/run
    quillrun/app/shell quillrun/app/startup Extensions/Rtf quillrun/objects quillrun/events Extensions/Rtf/object)
set(run_also Extensions/Rtf/object)

# The floor index of a path inside a stack, or -1.
function(floor_of stack path out)
  set(index 0)
  set(found -1)
  foreach(floor IN LISTS ${stack}_floors)
    string(LENGTH "${floor}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${floor}/")
      set(found ${index})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(stack IN LISTS stacks)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${${stack}_top}/*.h ${ROOT}/${${stack}_top}/*.cpp
       ${ROOT}/${${stack}_top}/*.def)
  foreach(folder IN LISTS ${stack}_also)
    file(GLOB_RECURSE more RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
    list(APPEND files ${more})
  endforeach()
  foreach(file IN LISTS files)
    floor_of(${stack} ${file} from)
    if(from EQUAL -1)
      continue()
    endif()
    file(STRINGS ${ROOT}/${file} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
      floor_of(${stack} ${target} to)
      string(LENGTH "${${stack}_top}/" toplength)
      string(SUBSTRING "${target}" 0 ${toplength} head)
      if(to GREATER from OR (to EQUAL -1 AND head STREQUAL "${${stack}_top}/"))
        message(SEND_ERROR "${file} includes ${target}, which stands above it")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
# The rich-text document stands on the platform layer alone.
# (Its object, in Extensions/Rtf/object, stands above it among the player's floors.)
file(GLOB rtf_files RELATIVE ${ROOT} ${ROOT}/Extensions/Rtf/*.h ${ROOT}/Extensions/Rtf/*.cpp)
foreach(file IN LISTS rtf_files)
  file(STRINGS ${ROOT}/${file} includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
    if(NOT target MATCHES "^(platform|Extensions/Rtf)/")
      message(SEND_ERROR "${file} includes ${target}: the rich-text document uses only platform/")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
# SDL is included only by the files of platform/sdl.
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/quillcore/*.h
     ${ROOT}/quillcore/*.cpp ${ROOT}/modules/*.h ${ROOT}/modules/*.cpp ${ROOT}/tools/*.cpp)
foreach(file IN LISTS sources)
  string(FIND "${file}" "platform/sdl/" at)
  if(NOT at EQUAL 0)
    file(STRINGS ${ROOT}/${file} sdl REGEX "^#include [<\"]SDL")
    if(sdl)
      message(SEND_ERROR "${file} includes SDL, which only platform/sdl may")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) point up")
endif()
