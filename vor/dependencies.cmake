# Third-party packages the library itself depends on, per target system.
if(NOT WIN32)
  find_package(pugixml REQUIRED)
  target_link_libraries(vor_config INTERFACE pugixml::pugixml)
endif()
if(WIN32)
  # The disk reader's instrumentation backend: COM and automation (BSTR, VARIANT, SAFEARRAY).
  target_link_libraries(vor_config INTERFACE ole32 oleaut32)
endif()
