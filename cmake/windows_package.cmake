# The Windows package: kiv-<version>-win64.zip holds the programs, the README,
# the licence, the manual as plain text and the sample boards, all in one
# folder, as an operator unpacks it beside the board. The README and the
# manual end their lines in CR LF, and every link of the README resolves in
# it.
install(TARGETS ${KIV_PROGRAMS} RUNTIME DESTINATION .)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
endif()
# The sample boards and the README's pictures where the README finds them.
install(DIRECTORY examples/board examples/board-ascii DESTINATION examples)
install(FILES examples/kivdlk-bulletin.png examples/kivdlk-bulletin-web.png DESTINATION examples)

# The README with Windows line ends, as Notepad and every Windows tool read it.
set(KIV_README_TEXT ${CMAKE_BINARY_DIR}/README.md)
add_custom_command(
  OUTPUT ${KIV_README_TEXT}
  COMMAND sh -c "sed 's/$/\\r/' '${CMAKE_CURRENT_SOURCE_DIR}/README.md' > '${KIV_README_TEXT}'"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md
  COMMENT "Giving the README Windows line ends"
  VERBATIM)
add_custom_target(readme_text ALL DEPENDS ${KIV_README_TEXT})
install(FILES ${KIV_README_TEXT} DESTINATION .)

# The manual page rendered once, at build time, as text with Windows line ends.
find_program(KIV_GROFF groff REQUIRED)
set(KIV_MANUAL_TEXT ${CMAKE_BINARY_DIR}/kiv.txt)
add_custom_command(
  OUTPUT ${KIV_MANUAL_TEXT}
  COMMAND sh -c "'${KIV_GROFF}' -man -Tascii -P-cbou '${CMAKE_CURRENT_SOURCE_DIR}/man/kiv.1' | sed 's/$/\\r/' > '${KIV_MANUAL_TEXT}'"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/kiv.1
  COMMENT "Rendering the manual as text"
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${KIV_MANUAL_TEXT})
install(FILES ${KIV_MANUAL_TEXT} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VENDOR "kiv")
set(CPACK_PACKAGE_FILE_NAME kiv-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES TRUE)  # the symbol tables stay in the build's own copies
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Top-user bulletins for bulletin-board hosts")
include(CPack)
