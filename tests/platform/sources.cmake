# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staging_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_walk_test.cpp)
