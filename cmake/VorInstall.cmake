# What `cmake --install` puts under the prefix, and the packages CPack makes of it:
#
#   include/vorirudore/vor/...        the library's headers (the sample's are not the library's)
#   lib/libvorirudore.a, .so.X.Y      the static and the shared library (.dll, its import library
#                                     and the static library on Windows)
#   bin/vor                           the command-line program (vor codegen for vor_add_service)
#   lib/cmake/vorirudore/             the CMake package: vorirudore::vor (static),
#                                     vorirudore::vor_shared, vor_add_service()
#   lib/pkgconfig/vorirudore.pc       pkg-config (the static library's dependencies: --static)
#
# Components: library (the shared library), dev (headers, static library, CMake and pkg-config
# files), tools (vor); on Linux each becomes a Debian package.
include(CMakePackageConfigHelpers)

set(VOR_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/vorirudore")

# Headers: every header of vor/ but the test helpers and the system backends' private ones.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/vor/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vorirudore/vor"
  COMPONENT dev
  FILES_MATCHING PATTERN "*.h"
  PATTERN "*_test_util.h" EXCLUDE
  PATTERN "posix" EXCLUDE
  PATTERN "win32" EXCLUDE
  PATTERN "dll" EXCLUDE)

install(TARGETS vor_static vor_shared vor_config EXPORT vorirudoreTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT dev
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT library NAMELINK_COMPONENT dev
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT library)
if(TARGET vor)
  install(TARGETS vor RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT tools)
endif()

install(EXPORT vorirudoreTargets NAMESPACE vorirudore:: DESTINATION "${VOR_CMAKE_DIR}" COMPONENT dev)
if(WIN32)
  set(VOR_PACKAGE_POSIX OFF)
else()
  set(VOR_PACKAGE_POSIX ON)
endif()
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/package/vorirudoreConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/vorirudoreConfig.cmake"
  INSTALL_DESTINATION "${VOR_CMAKE_DIR}"
  PATH_VARS CMAKE_INSTALL_BINDIR)
# Before 1.0 a minor release may break the interface, as the soname says: 0.1.x asks for 0.1.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(compatibility SameMinorVersion)
else()
  set(compatibility SameMajorVersion)
endif()
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/vorirudoreConfigVersion.cmake"
  COMPATIBILITY ${compatibility})
install(FILES "${PROJECT_BINARY_DIR}/package/vorirudoreConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/vorirudoreConfigVersion.cmake" "${CMAKE_CURRENT_LIST_DIR}/VorService.cmake"
  DESTINATION "${VOR_CMAKE_DIR}" COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so an installed tree can move.
file(RELATIVE_PATH VOR_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VOR_PC_TO_PREFIX "${VOR_PC_TO_PREFIX}")
if(WIN32)
  set(VOR_PC_REQUIRES_PRIVATE "zlib")
  set(VOR_PC_LIBS_PRIVATE "-lole32 -loleaut32 -luuid -ladvapi32 -luser32 -lsecur32 -lcrypt32")
else()
  set(VOR_PC_REQUIRES_PRIVATE "zlib openssl pugixml")
  set(VOR_PC_LIBS_PRIVATE "-pthread")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/package/vorirudore.pc.in" "${PROJECT_BINARY_DIR}/package/vorirudore.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/vorirudore.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  COMPONENT dev)

include(VorPackaging)
