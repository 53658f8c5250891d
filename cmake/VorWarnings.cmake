# Warning flags shared by every target of the project.
add_library(vor_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(vor_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(vor_warnings INTERFACE -Wno-unknown-warning-option -Wno-shadow-field-in-constructor)
  endif()
  if(VOR_WERROR)
    target_compile_options(vor_warnings INTERFACE -Werror)
  endif()
endif()
