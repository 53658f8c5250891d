# bench_soak talks to the sample server (in a child process).
target_link_libraries(bench_soak PRIVATE vor_sample)
