# The loopback remote-call server the channel tests talk to.
target_sources(vor_channels_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/channel_test_server.cpp")
