# Third-party packages the library itself depends on, per target system.
if(NOT WIN32)
  find_package(pugixml REQUIRED)
  target_link_libraries(vor_config INTERFACE pugixml::pugixml)
endif()
