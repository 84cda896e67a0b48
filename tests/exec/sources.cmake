# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_runner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/confinement_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive_table_posix_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interrupt_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_end_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/space_watch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sandbox_layers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swap_facility_test.cpp)
