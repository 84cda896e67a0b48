# SPDX-License-Identifier: MIT
# The Windows suite: the test files that hold for Windows, with the
# platform's expectations where they differ (separators, line ends, cmd,
# drive letters, error codes), and the Windows counterparts of the POSIX-only
# ones. The end-to-end tables run with the Windows probe; their rows of
# POSIX-only behaviour carry posixOnly and are left out here (signals and
# Ctrl-C by signal, file modes, hiding by a leading dot, the user's and the
# system's directories of POSIX). The windows test preset runs a failing
# test up to three times: under wine 8 a test process now and then ends at
# once without any output (seen once, 0.01 s); one that fails three times
# fails the suite. Files left out, and why:
#   signals, process groups and terminals: exec/interrupt_test,
#     hostile/child_signal_test;
#   Landlock and namespaces: exec/confinement_test,
#     exec/sandbox_layers_test, e2e/confined_cases;
#   FIFOs, devices, set-ID bits, symbolic links made from the Linux side
#     (which wine's file calls would follow) and descriptor-relative removal:
#     platform/posix_test, platform/staging_test, platform/directory_tree_test,
#     archive/alternate_tester_test, hostile/*;
#   /bin/sh and its quoting: exec/command_runner_test, exec/command_line_test,
#     archive/template_expansion_test, fuzz_regressions;
#   POSIX's drive table and error codes: exec/drive_table_posix_test;
#   the POSIX probe and child processes (signals, process groups):
#     support/support_test;
#   the real archivers Debian installs for Linux, and bash and zsh:
#     formats/*, e2e/zip_cases, completion/completion_test;
#   POSIX paths in its expectations: archive/identification_test.
set(VARNOX_WINDOWS_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/platform/console_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/command_runner_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/drive_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/swap_facility_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/config_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/config_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/file_search_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/language_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/language_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/message_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/string_dictionary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/text_routines_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/try_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/archive_selection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/classification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/formats_overview_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/handlers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/run_sequence_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/program_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_case.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/startup_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/command_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/honest_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/files_cases.cpp)
