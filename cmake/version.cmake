# The version `oem_tool --version` prints: the project's version, and the
# checkout's own description (git describe) when built from a git checkout.
set(OEM_TOOL_VERSION_TEXT "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --always --tags --dirty
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE OEM_TOOL_GIT_DESCRIBE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE OEM_TOOL_GIT_RESULT
    ERROR_QUIET)
  if(OEM_TOOL_GIT_RESULT EQUAL 0 AND OEM_TOOL_GIT_DESCRIBE)
    set(OEM_TOOL_VERSION_TEXT "${PROJECT_VERSION} (${OEM_TOOL_GIT_DESCRIBE})")
  endif()
  # A commit or checkout touches the index: the build is configured again,
  # so the description stays that of the checkout being built.
  if(EXISTS "${PROJECT_SOURCE_DIR}/.git/index")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/.git/index" "${PROJECT_SOURCE_DIR}/.git/HEAD")
  endif()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/oem_version.h.in"
  "${PROJECT_BINARY_DIR}/generated/oem_version.h" @ONLY)
