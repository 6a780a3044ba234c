# The package fixture: a build of its own as the Debian package is built
# (-DPLINTAGO_PACKAGE=ON: the shared C++ runtime, the hardening flags, the
# compressed manual page and documents), then `cpack -G DEB` in it, once
# for all the package tests. Later runs build only what changed.
#   cmake -DSOURCE=<source dir> -DBUILD=<build dir> -DCOMPILER=<c++> -DWERROR=<ON|OFF> -P package.cmake
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DPLINTAGO_PACKAGE=ON -DPLINTAGO_TESTS=OFF
                        -DPLINTAGO_WERROR=${WERROR}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j ${cores} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB old ${BUILD}/*.deb)
if(old)
  file(REMOVE ${old})
endif()
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB WORKING_DIRECTORY ${BUILD} OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
