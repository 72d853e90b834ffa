# The catalogues of mailprep's own texts, po/<language>.po, compiled and checked (placeholders
# included) by msgfmt into <build>/locale/<language>/LC_MESSAGES/mailprep.mo, where the program
# in the build tree looks; the same files go into the Debian package and into mailprep.exe.
# Target update-po extracts the texts from the sources again and merges them into every catalogue.
find_program(MAILPREP_MSGFMT msgfmt REQUIRED)
find_program(MAILPREP_XGETTEXT xgettext REQUIRED)
find_program(MAILPREP_MSGMERGE msgmerge REQUIRED)
find_program(MAILPREP_MSGATTRIB msgattrib REQUIRED)

file(STRINGS ${PROJECT_SOURCE_DIR}/po/LINGUAS linguas_lines REGEX "^[^#]")
string(REGEX MATCHALL "[^ \t;]+" mailprep_languages "${linguas_lines}")

set(mailprep_catalogues)
foreach(language IN LISTS mailprep_languages)
  set(folder ${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES)
  add_custom_command(OUTPUT ${folder}/mailprep.mo
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${MAILPREP_MSGFMT} --check --output-file=${folder}/mailprep.mo
            ${PROJECT_SOURCE_DIR}/po/${language}.po
    DEPENDS ${PROJECT_SOURCE_DIR}/po/${language}.po
    VERBATIM)
  list(APPEND mailprep_catalogues ${folder}/mailprep.mo)
endforeach()
add_custom_target(catalogues ALL DEPENDS ${mailprep_catalogues})

# Texts are marked by Translated("...") where shown and MarkedForTranslation("...") where only
# stored; %1 to %9 are placeholders, so msgfmt checks them as Qt's format.
file(GLOB_RECURSE translated_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
list(SORT translated_sources)
set(mailprep_template ${PROJECT_BINARY_DIR}/mailprep.pot)
add_custom_command(OUTPUT ${mailprep_template}
  COMMAND ${MAILPREP_XGETTEXT} --language=C++ --from-code=UTF-8 --qt
          --keyword --keyword=Translated --keyword=MarkedForTranslation
          --flag=Translated:1:qt-format --flag=MarkedForTranslation:1:qt-format
          --add-comments=TRANSLATORS: --sort-by-file --package-name=mailprep
          --package-version=${PROJECT_VERSION} --output=${mailprep_template}
          ${translated_sources}
  DEPENDS ${translated_sources}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  VERBATIM)
add_custom_target(catalogue_template ALL DEPENDS ${mailprep_template})

set(merge_commands)
foreach(language IN LISTS mailprep_languages)
  list(APPEND merge_commands COMMAND ${MAILPREP_MSGMERGE} --quiet --update --backup=none
       ${PROJECT_SOURCE_DIR}/po/${language}.po ${mailprep_template})
  # A text gone from the sources leaves the catalogue too.
  list(APPEND merge_commands COMMAND ${MAILPREP_MSGATTRIB} --no-obsolete
       --output-file=${PROJECT_SOURCE_DIR}/po/${language}.po ${PROJECT_SOURCE_DIR}/po/${language}.po)
endforeach()
add_custom_target(update-po
  COMMAND ${CMAKE_COMMAND} -E copy ${mailprep_template} ${PROJECT_SOURCE_DIR}/po/mailprep.pot
  ${merge_commands}
  DEPENDS ${mailprep_template}
  VERBATIM)
