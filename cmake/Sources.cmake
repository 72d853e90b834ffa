# Every source file of the program, named once, for both builds. Files that do one job for the
# two platforms stand side by side as name_posix and name_win32; `platform` picks them.
if(WIN32)
  set(platform win32)
else()
  set(platform posix)
endif()

set(base_sources
  src/base/ascii_case.cpp
  src/base/hex_escape.cpp
  src/base/line_breaks.cpp
  src/base/path_name.cpp
  src/base/split_at.cpp
  src/base/utf8.cpp
  src/base/write_all.cpp
)
# The system calls of the Linux side, written once for every folder that makes them.
set(base_posix_sources
  src/base/system_call_posix.cpp
)

set(language_sources
  src/language/texts.cpp
  src/language/mo_catalogue.cpp
  src/language/translation_${platform}.cpp
)

# The pure core: request list, intake, message building. No I/O, no windows.
set(core_sources
  src/request/request_list.cpp
  src/request/name_comparison_${platform}.cpp
  src/intake/control_file.cpp
  src/intake/request_intake.cpp
  src/mail/send_mail_request.cpp
  src/mapi/trace.cpp
)

# The Linux desktop provider's pure part: requests, encodings, the route table, the clients.
set(desktop_core_sources
  src/desktop/compose_text.cpp
  src/desktop/compose_request.cpp
  src/desktop/compose_routes.cpp
  src/desktop/mail_reader_choice.cpp
  src/desktop/sandbox.cpp
  src/desktop/compose_arguments.cpp
  src/desktop/recipient_names.cpp
  src/desktop/clients/thunderbird.cpp
  src/desktop/clients/claws_mail.cpp
  src/desktop/clients/evolution.cpp
  src/desktop/clients/kmail.cpp
  src/desktop/clients/sylpheed.cpp
  src/desktop/clients/mutt.cpp
  src/desktop/clients/balsa.cpp
  src/desktop/clients/geary.cpp
  src/desktop/clients/other_mail_client.cpp
)

# The platform side: control files, the Simple MAPI providers.
set(platform_sources
  src/intake/control_files_${platform}.cpp
  src/mapi/mail_provider.cpp
  src/mapi/print_mapi.cpp
)
set(platform_win32_sources
  src/mapi/system_mapi_win32.cpp
)
# The desktop provider's reach into the Linux desktop: GIO, launching, files, sandboxes.
set(desktop_platform_sources
  src/desktop/desktop_mapi.cpp
  src/desktop/program_lookup.cpp
  src/desktop/linux/real_desktop_system.cpp
  src/desktop/linux/process_launcher.cpp
  src/desktop/linux/display_probe.cpp
  src/desktop/linux/private_files.cpp
  src/desktop/linux/terminal_client.cpp
  src/desktop/linux/client_sockets.cpp
  src/desktop/linux/gio_library.cpp
  src/desktop/linux/system_mapi_posix.cpp
  src/desktop/linux/sandbox_files.cpp
)

# The shell of both: title, exception report, the job.
set(shell_sources
  src/shell/application_title.cpp
  src/shell/exception_report.cpp
  src/shell/mail_job.cpp
)
set(shell_win32_sources
  src/shell/command_line_win32.cpp
  src/shell/windowed_shell_win32.cpp
)
# Linux: the shell without windows (boxes as lines, the run without a display) ...
set(console_shell_sources
  src/shell/invocation.cpp
  src/shell/console_shell.cpp
  src/shell/display_module.cpp
  src/shell/program_information.cpp
  src/shell/program_files.cpp
)
# ... and the one with them, in Qt.
set(qt_shell_sources
  src/shell/qt_platform.cpp
  src/shell/main_window.cpp
  src/shell/main_window.ui
  src/shell/windowed_shell_posix.cpp
)

set(main_source src/shell/main_${platform}.cpp)

# What the tests stand in for: a recording Simple MAPI and user interface; on Linux also the
# mail clients' readings of a command line.
set(test_support_sources
  tests/support/recording_mapi.cpp
  tests/support/recording_ui.cpp
)
set(test_support_posix_sources
  tests/support/client_decoders.cpp
)
