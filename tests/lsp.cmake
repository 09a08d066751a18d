# ---------------------------------------------------------------------------
# The language server (`oem_tool --lsp`): JSON-RPC transcripts from a small
# Python client, and Neovim's own LSP client on a board with a mistake.
# Skipped (77) without python3, or without nvim for the editor test; with
# OEM_TOOL_REQUIRE_NVIM set in the environment, as CI sets it, a missing
# nvim (or python3) fails instead.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME lsp_transcripts
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/lsp_transcript_test.py
            --tool ${OEM_TOOL_UNDER_TEST} --source ${PROJECT_SOURCE_DIR})
  add_test(NAME lsp_nvim
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/lsp_nvim_test.py
            --tool ${OEM_TOOL_UNDER_TEST})
else()
  foreach(name lsp_transcripts lsp_nvim)
    add_test(NAME ${name}
      COMMAND sh -c "echo 'python3 not found: the language server tests need it (Debian: apt-get install python3)'; [ -z \"$OEM_TOOL_REQUIRE_NVIM\" ] || exit 1; exit 77")
  endforeach()
endif()
set_tests_properties(lsp_transcripts lsp_nvim PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
