# Third-party packages the library itself depends on, per target system.
if(NOT WIN32)
  find_package(pugixml REQUIRED)
  target_link_libraries(vor_config INTERFACE pugixml::pugixml)
  # TLS sessions (vor/platform/posix/tls_openssl.cpp); Windows uses the system's SChannel instead.
  find_package(OpenSSL 3 REQUIRED)
  target_link_libraries(vor_config INTERFACE OpenSSL::SSL)
endif()
if(WIN32)
  # COM (GUIDs, the MSXML DOM, the disk reader's instrumentation: BSTR, VARIANT, SAFEARRAY), the
  # system's random generator, the main thread's hidden window.
  # SChannel's TLS sessions and certificate checks.
  target_link_libraries(vor_config INTERFACE ole32 oleaut32 uuid advapi32 user32 secur32 crypt32)
endif()
# JSON forms of dynamic values (vor/remoting/dynamic_json.cpp only; kept out of public headers).
# Header-only: a cross build takes the build machine's headers.
find_package(nlohmann_json CONFIG REQUIRED)
# Users of the library do not see it: only the library's own build does.
target_link_libraries(vor_config INTERFACE $<BUILD_INTERFACE:nlohmann_json::nlohmann_json>)
