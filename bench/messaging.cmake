# The anchors of bench_messaging: zlib itself (compress2, uncompress).
target_link_libraries(bench_messaging PRIVATE ZLIB::ZLIB)
