# ---------------------------------------------------------------------------
# The pages the program writes, in a real browser: the pin map of every
# bundled example, loaded in headless Chromium. Skipped (77) on a machine
# without chromium, with a message that says how to install it; with
# OEM_TOOL_REQUIRE_BROWSER set in the environment, as CI sets it, a
# missing browser (or python3) fails the test instead.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME pinmap_browser
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/pinmap_browser_test.py
            --tool ${OEM_TOOL_UNDER_TEST} --source ${PROJECT_SOURCE_DIR})
else()
  add_test(NAME pinmap_browser
    COMMAND sh -c "echo 'python3 not found: the browser tests need it (Debian: apt-get install python3)'; [ -z \"$OEM_TOOL_REQUIRE_BROWSER\" ] || exit 1; exit 77")
endif()
set_tests_properties(pinmap_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
