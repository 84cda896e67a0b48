# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/classification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_overview_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_expansion_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_selection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_change_test.cpp)
