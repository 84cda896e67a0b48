# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/completion_test.cpp)
