# The Windows build: one self-contained mailprep.exe on the platform's own interfaces, from
# the same core as the Linux build. Tests run under the cross-compiling emulator (Wine).

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# No DLL of ours or of the compiler's beside the program.
add_link_options(-static -static-libgcc -static-libstdc++)

include(cmake/Sources.cmake)
include(cmake/Base.cmake)
include(cmake/Translations.cmake)

# mailprep's own texts in the user's language: the catalogues are resources of the program,
# named by their language, read in place.
add_library(mailprep_language STATIC ${language_sources})
target_include_directories(mailprep_language PUBLIC src)
target_link_libraries(mailprep_language PUBLIC mailprep_base)
enable_language(RC)
set(catalogue_resources ${PROJECT_BINARY_DIR}/catalogues.rc)
set(catalogue_resource_lines "")
foreach(language IN LISTS mailprep_languages)
  string(APPEND catalogue_resource_lines
         "${language} RCDATA \"${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES/mailprep.mo\"\n")
endforeach()
file(CONFIGURE OUTPUT ${catalogue_resources} CONTENT "${catalogue_resource_lines}")
set_source_files_properties(${catalogue_resources} PROPERTIES OBJECT_DEPENDS "${mailprep_catalogues}")

# The C runtime's write() counts in unsigned int; WriteAll loops over what it took.
set_source_files_properties(src/base/write_all.cpp PROPERTIES COMPILE_OPTIONS -Wno-conversion)

add_library(mailprep_core STATIC ${core_sources})
target_include_directories(mailprep_core PUBLIC src)
target_link_libraries(mailprep_core PUBLIC mailprep_base mailprep_language)

# Windows files, the system's Simple MAPI, the dry-run providers.
add_library(mailprep_platform STATIC ${platform_sources} ${platform_win32_sources})
target_link_libraries(mailprep_platform PUBLIC mailprep_core)
# The C runtime's write() counts in unsigned int; the trace writer loops over what it took.
set_source_files_properties(src/mapi/print_mapi.cpp PROPERTIES COMPILE_OPTIONS -Wno-conversion)

add_library(mailprep_shell STATIC ${shell_sources} ${shell_win32_sources})
target_link_libraries(mailprep_shell PUBLIC mailprep_platform user32 gdi32 advapi32)

add_executable(mailprep WIN32 ${main_source} ${catalogue_resources})
target_link_libraries(mailprep PRIVATE mailprep_shell)

install(TARGETS mailprep RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION .)
endif()

# A Simple MAPI provider serves programs of its own bitness only: one package of each.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(windows_arch x86_64)
  set(msi_bits 64)
  set(msi_platform x64)
  set(msi_win64 yes)
  set(msi_program_files ProgramFiles64Folder)
  set(msi_upgrade_code 5B0C2E61-3D7A-4F4E-9C51-8E2A6B1D4C70)
else()
  set(windows_arch x86)
  set(msi_bits 32)
  set(msi_platform x86)
  set(msi_win64 no)
  set(msi_program_files ProgramFilesFolder)
  set(msi_upgrade_code 9E4A7D32-6C1B-4B8F-A0D3-2F5C8E9B1A46)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME mailprep)
