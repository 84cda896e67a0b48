# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/format_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_workspace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_change_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_dash_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_list_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_honest_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_missing_tool_test.cpp)
