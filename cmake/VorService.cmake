# vor_add_service(<target> DESCRIPTION <file> [NAMESPACE <ns>] [INVOKER])
#
# Generates the typed C++ of a service description (see tools/codegen/codegen.h) at build time into
# <binary dir>/vor_generated/<target>/<Library>.h and .cpp, adds both to <target> and that folder
# to its include path (PUBLIC), so its users write #include "<Library>.h". The files are made again
# when the description or the generator changes. <Library> is the description's library name.
#
# The generator runs on the build machine. From the installed package (vorirudoreConfig.cmake sets
# VOR_PACKAGE_CODEGEN) it is the installed `vor` program's `vor codegen`, or VOR_CODEGEN when that
# names another `vor` (a cross build's users name one that runs on the build machine). In this
# tree, in a native build it is the vor_codegen target; in a cross build it is VOR_HOST_CODEGEN
# when that names a vor_codegen program, else one built for the build machine from this source tree
# (an external project in <build>/host-codegen, configured with VOR_CODEGEN_ONLY: the library and
# the generator only). Both take the same arguments.

if(VOR_PACKAGE_CODEGEN)
  if(VOR_CODEGEN)
    set(VOR_CODEGEN_COMMAND "${VOR_CODEGEN}" codegen)
    set(VOR_CODEGEN_DEPENDS "${VOR_CODEGEN}")
  else()
    set(VOR_CODEGEN_COMMAND "${VOR_PACKAGE_CODEGEN}" codegen)
    set(VOR_CODEGEN_DEPENDS "${VOR_PACKAGE_CODEGEN}")
  endif()
elseif(CMAKE_CROSSCOMPILING)
  set(VOR_HOST_CODEGEN "" CACHE FILEPATH "vor_codegen built for the build machine (empty: build one)")
  if(VOR_HOST_CODEGEN)
    set(VOR_CODEGEN_COMMAND "${VOR_HOST_CODEGEN}")
    set(VOR_CODEGEN_DEPENDS "${VOR_HOST_CODEGEN}")
  else()
    include(ExternalProject)
    set(host_dir "${PROJECT_BINARY_DIR}/host-codegen")
    set(VOR_CODEGEN_COMMAND "${host_dir}/tools/codegen/vor_codegen")
    ExternalProject_Add(vor_host_codegen
      SOURCE_DIR "${PROJECT_SOURCE_DIR}"
      BINARY_DIR "${host_dir}"
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOR_CODEGEN_ONLY=ON -DVOR_WERROR=${VOR_WERROR}
      BUILD_COMMAND "${CMAKE_COMMAND}" --build "${host_dir}" --target vor_codegen
      BUILD_BYPRODUCTS "${VOR_CODEGEN_COMMAND}"
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      STEP_TARGETS build)
    set(VOR_CODEGEN_DEPENDS vor_host_codegen "${VOR_CODEGEN_COMMAND}")
  endif()
else()
  set(VOR_CODEGEN_COMMAND "$<TARGET_FILE:vor_codegen>")
  set(VOR_CODEGEN_DEPENDS vor_codegen)
endif()

# The function runs in its caller's folder, which may be anywhere in a parent project: it reads the
# generator from global properties.
set_property(GLOBAL PROPERTY VOR_CODEGEN_COMMAND "${VOR_CODEGEN_COMMAND}")
set_property(GLOBAL PROPERTY VOR_CODEGEN_DEPENDS "${VOR_CODEGEN_DEPENDS}")

function(vor_add_service target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INVOKER" "DESCRIPTION;NAMESPACE" "")
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "vor_add_service(${target}): DESCRIPTION <file> is missing")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vor_add_service(${target}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(description "${arg_DESCRIPTION}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(description_name "${description}" NAME)
  # The output files are named after the library, read here; a changed description configures again.
  file(READ "${description}" text)
  if(NOT text MATCHES "<Library[ \t\r\n][^>]*Name=\"([^\"]+)\"")
    message(FATAL_ERROR "vor_add_service(${target}): ${description} has no <Library Name=\"...\">")
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" library "${CMAKE_MATCH_1}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${description}")

  get_property(codegen_command GLOBAL PROPERTY VOR_CODEGEN_COMMAND)
  get_property(codegen_depends GLOBAL PROPERTY VOR_CODEGEN_DEPENDS)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/vor_generated/${target}")
  set(options "")
  if(arg_NAMESPACE)
    list(APPEND options --namespace "${arg_NAMESPACE}")
  endif()
  if(arg_INVOKER)
    list(APPEND options --invoker)
  endif()
  add_custom_command(
    OUTPUT "${dir}/${library}.h" "${dir}/${library}.cpp"
    COMMAND ${codegen_command} "${description}" -o "${dir}" ${options}
    DEPENDS "${description}" ${codegen_depends}
    COMMENT "Generating ${library}.h and ${library}.cpp from ${description_name}"
    VERBATIM)
  # A target defined in another folder knows the files but not their rule: this target carries it.
  add_custom_target(${target}_${library}_generation DEPENDS "${dir}/${library}.h" "${dir}/${library}.cpp")
  add_dependencies(${target} ${target}_${library}_generation)
  target_sources(${target} PRIVATE "${dir}/${library}.h" "${dir}/${library}.cpp")
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()
