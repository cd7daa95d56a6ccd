# Compiles small sources as the windows are compiled (QUILLMARCH_WINDOW_CODE defined, the engine's
# definitions and include paths): each header of the engine's inside must refuse with its
# message, and engine/Master.h with engine/lane/Lane.h, what the windows include, must compile.
# Usage: cmake -DCOMPILER=<c++> -DSTANDARD=<20> -DDEFINITIONS=<list> -DINCLUDES=<list>
#   -DHEADERS=<list of engine headers> -DWORK=<scratch folder> -P WindowGuardTest.cmake
set(flags -fsyntax-only -std=c++${STANDARD} -DQUILLMARCH_WINDOW_CODE)
# A definition or folder that a configuration's condition left empty is skipped.
foreach(definition IN LISTS DEFINITIONS)
  if(NOT definition STREQUAL "")
    list(APPEND flags "-D${definition}")
  endif()
endforeach()
foreach(folder IN LISTS INCLUDES)
  if(NOT folder STREQUAL "")
    list(APPEND flags "-I${folder}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK}")

# The window code of one probe: includes the headers, defines nothing.
function(compile_probe name result_variable report_variable)
  set(source "${WORK}/${name}.cpp")
  set(text "")
  foreach(header IN LISTS ARGN)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  string(APPEND text "int windowProbe() { return 0; }\n")
  file(WRITE "${source}" "${text}")
  # The first error ends the compilation: a refused header stops before the framework's headers.
  execute_process(COMMAND "${COMPILER}" ${flags} -Wfatal-errors "${source}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${result_variable} "${result}" PARENT_SCOPE)
  set(${report_variable} "${output}${errors}" PARENT_SCOPE)
endfunction()

foreach(header IN LISTS HEADERS)
  string(MAKE_C_IDENTIFIER "${header}" name)
  compile_probe(${name} result report "${header}")
  if(result EQUAL 0)
    message(FATAL_ERROR "Window code compiled with ${header}, the engine's inside")
  endif()
  set(expected "${header} is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects")
  string(FIND "${report}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Window code that includes ${header} failed without the message \"${expected}\":\n${report}")
  endif()
endforeach()

compile_probe(window_headers result report engine/Master.h engine/lane/Lane.h)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Window code that includes engine/Master.h and engine/lane/Lane.h does not compile:\n${report}")
endif()
