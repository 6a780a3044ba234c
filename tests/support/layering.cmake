# A room cannot include a header of the room above it: in each room's view
# its own headers and those below compile, the one above is not found.
#   cmake -DCOMPILER=<c++> -DVIEWS=<build>/include -DWORK=<dir> -P layering.cmake
file(MAKE_DIRECTORY ${WORK})
set(headers console/console.h areafiles/arealist.h editor/editor.h shell/shell.h)
foreach(room console areafiles editor)
  list(POP_FRONT headers own)
  list(GET headers 0 above)
  string(APPEND seen "#include \"${own}\"\n")
  file(WRITE ${WORK}/right.cpp "${seen}")
  file(WRITE ${WORK}/wrong.cpp "${seen}#include \"${above}\"\n")
  foreach(name right wrong)
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${VIEWS}/${room} ${WORK}/${name}.cpp
                    RESULT_VARIABLE ${name} ERROR_VARIABLE ${name}errors)
  endforeach()
  if(NOT right EQUAL 0)
    message(FATAL_ERROR "the headers of ${room} and below do not build in its view:\n${righterrors}")
  elseif(wrong EQUAL 0)
    message(FATAL_ERROR "the view of ${room} lets it include ${above}")
  elseif(NOT wrongerrors MATCHES "${above}")
    message(FATAL_ERROR "the include of ${above} failed for another reason:\n${wrongerrors}")
  endif()
endforeach()
