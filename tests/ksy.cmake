# ---------------------------------------------------------------------------
# docs/oem-image.ksy against the images the tool writes and reads: a parser
# built from it with the Kaitai Struct compiler of npm, run under Node over
# every fixture image (tests/ksy/ksy_test.js). Skipped (77) on a machine
# without node or without the npm packages of tests/ksy (`npm ci` there),
# with a message that says what to install; with OEM_TOOL_REQUIRE_KSY set in
# the environment, as CI sets it, either one missing fails the test instead.
find_program(OEM_TOOL_NODE NAMES node nodejs)
if(OEM_TOOL_NODE)
  add_test(NAME ksy_image
    COMMAND ${OEM_TOOL_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/ksy/ksy_test.js
            --tool ${OEM_TOOL_UNDER_TEST} --source ${PROJECT_SOURCE_DIR}
            --work ${CMAKE_CURRENT_BINARY_DIR}/ksy)
else()
  add_test(NAME ksy_image
    COMMAND sh -c "echo 'node not found: the .ksy test needs Node and the npm packages of tests/ksy (Debian: apt-get install nodejs npm; then npm ci in tests/ksy)'; [ -z \"$OEM_TOOL_REQUIRE_KSY\" ] || exit 1; exit 77")
endif()
set_tests_properties(ksy_image PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
