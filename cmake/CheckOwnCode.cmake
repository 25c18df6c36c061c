# Fails when an object file built for a higher processor level defines a weak
# (shared, inline or template) symbol: the linker may keep that copy for every
# caller, and it would then run on processors without the level. The
# DW.ref.* symbols are data, not code: the compiler emits one (a pointer to
# the exception personality routine) wherever a unit has cleanups to run.
# OBJECTS: the object files, separated by ';'.
find_program(NM nm REQUIRED)
set(found "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]* [WVuwv] " AND NOT line MATCHES " DW\\.ref\\.")
      string(APPEND found "\n  ${object}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "shared symbols in code built for a higher level:${found}")
endif()
