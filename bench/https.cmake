# Anchor of bench_https: libcurl making the same posts; the server side is OpenSSL's, with the
# certificates tests/tls_peers/make_certs.sh makes.
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(bench_https PRIVATE CURL::libcurl OpenSSL::SSL)
target_compile_definitions(bench_https PRIVATE VOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
