# Anchors of bench_calls: libcurl posting the same bytes; the sample server answers both.
find_package(CURL REQUIRED)
target_link_libraries(bench_calls PRIVATE vor_sample CURL::libcurl)
