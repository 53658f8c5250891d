# Oracles of the crypto tests: OpenSSL's libcrypto (DES, AES, Blowfish) and libgcrypt (Twofish, and
# a second opinion for the others).
find_package(OpenSSL REQUIRED)
find_library(VOR_GCRYPT_LIBRARY gcrypt REQUIRED)
find_path(VOR_GCRYPT_INCLUDE gcrypt.h REQUIRED)
target_include_directories(vor_crypto_tests PRIVATE "${VOR_GCRYPT_INCLUDE}")
target_link_libraries(vor_crypto_tests PRIVATE OpenSSL::Crypto "${VOR_GCRYPT_LIBRARY}")
