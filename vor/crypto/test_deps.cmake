# Oracles of the crypto tests: OpenSSL's libcrypto (DES, AES, Blowfish) and libgcrypt (Twofish, and
# a second opinion for the others).
# They are not built for the Windows target: the tests that compare against them are left out there
# (VOR_TEST_ORACLES), the published vectors and everything else run.
if(WIN32)
  return()
endif()
find_package(OpenSSL REQUIRED)
find_library(VOR_GCRYPT_LIBRARY gcrypt REQUIRED)
find_path(VOR_GCRYPT_INCLUDE gcrypt.h REQUIRED)
target_include_directories(vor_crypto_tests PRIVATE "${VOR_GCRYPT_INCLUDE}")
target_link_libraries(vor_crypto_tests PRIVATE OpenSSL::Crypto "${VOR_GCRYPT_LIBRARY}")
target_compile_definitions(vor_crypto_tests PRIVATE VOR_TEST_ORACLES=1)
