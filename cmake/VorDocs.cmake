# `docs` (not built by default): the API reference from the headers' contract comments, HTML in
# <build>/docs/html. Public classes that have no contract comment are listed in
# <build>/docs/undocumented.txt and counted on the console; they do not fail the target.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  add_custom_target(docs COMMAND "${CMAKE_COMMAND}" -E echo "docs: doxygen is not installed (apt-get install doxygen)"
    COMMAND "${CMAKE_COMMAND}" -E false)
  return()
endif()

set(DOXYGEN_PROJECT_NAME vorirudore)
set(DOXYGEN_PROJECT_NUMBER "${PROJECT_VERSION}")
set(DOXYGEN_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/docs")
set(DOXYGEN_GENERATE_HTML YES)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_RECURSIVE YES)
set(DOXYGEN_FILE_PATTERNS *.h *.md)
set(DOXYGEN_EXCLUDE_PATTERNS */posix/* */win32/* */dll/* *_test_util.h)
set(DOXYGEN_EXTRACT_ALL NO)
set(DOXYGEN_EXTRACT_PRIVATE NO)
set(DOXYGEN_EXTRACT_STATIC YES)
# The contracts are plain // comments: a header's top comment, a block above a declaration, a
# comment after a member. The filter hands them to Doxygen as documentation (cmake/docs/).
set(DOXYGEN_FILTER_PATTERNS "*.h=${CMAKE_CURRENT_LIST_DIR}/docs/contract_filter.py")
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
set(DOXYGEN_QT_AUTOBRIEF YES)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE "${PROJECT_SOURCE_DIR}/README.md")
set(DOXYGEN_STRIP_FROM_PATH "${PROJECT_SOURCE_DIR}")
set(DOXYGEN_STRIP_FROM_INC_PATH "${PROJECT_SOURCE_DIR}")
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_LOGFILE "${PROJECT_BINARY_DIR}/docs/warnings.txt")
set(DOXYGEN_PREDEFINED "VOR_CLASS(x)=" "VOR_PUBLISHED(...)=")
doxygen_add_docs(docs "${PROJECT_SOURCE_DIR}/vor" "${PROJECT_SOURCE_DIR}/README.md"
  COMMENT "API reference: ${PROJECT_BINARY_DIR}/docs/html/index.html")
add_custom_command(TARGET docs POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -DWARNINGS=${PROJECT_BINARY_DIR}/docs/warnings.txt
    -DOUTPUT=${PROJECT_BINARY_DIR}/docs/undocumented.txt -P "${CMAKE_CURRENT_LIST_DIR}/docs/undocumented.cmake"
  VERBATIM)
