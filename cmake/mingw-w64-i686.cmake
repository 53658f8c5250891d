# Toolchain for the 32-bit Windows target: Debian's i686-w64-mingw32 cross compiler, programs run
# under wine.
#
# - The "-posix" thread-model compilers: the "-win32" ones have no std::thread or std::mutex.
# - Executables and the DLL are linked statically (libstdc++, libgcc, winpthreads, zlib), so they
#   import nothing but system DLLs; a missing libwinpthread-1.dll or zlib1.dll otherwise makes a
#   program fail silently under wine (exit code 53).
# - GoogleTest is built for the target from the sources Debian's googletest package ships
#   (VOR_GTEST_SOURCE_DIR, used by the top-level CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VOR_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VOR_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VOR_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VOR_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${VOR_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(VOR_GTEST_SOURCE_DIR /usr/src/googletest)
