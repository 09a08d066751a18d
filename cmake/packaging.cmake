# Installation, packages and reproducible builds. Included by the top-level
# CMakeLists.txt after the targets exist.

include(GNUInstallDirs)
include(CheckCXXCompilerFlag)

# --- Reproducible builds --------------------------------------------------
# The same commit built in two places must give the same binary. Debug
# information and any expanded __FILE__ would otherwise carry the absolute
# source and build directories, so both are mapped to ".".
check_cxx_compiler_flag("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." OEM_TOOL_HAVE_FILE_PREFIX_MAP)
if(OEM_TOOL_HAVE_FILE_PREFIX_MAP)
  set(OEM_TOOL_PREFIX_MAPS
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  target_compile_options(oem_core PRIVATE ${OEM_TOOL_PREFIX_MAPS})
  target_compile_options(oem_tool PRIVATE ${OEM_TOOL_PREFIX_MAPS})
endif()
# The build id note is a hash of the linked contents, so it stays the same
# from build to build; asking for it explicitly keeps it so on linkers whose
# default differs.
target_link_options(oem_tool PRIVATE -Wl,--build-id=sha1)

# --- Static linking -------------------------------------------------------
# Every run of the tool is a whole process on a tiny input, so most of its
# instructions go to the dynamic loader binding the C library. A static
# binary skips that work. Sanitizer runtimes cannot be linked statically, so
# such builds stay dynamic whatever the option says.
option(OEM_TOOL_STATIC "Link oem_tool statically, loading no shared library at run time" ON)
if(OEM_TOOL_STATIC)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR CMAKE_EXE_LINKER_FLAGS MATCHES "-fsanitize")
    message(STATUS "oem_tool: sanitizer build, linked dynamically")
  else()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles("#include <stdio.h>\nint main() { return puts(\"\") < 0; }"
      OEM_TOOL_CAN_LINK_STATIC)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(OEM_TOOL_CAN_LINK_STATIC)
      target_link_options(oem_tool PRIVATE -static)
    else()
      message(WARNING "oem_tool: no static C library found, linked dynamically")
    endif()
  endif()
endif()

# --- Installation ---------------------------------------------------------
install(TARGETS oem_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The documents are written alongside the code; install whichever exist so
# that a tree without one of them still configures.
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/oem_tool.1)
  install(FILES docs/oem_tool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
file(GLOB OEM_TOOL_DOC_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB OEM_TOOL_EXAMPLE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.cfg)
if(OEM_TOOL_DOC_FILES)
  install(FILES ${OEM_TOOL_DOC_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
if(OEM_TOOL_EXAMPLE_FILES)
  install(FILES ${OEM_TOOL_EXAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# --- Packages -------------------------------------------------------------
set(CPACK_PACKAGE_NAME oem_tool)
set(CPACK_PACKAGE_VENDOR "oem_tool developers")
set(CPACK_PACKAGE_CONTACT "oem_tool developers <oem-tool@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "compile board configurations into OEM configuration images and inspect them")
set(CPACK_PACKAGE_DESCRIPTION
  "oem_tool turns a board configuration text file, which tells for every\
 hardware version of a board which GPIO pin carries which peripheral signal\
 and which core owns each peripheral instance, into the OEM configuration\
 image of the board, and verifies and prints such images.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)

# Debian names allow no underscore.
set(CPACK_DEBIAN_PACKAGE_NAME oem-tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# The binary needs only the C library. Let dpkg-shlibdeps work out the
# version it needs where it is installed, else name the package plainly.
find_program(OEM_TOOL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(OEM_TOOL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

# Archive member times: CPack stamps every member with SOURCE_DATE_EPOCH
# when it is set. If the caller sets none, cpack uses the time of the
# commit being packaged, so the same commit packs to the same archives.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/oem_tool_cpack_options.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C \"${PROJECT_SOURCE_DIR}\" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0 AND commit_time MATCHES \"^[0-9]+$\")
    set(ENV{SOURCE_DATE_EPOCH} \${commit_time})
  endif()
endif()
")

include(CPack)
