# A room that includes a header of a room above its own does not build:
# a source of the editor's that includes the shell's header is compiled
# with the editor's view of the headers and must fail.
#   cmake -DCOMPILER=<c++> -DVIEW=<build>/include/editor -DWORK=<dir> -P layering.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/wrong.cpp "#include \"console/console.h\"\n#include \"shell/shell.h\"\n")
file(WRITE ${WORK}/right.cpp "#include \"console/console.h\"\n#include \"areafiles/areas.h\"\n#include \"editor/editor.h\"\n")
foreach(name right wrong)
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${VIEW} ${WORK}/${name}.cpp
                  RESULT_VARIABLE ${name}result ERROR_VARIABLE ${name}errors)
endforeach()
if(NOT rightresult EQUAL 0)
  message(FATAL_ERROR "the editor's own headers do not build in its view:\n${righterrors}")
endif()
if(wrongresult EQUAL 0)
  message(FATAL_ERROR "the editor's view lets it include shell/shell.h")
endif()
if(NOT wrongerrors MATCHES "shell/shell.h")
  message(FATAL_ERROR "the wrong include failed for another reason:\n${wrongerrors}")
endif()
