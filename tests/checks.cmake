# ---------------------------------------------------------------------------
# Script checks of the built and installed program: installation, packages,
# reproducible builds and the libraries the binary loads. Each script exits
# with 77 when a tool it needs is missing or the check does not apply.
#
# They check how the program is built and packed, which instrumentation
# does not change, so a sanitizer build leaves them out; so does a build
# whose tests run another program than the one built here.
set(OEM_TOOL_CHECKS ${CMAKE_CURRENT_SOURCE_DIR})
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR CMAKE_EXE_LINKER_FLAGS MATCHES "-fsanitize"
   OR NOT OEM_TOOL_UNDER_TEST STREQUAL "$<TARGET_FILE:oem_tool>")
  return()
endif()

add_test(NAME install_check
  COMMAND bash ${OEM_TOOL_CHECKS}/install_check.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR})
add_test(NAME package_check
  COMMAND bash ${OEM_TOOL_CHECKS}/package_check.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_COMMAND}
          ${PROJECT_BINARY_DIR})
add_test(NAME linkage_check
  COMMAND bash ${OEM_TOOL_CHECKS}/linkage_check.sh $<TARGET_FILE:oem_tool>
          ${CMAKE_COMMAND} ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER} $<CONFIG>
          ${PROJECT_SOURCE_DIR})
add_test(NAME reproducible_check
  COMMAND bash ${OEM_TOOL_CHECKS}/reproducible_check.sh ${CMAKE_COMMAND} ${CMAKE_GENERATOR}
          ${CMAKE_CXX_COMPILER} ${PROJECT_SOURCE_DIR} -DOEM_TOOL_STATIC=${OEM_TOOL_STATIC})
set_tests_properties(install_check package_check linkage_check reproducible_check
  PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