set(CPACK_PACKAGE_VENDOR "mailprep maintainers")
set(CPACK_SYSTEM_NAME windows-${windows_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The MSI (target "msi"), built on Linux by msitools' wixl from the stripped installed files
# (wixl takes them by paths relative to the build folder).
find_program(MAILPREP_WIXL wixl)
set(msi_stage ${PROJECT_BINARY_DIR}/msi-stage)  # the name is repeated in mailprep.wxs.in
set(msi_file ${PROJECT_BINARY_DIR}/mailprep-${PROJECT_VERSION}-windows-${windows_arch}.msi)
configure_file(cmake/mailprep.wxs.in ${PROJECT_BINARY_DIR}/mailprep.wxs @ONLY)
if(MAILPREP_WIXL)
  add_custom_command(OUTPUT ${msi_file}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_stage}
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${msi_stage} --strip
    COMMAND ${MAILPREP_WIXL} --arch ${msi_platform} -o ${msi_file} ${PROJECT_BINARY_DIR}/mailprep.wxs
    DEPENDS mailprep ${PROJECT_BINARY_DIR}/mailprep.wxs README.md LICENSE
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
  add_custom_target(msi DEPENDS ${msi_file})
endif()

if(MAILPREP_TESTS)
  enable_testing()
  # GoogleTest from its sources, built with this compiler (Debian: package googletest).
  set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)

  # The fake system Simple MAPI that the end-to-end tests hand the program to.
  add_library(fake_mapi32 SHARED tests/win32/fake_mapi32.cpp)
  set_target_properties(fake_mapi32 PROPERTIES OUTPUT_NAME MAPI32 PREFIX "" SUFFIX ".DLL"
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_link_libraries(fake_mapi32 PRIVATE mailprep_core)
  # 32-bit: export MAPILogon, not MAPILogon@24, as the system's library does. The exports are
  # checked at every link, on the build machine, also where no 32-bit program can run.
  target_link_options(fake_mapi32 PRIVATE -Wl,--kill-at
                      -Wl,--output-def,${PROJECT_BINARY_DIR}/MAPI32.def)
  math(EXPR pointer_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  add_custom_command(TARGET fake_mapi32 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -Ddef=${PROJECT_BINARY_DIR}/MAPI32.def -Dbits=${pointer_bits}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckMapi32Exports.cmake
    VERBATIM)
  set_target_properties(mailprep PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

  # The part of the test support that stands on the Windows core.
  add_library(mailprep_test_support STATIC ${test_support_sources})
  target_include_directories(mailprep_test_support PUBLIC tests/support)
  target_link_libraries(mailprep_test_support PUBLIC mailprep_core)

  add_executable(mailprep_tests
    tests/request_list_test.cpp
    tests/control_file_test.cpp
    tests/request_intake_test.cpp
    tests/send_mail_request_test.cpp
    tests/trace_test.cpp
    tests/shell_exception_report_test.cpp
    tests/base_ascii_case_test.cpp
    tests/base_hex_escape_test.cpp
    tests/base_line_breaks_test.cpp
    tests/base_path_name_test.cpp
    tests/base_split_at_test.cpp
    tests/base_utf8_test.cpp
    tests/win32/win32_command_line_test.cpp
    tests/win32/win32_control_files_test.cpp
    tests/win32/win32_platform_test.cpp
    tests/win32/win32_program_test.cpp
  )
  target_include_directories(mailprep_tests PRIVATE tests)
  target_link_libraries(mailprep_tests PRIVATE mailprep_shell mailprep_test_support GTest::gtest
                                               GTest::gtest_main)
  target_compile_definitions(mailprep_tests PRIVATE
    MAILPREP_PROGRAM="$<TARGET_FILE_NAME:mailprep>"
    MAILPREP_TESTS_PROGRAM="$<TARGET_FILE_NAME:mailprep_tests>"
    FAKE_MAPI32="$<TARGET_FILE_NAME:fake_mapi32>")
  set_target_properties(mailprep_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  add_dependencies(mailprep_tests mailprep fake_mapi32)
  include(GoogleTest)
  gtest_discover_tests(mailprep_tests DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} DISCOVERY_MODE PRE_TEST)
  # Wine takes the user's display language from the Unix locale the program starts with, not
  # from the environment another Windows program gives it: the language test runs once more in
  # each language, the whole test program in that locale.
  foreach(locale cs_CZ de_DE fr_FR)
    string(SUBSTRING ${locale} 0 2 language)
    set(test_name Win32ProgramTest.OwnTextsFollowTheUsersDisplayLanguage.${language})
    add_test(NAME ${test_name}
      COMMAND mailprep_tests --gtest_filter=Win32ProgramTest.OwnTextsFollowTheUsersDisplayLanguage
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT
      "LC_ALL=${locale}.UTF-8;MAILPREP_TEST_LANGUAGE=${language}")
  endforeach()
endif()
