# CPack pre-build script (cmake/VorPackaging.cmake): the static libraries go into the packages
# without their debug information, like the stripped shared library and programs.
file(GLOB_RECURSE archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(archive IN LISTS archives)
  execute_process(COMMAND "${CPACK_VOR_STRIP}" --strip-debug "${archive}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${archive}")
  endif()
endforeach()
