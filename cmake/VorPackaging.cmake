# Packages of the installed tree (cpack in the build folder, or scripts/package.sh):
#   Linux: three Debian packages, apt-installable on a machine of the same release:
#     libvorirudore<soversion>  the shared library
#     libvorirudore-dev         headers, static library, CMake package, pkg-config file
#     vorirudore-tools          the vor program
#   Windows (mingw): one zip with the DLL, its import library, the static library, the headers,
#     the CMake and pkg-config files and vor.exe.
set(CPACK_PACKAGE_NAME vorirudore)
set(CPACK_PACKAGE_VENDOR "vorirudore")
set(CPACK_PACKAGE_CONTACT "vorirudore developers <vorirudore@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote calls, messages, crypto and disk identity for C++")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
# The debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
if(CMAKE_STRIP)
  set(CPACK_VOR_STRIP "${CMAKE_STRIP}")
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package/strip-archives.cmake")
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL library dev tools)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(deb_version "${PROJECT_VERSION}")

  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "libvorirudore${VOR_SOVERSION}")
  set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "vorirudore shared library\n"
    " Remote calls (messages, channels, services), crypto, HTTP and disk identity.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvorirudore-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  # The headers, the static library's own dependencies, and vor for vor_add_service.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libvorirudore${VOR_SOVERSION} (= ${deb_version}), vorirudore-tools (= ${deb_version}), zlib1g-dev, libssl-dev, libpugixml-dev")
  set(CPACK_COMPONENT_DEV_DESCRIPTION "vorirudore development files\n"
    " Headers, the static library, the CMake package (find_package(vorirudore)) and pkg-config file.")

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vorirudore-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION "vorirudore command-line program\n"
    " vor: remote calls, code generation from service descriptions, HTTP, hashes, disk identity.")
endif()

include(CPack)
