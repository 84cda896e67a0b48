# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hostile_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_cases_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_volume_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/injection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cleanup_race_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_signal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crafted_archives_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extraction_transaction_test.cpp)
