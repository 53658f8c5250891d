# Anchor of bench_net: libcurl making the same posts.
find_package(CURL REQUIRED)
target_link_libraries(bench_net PRIVATE CURL::libcurl)
