# Cross builds: the header-only packages of the build machine (CLI11, nlohmann-json) serve the
# target too. Each gets a package configuration in the build tree, so that find_package finds it
# as usual; its include directory holds links to the package's own header folder only, never the
# build machine's /usr/include, whose C library headers would shadow the target's.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(vor_host_packages "${PROJECT_BINARY_DIR}/host-packages")
file(MAKE_DIRECTORY "${vor_host_packages}/include")
foreach(entry "CLI11|CLI|CLI/CLI.hpp" "nlohmann_json|nlohmann|nlohmann/json.hpp")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 package)
  list(GET parts 1 folder)
  list(GET parts 2 header)
  find_path(VOR_HOST_${package}_INCLUDE "${header}" PATHS /usr/include /usr/local/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VOR_HOST_${package}_INCLUDE)
    continue()
  endif()
  file(CREATE_LINK "${VOR_HOST_${package}_INCLUDE}/${folder}" "${vor_host_packages}/include/${folder}" SYMBOLIC)
  file(WRITE "${vor_host_packages}/${package}/${package}Config.cmake"
    "if(NOT TARGET ${package}::${package})\n"
    "  add_library(${package}::${package} INTERFACE IMPORTED)\n"
    "  set_target_properties(${package}::${package} PROPERTIES\n"
    "    INTERFACE_INCLUDE_DIRECTORIES \"${vor_host_packages}/include\")\n"
    "endif()\n")
  set(${package}_DIR "${vor_host_packages}/${package}" CACHE PATH "" FORCE)
endforeach()
