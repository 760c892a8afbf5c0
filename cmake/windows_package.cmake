# The Windows package: kiv-<version>-win64.zip holds the programs, the README,
# the licence, the manual as plain text and the sample boards, all in one
# folder, as an operator unpacks it beside the board. The README and the
# manual end their lines in CR LF, and every link of the README resolves in
# it.
install(TARGETS ${KIV_PROGRAMS} RUNTIME DESTINATION .)
# Every text file of the zip ends its lines in CR LF, as Notepad and every
# Windows tool read them.
function(kiv_windows_text source name)
  set(output ${CMAKE_BINARY_DIR}/windows-text/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows-text
    COMMAND sh -c "sed 's/$/\\r/' '${source}' > '${output}'"
    DEPENDS ${source}
    COMMENT "Giving ${name} Windows line ends"
    VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(windows_text_${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION .)
endfunction()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  kiv_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE LICENSE.txt)
endif()
# A README of the zip's own, for Windows, beside the full one.
kiv_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows/README.txt README.txt)
# The sample boards and the README's pictures where the README finds them.
install(DIRECTORY examples/board examples/board-ascii DESTINATION examples)
install(FILES examples/kivdlk-bulletin.png examples/kivdlk-bulletin-web.png DESTINATION examples)

kiv_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/README.md README.md)

# The manual page rendered once, at build time, as text with Windows line
# ends, and no word broken across lines: no hyphenation (HY=0), and no break
# after a hyphen of the text (.cflags).
find_program(KIV_GROFF groff REQUIRED)
set(KIV_MANUAL_TEXT ${CMAKE_BINARY_DIR}/kiv.txt)
add_custom_command(
  OUTPUT ${KIV_MANUAL_TEXT}
  COMMAND sh -c "{ printf '.cflags 0 -\\\\[hy]\\n'; cat '${CMAKE_CURRENT_SOURCE_DIR}/man/kiv.1'; } | '${KIV_GROFF}' -man -rHY=0 -Tascii -P-cbou | sed 's/$/\\r/' > '${KIV_MANUAL_TEXT}'"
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
