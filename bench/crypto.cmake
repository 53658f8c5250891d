# Anchors of bench_crypto: OpenSSL's libcrypto (AES, Blowfish, triple DES) and libgcrypt (Twofish).
find_package(OpenSSL REQUIRED)
find_library(VOR_GCRYPT_LIBRARY gcrypt REQUIRED)
find_path(VOR_GCRYPT_INCLUDE gcrypt.h REQUIRED)
target_include_directories(bench_crypto PRIVATE "${VOR_GCRYPT_INCLUDE}")
target_link_libraries(bench_crypto PRIVATE OpenSSL::Crypto "${VOR_GCRYPT_LIBRARY}")
