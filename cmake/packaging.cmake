# Installation, packages and reproducible builds. Included by the top-level
# CMakeLists.txt after the targets exist.

# Debian names allow no underscore, so the package is oem-tool; the
# documents live under that name in every installation, so that an install
# and the package put them in the same place.
set(OEM_TOOL_PACKAGE oem-tool)
if(NOT WIN32)
  set(CMAKE_INSTALL_DOCDIR share/doc/${OEM_TOOL_PACKAGE} CACHE PATH
    "documentation root (DATAROOTDIR/doc/${OEM_TOOL_PACKAGE})")
endif()
include(GNUInstallDirs)
include(CheckCXXCompilerFlag)

set(OEM_TOOL_MAINTAINER "oem_tool developers <oem-tool@example.invalid>" CACHE STRING
  "Name and mail address of whoever releases the packages")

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
# A Windows executable's header carries a link time unless told otherwise.
if(WIN32)
  target_link_options(oem_tool PRIVATE -Wl,--no-insert-timestamp)
endif()

# --- Static linking -------------------------------------------------------
# Every run of the tool is a whole process on a tiny input, so most of its
# instructions go to the dynamic loader binding the C library. A static
# binary skips that work. Sanitizer runtimes cannot be linked statically, so
# such builds stay dynamic whatever the option says.
option(OEM_TOOL_STATIC "Link oem_tool statically, loading no shared library at run time" ON)
set(OEM_TOOL_LINKED_STATICALLY OFF)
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
      set(OEM_TOOL_LINKED_STATICALLY ON)
    else()
      message(WARNING "oem_tool: no static C library found, linked dynamically")
    endif()
  endif()
endif()

# --- Installation ---------------------------------------------------------
# The packages hold a stripped binary; stripping every installation as well
# makes `cmake --install` put the very same bytes in place. The unstripped
# binary stays in the build tree.
install(CODE "set(CMAKE_INSTALL_DO_STRIP ON)")

# The documents are written alongside the code; install whichever exist so
# that a tree without one of them still configures.
# The documents, the schemas, the pin map's picture and the image's Kaitai description.
file(GLOB OEM_TOOL_DOC_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md
  ${PROJECT_SOURCE_DIR}/docs/*.schema.json ${PROJECT_SOURCE_DIR}/docs/*.png
  ${PROJECT_SOURCE_DIR}/docs/*.ksy)
file(GLOB OEM_TOOL_EXAMPLE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.cfg
  ${PROJECT_SOURCE_DIR}/examples/*.profile)

if(WIN32)
  # A Windows archive unpacks to the layout of the source tree, so that the
  # README's links to docs/ and examples/ hold.
  install(TARGETS oem_tool RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(OEM_TOOL_DOC_DESTINATION docs)
  set(OEM_TOOL_EXAMPLE_DESTINATION examples)
else()
  install(TARGETS oem_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(OEM_TOOL_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(OEM_TOOL_EXAMPLE_DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
if(OEM_TOOL_DOC_FILES)
  install(FILES ${OEM_TOOL_DOC_FILES} DESTINATION ${OEM_TOOL_DOC_DESTINATION})
endif()
if(OEM_TOOL_EXAMPLE_FILES)
  install(FILES ${OEM_TOOL_EXAMPLE_FILES} DESTINATION ${OEM_TOOL_EXAMPLE_DESTINATION})
endif()

# Where manual pages and a Debian changelog are read, they are installed
# compressed, the way the system's own are. gzip -n leaves out the name and
# time of the input, so the same sources give the same bytes.
function(oem_tool_install_gzipped source name destination)
  set(copy ${PROJECT_BINARY_DIR}/packaging/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${OEM_TOOL_GZIP} -9nf ${copy}
    DEPENDS ${source} VERBATIM)
  add_custom_target(oem_tool_${name}_gz ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

if(NOT WIN32)
  find_program(OEM_TOOL_GZIP gzip REQUIRED)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/oem_tool.1)
    oem_tool_install_gzipped(${PROJECT_SOURCE_DIR}/docs/oem_tool.1 oem_tool.1
      ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # The changelog's signature is whoever releases the package.
  configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.signed @ONLY)
  oem_tool_install_gzipped(${PROJECT_BINARY_DIR}/packaging/changelog.signed changelog
    ${CMAKE_INSTALL_DOCDIR})
  install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # lintian reads what the package chooses on purpose from here.
  if(OEM_TOOL_LINKED_STATICALLY)
    install(FILES packaging/lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${OEM_TOOL_PACKAGE})
  endif()
endif()

# --- Packages -------------------------------------------------------------
set(CPACK_PACKAGE_NAME oem_tool)
set(CPACK_PACKAGE_VENDOR "oem_tool developers")
set(CPACK_PACKAGE_CONTACT ${OEM_TOOL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "compile board configurations into OEM configuration images and inspect them")
# Debian shows each line as it is written here, so none is longer than 80.
set(CPACK_PACKAGE_DESCRIPTION [[
oem_tool turns a board configuration text file into the OEM configuration
image of the board. The configuration tells, for every hardware version of
the board, which GPIO pin carries which peripheral signal and which core
owns each UART, PWM, ADC, LEDC, SPI, I2C, spinlock, DMA, timer, mailbox and
watchdog instance.

The tool also verifies such images, their CRC-32 and check byte, prints
every resource table they hold, and rebuilds the table that a board of
hardware version 2 picks.]])
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME ${OEM_TOOL_PACKAGE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OEM_TOOL_MAINTAINER})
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
