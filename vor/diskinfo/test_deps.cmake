# The captured-block test reads hdparm's recorded decoding from JSON.
find_package(nlohmann_json CONFIG REQUIRED)
target_link_libraries(vor_diskinfo_tests PRIVATE nlohmann_json::nlohmann_json)
