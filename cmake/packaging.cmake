# What is installed, and the Debian package made of it: the programs
# (stripped when packaged), one manual page for all of them, compressed, with
# a link for each program, the sample board, and the documentation Debian
# asks of every package.
include(GNUInstallDirs)
set(KIV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kiv)
set(KIV_STAGE ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KIV_STAGE}/man)

# With clang, CMake strips with llvm-strip, which fails on a static program
# that GNU ld linked; binutils' strip does not.
if(CMAKE_STRIP MATCHES "llvm-strip")
  find_program(KIV_GNU_STRIP NAMES strip)
  if(KIV_GNU_STRIP)
    set(CMAKE_STRIP ${KIV_GNU_STRIP})
  endif()
endif()

install(TARGETS ${KIV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY examples/board examples/board-ascii DESTINATION ${CMAKE_INSTALL_DATADIR}/kiv)

# gzip -9n: the best compression, and no name or time stamp inside, so that
# the package is the same whenever it is built.
function(kiv_gzip source target)
  get_filename_component(name ${target} NAME_WLE)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${KIV_STAGE}/gzip/${name}
    COMMAND gzip -9nf ${KIV_STAGE}/gzip/${name}
    COMMAND ${CMAKE_COMMAND} -E rename ${KIV_STAGE}/gzip/${name}.gz ${target}
    DEPENDS ${source}
    VERBATIM)
endfunction()
file(MAKE_DIRECTORY ${KIV_STAGE}/gzip)
kiv_gzip(${PROJECT_SOURCE_DIR}/man/kiv.1 ${KIV_STAGE}/man/kiv.1.gz)
kiv_gzip(${PROJECT_SOURCE_DIR}/NEWS ${KIV_STAGE}/changelog.gz)
add_custom_target(kiv_compressed_docs ALL
  DEPENDS ${KIV_STAGE}/man/kiv.1.gz ${KIV_STAGE}/changelog.gz)

install(FILES ${KIV_STAGE}/man/kiv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(program IN LISTS KIV_PROGRAMS)
  if(program STREQUAL "kiv")
    continue()  # the page itself
  endif()
  file(CREATE_LINK kiv.1.gz ${KIV_STAGE}/man/${program}.1.gz SYMBOLIC)
  install(FILES ${KIV_STAGE}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The systemd units that schedule a board's night (kiv@.service, kiv@.timer),
# where systemd looks below the prefix. The service names the installed kiv,
# so it is made as it is installed: under the package's prefix for the
# package, under the given one otherwise.
set(KIV_UNIT_SOURCE ${PROJECT_SOURCE_DIR}/cmake/systemd)
install(CODE "
  set(KIV_BINARY_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${KIV_UNIT_SOURCE}/kiv@.service.in\" \"${KIV_STAGE}/kiv@.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"${KIV_STAGE}/kiv@.service\" \"${KIV_UNIT_SOURCE}/kiv@.timer\")
")

# The copyright file in Debian's machine-readable format, its licence text
# taken from LICENSE: continuation lines start with a blank, empty ones are " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kiv_license)
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" kiv_license "${kiv_license}")
string(REGEX REPLACE "\n+$" "" kiv_license "${kiv_license}")
string(REPLACE "\n\n" "\n.\n" kiv_license "${kiv_license}")
string(REPLACE "\n" "\n " kiv_license "${kiv_license}")
file(WRITE ${KIV_STAGE}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kiv
Upstream-Contact: kiv authors <maintainers@kiv.example>

Files: *
Copyright: 2026 the kiv authors
License: Expat

License: Expat
 ${kiv_license}
")
install(FILES ${KIV_STAGE}/copyright ${KIV_STAGE}/changelog.gz DESTINATION ${KIV_DOC_DIR})

# The programs are static on purpose (a run costs little more than starting the
# process); Debian's checker is told so, and that the sample board's
# KIVEXCL.TXT is a board file, not documentation.
file(WRITE ${KIV_STAGE}/lintian-overrides
"# Linked statically on purpose: a static program starts in half the time.
kiv: statically-linked-binary [usr/bin/*]
# The sample boards' exclusion lists are files the programs read.
kiv: package-contains-documentation-outside-usr-share-doc [usr/share/kiv/board*/KIVEXCL.TXT]
")
# Debian's alone: only the package holds it, not an install into a prefix.
install(CODE "
  if(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\" MATCHES \"/_CPack_Packages/\")
    file(INSTALL \"${KIV_STAGE}/lintian-overrides\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/lintian/overrides\"
         RENAME kiv)
  endif()")

set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VENDOR "the kiv authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "top-user bulletins for bulletin-board hosts")
# CPack puts the summary in front of this, as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Seven small programs for the operator of a bulletin board: each reads the
board's user file, ranks the callers by one statistic (posts per 100 calls,
upload/download ratio, download or upload kilobytes, message posts or calls)
and writes the ranking as an ANSI-coloured bulletin, from the operator's own
header, line and footer templates, for the board to show its callers.
.
They are meant to run every night from cron or a systemd timer. A bulletin is
replaced only by a complete one, a failed or broken-off run leaves the
earlier bulletin as it was, and no byte of a user's name can change the
operator's terminal. An eighth program, kiv, writes the whole night's
bulletins in one scan of the user file. Two sample boards come in
/usr/share/kiv.")
# Debian asks for a maintainer address; this one names the project.
set(CPACK_PACKAGE_CONTACT "kiv authors <maintainers@kiv.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# A cross toolchain names the target's architecture; otherwise CPack asks dpkg.
if(KIV_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KIV_DEBIAN_ARCHITECTURE})
endif()
if(NOT KIV_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
