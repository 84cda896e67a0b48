# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/handlers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_sequence_test.cpp)
