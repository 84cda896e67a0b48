# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/alternate_tester_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../platform/directory_tree_test.cpp)
