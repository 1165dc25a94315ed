# What `make install` puts where, and the Debian package that `make package` builds from the
# same rules: the tools in bin/, the manual pages (compressed) in share/man/man1/, the README,
# the two references, the grader's page and schema and the examples in
# share/doc/stacktools/; with the licence and the changelog as they are for `make install`,
# and in Debian's form for the package.
include(GNUInstallDirs)

install(TARGETS compile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET stackvm)
  install(TARGETS stackvm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET stacklsp)
  install(TARGETS stacklsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# stackgrade beside compile, which it runs from its own folder.
if(TARGET stackgrade)
  install(TARGETS stackgrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages are installed compressed, as man finds them; -n leaves out the name and time,
# so the same page always compresses to the same bytes.
set(manpages)
foreach(page compile.1 stackvm.1 stacklsp.1 stackgrade.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND sh -c "mkdir -p \"$(dirname \"$2\")\" && gzip -9n <\"$1\" >\"$2\"" sh
            ${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND manpages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${manpages})
install(FILES ${manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md docs/language.md docs/machine.md docs/debugging.md docs/stackgrade.md
        docs/stackgrade.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The playground as one file (`make offline`), which opens from the doc folder in a browser
# with no server: `make package` builds it and names it here; without it nothing goes in.
set(PLAYGROUND_HTML "" CACHE FILEPATH "the one-file playground to install beside the docs (make package sets it)")
if(PLAYGROUND_HTML)
  install(FILES ${PLAYGROUND_HTML} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# The sample programs with their expected output and input; demo.sh runs them from a build
# tree, which an installed copy has not, so it stays behind.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.src" PATTERN "*.expected" PATTERN "*.input")

# The licence and the changelog: as they are for `make install` (component plain); the
# package carries them as Debian's copyright and changelog.gz instead (component debian,
# made from the same two files by debdocs.sh when the package is built, after the other
# files are in place). The package's tools are stripped there too, as Debian strips them,
# the compiler's notes included.
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plain)
set(CPACK_PACKAGE_CONTACT "stacktools maintainers <stacktools@example.org>")
install(CODE "
  foreach(tool compile stackvm stacklsp stackgrade)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            --strip-unneeded
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${tool}\"
                    RESULT_VARIABLE status)
    if(status)
      message(FATAL_ERROR \"strip failed on \${tool}\")
    endif()
  endforeach()
  execute_process(COMMAND bash \"${CMAKE_SOURCE_DIR}/cmake/debdocs.sh\"
                          \"${CMAKE_SOURCE_DIR}/CHANGELOG.md\" \"${CMAKE_SOURCE_DIR}/LICENSE\"
                          ${PROJECT_NAME} ${PROJECT_VERSION} \"${CPACK_PACKAGE_CONTACT}\"
                          \"${CMAKE_BINARY_DIR}/debian\"
                  RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR \"debdocs.sh failed: no changelog and copyright for the package\")
  endif()
  file(INSTALL \"${CMAKE_BINARY_DIR}/debian/changelog.gz\" \"${CMAKE_BINARY_DIR}/debian/copyright\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  " COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The components that go into the package, as one package of the usual name.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The long description, below the summary in the control file.
set(CPACK_PACKAGE_DESCRIPTION "compile translates one source file of a small language of integers, arrays,
pointers and functions, whose blocks are given by indentation, into a text
object file, printing the syntax trees and a code listing on the way.
stackvm loads such an object file and runs it, with a trace, a step limit
and processes that take turns. stackgrade grades a class's programs
against an exercise's test cases, with reports for people, CI servers and
autograder platforms. Manual pages, a language and a machine reference, and
sample programs are included.")
# Dependencies as the binaries really have them, read off their dynamic sections by
# dpkg-shlibdeps (the package's build links them dynamically: make package).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
