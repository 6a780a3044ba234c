# The product built again without tests in a directory of its own, by Clang
# (build.clang, keycodes too) or as the Debian package, then packed.
#   cmake -DSOURCE=<src> -DBUILD=<dir> -DCOMPILER=<c++> -DWERROR=<ON|OFF> -DPACKAGE=<ON|OFF> -P rebuild.cmake
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${COMPILER}
  -DPLINTAGO_TESTS=OFF -DPLINTAGO_WERROR=${WERROR} -DPLINTAGO_PACKAGE=${PACKAGE} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# keycodes is no part of a build without tests; a compiler's check covers it too.
set(targets all)
if(NOT PACKAGE)
  list(APPEND targets keycodes)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j ${cores} --target ${targets} COMMAND_ERROR_IS_FATAL ANY)
if(PACKAGE)
  file(GLOB old ${BUILD}/*.deb)
  if(old)
    file(REMOVE ${old})
  endif()
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB WORKING_DIRECTORY ${BUILD} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
