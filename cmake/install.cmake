# What `make install` puts where, and the Debian package that `make package` builds from the
# same rules: the tools in bin/, the manual pages in share/man/man1/, the README, the two
# references and the examples in share/doc/stacktools/.
include(GNUInstallDirs)

install(TARGETS compile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET stackvm)
  install(TARGETS stackvm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES man/compile.1 man/stackvm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/language.md docs/machine.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample programs with their expected output and input; demo.sh runs them from a build
# tree, which an installed copy has not, so it stays behind.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.src" PATTERN "*.expected" PATTERN "*.input")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "stacktools maintainers <stacktools@example.org>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description, below the summary in the control file.
set(CPACK_PACKAGE_DESCRIPTION "compile translates one source file of a small language of integers, arrays,
pointers and functions, whose blocks are given by indentation, into a text
object file, printing the syntax trees and a code listing on the way.
stackvm loads such an object file and runs it, with a trace, a step limit
and processes that take turns. Manual pages, a language and a machine
reference, and sample programs are included.")
# Dependencies as the binaries really have them, read off their dynamic sections by
# dpkg-shlibdeps: none for statically linked tools.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
