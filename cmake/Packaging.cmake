# What `cmake --install` puts where, and the Debian package `cpack -G DEB` makes of it
# (scripts/check-package.sh holds it to lintian). Included by CMakeLists.txt once the targets exist;
# module_install_dir is set there, since the program is built to find its module by it.

install(TARGETS mailprep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mailprep_qt LIBRARY DESTINATION ${module_install_dir})
install(TARGETS mailprep_watcher RUNTIME DESTINATION ${module_install_dir})
# Debian wants the man page and the changelog compressed, reproducibly (no name, no time).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_docs)
# docs/<language>/mailprep.1 is the manual in that language.
foreach(doc docs/mailprep.1 packaging/changelog)
  list(APPEND docs_to_compress ${doc})
endforeach()
foreach(language IN LISTS mailprep_languages)
  list(APPEND docs_to_compress docs/${language}/mailprep.1)
endforeach()
foreach(doc IN LISTS docs_to_compress)
  set(compressed ${PROJECT_BINARY_DIR}/compressed/${doc}.gz)
  get_filename_component(compressed_folder ${compressed} DIRECTORY)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_folder}
    COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${doc} > ${compressed}
    DEPENDS ${doc} VERBATIM)
  list(APPEND compressed_docs ${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})
install(FILES ${PROJECT_BINARY_DIR}/compressed/docs/mailprep.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/compressed/packaging/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/mailprep)
foreach(language IN LISTS mailprep_languages)
  install(FILES ${PROJECT_BINARY_DIR}/compressed/docs/${language}/mailprep.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES/mailprep.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailprep)
set(CPACK_PACKAGE_VENDOR "mailprep maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "open the desktop mail client's compose window from key:value parameters")
set(CPACK_PACKAGE_DESCRIPTION
    "mailprep gathers To, Cc and Bcc recipients, a subject, a body and up to
three attachments from key:value parameters and control files, and hands
them to the user's mail client, whose compose window opens pre-filled.
It never sends mail by itself.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "mailprep maintainers <maintainers@users.noreply.c-seed-1ade9182.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# GIO is opened at run time, so shlibdeps cannot see it (launching with fds needs 2.58).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libglib2.0-0 (>= 2.58)")
# Qt's Wayland platform is a plugin, which shlibdeps cannot see either: without it a Wayland
# session with no X server gets lines on standard error instead of boxes. Recommended, not
# required: mailprep works without it, and X sessions and servers do not need it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
