# SPDX-License-Identifier: MIT
# The Windows suite: the test files that hold for Windows as they stand, and
# the Windows counterparts of the POSIX-only ones. Everything else stays out,
# because it needs what only POSIX has:
#   signals, process groups and terminals (exec/interrupt_test,
#   hostile/child_signal_test), Landlock (exec/confinement_test), FIFOs,
#   devices, set-ID bits, symbolic links made from the Linux side (which
#   wine's file calls would follow) and descriptor-relative removal
#   (platform/posix_test, platform/staging_test, platform/directory_tree_test,
#   archive/alternate_tester_test, hostile/*), /bin/sh and its quoting
#   (exec/command_runner_test, fuzz_regressions, archive/template_expansion_test,
#   exec/command_line_test's shell cases), the real archivers Debian installs
#   for Linux (formats/*, e2e/*, completion), and POSIX paths in their
#   expectations (config/file_search_test, archive/archive_selection_test,
#   archive/identification_test, app/handlers_test), and the program's own
#   path read from /proc/self/exe (config/config_file_test,
#   config/language_file_test).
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
