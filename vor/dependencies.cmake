# Third-party packages the library itself depends on, per target system.
if(NOT WIN32)
  find_package(pugixml REQUIRED)
  target_link_libraries(vor_config INTERFACE pugixml::pugixml)
endif()
if(WIN32)
  # COM (GUIDs, the MSXML DOM, the disk reader's instrumentation: BSTR, VARIANT, SAFEARRAY), the
  # system's random generator, the main thread's hidden window.
  target_link_libraries(vor_config INTERFACE ole32 oleaut32 uuid advapi32 user32)
endif()
