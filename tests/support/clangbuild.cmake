# The product built by Clang as well, with every warning an error, so that
# a warning only one of the two compilers gives cannot come in unseen.
#   cmake -DSOURCE=<source dir> -DBUILD=<build dir> -DCOMPILER=<clang++> -P clangbuild.cmake
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DPLINTAGO_TESTS=OFF -DPLINTAGO_WERROR=ON
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j ${cores} COMMAND_ERROR_IS_FATAL ANY)
