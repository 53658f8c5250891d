# The anchors of bench_messaging: zlib itself (compress2, uncompress) and, where protobuf and its
# compiler are installed, protobuf's generated C++ on the same records and values.
target_link_libraries(bench_messaging PRIVATE ZLIB::ZLIB)

find_package(Protobuf QUIET)
if(Protobuf_FOUND AND Protobuf_PROTOC_EXECUTABLE)
  set(_vor_proto_out "${CMAKE_CURRENT_BINARY_DIR}/messaging_anchor")
  file(MAKE_DIRECTORY "${_vor_proto_out}")
  add_custom_command(
    OUTPUT "${_vor_proto_out}/messaging_anchor.pb.cc" "${_vor_proto_out}/messaging_anchor.pb.h"
    COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_vor_proto_out} -I${CMAKE_CURRENT_SOURCE_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/messaging_anchor.proto
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/messaging_anchor.proto
    COMMENT "protoc messaging_anchor.proto")
  # Generated code, compiled without the project's warnings.
  add_library(bench_messaging_anchor STATIC "${_vor_proto_out}/messaging_anchor.pb.cc")
  target_include_directories(bench_messaging_anchor SYSTEM PUBLIC "${_vor_proto_out}")
  target_link_libraries(bench_messaging_anchor PUBLIC protobuf::libprotobuf)
  target_link_libraries(bench_messaging PRIVATE bench_messaging_anchor)
  target_compile_definitions(bench_messaging PRIVATE VOR_BENCH_PROTOBUF=1)
else()
  message(STATUS "protobuf not found: bench_messaging runs without its protobuf anchors")
endif()
