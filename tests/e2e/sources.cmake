# SPDX-License-Identifier: MIT
list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/e2e_case.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/honest_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_cases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/confined_cases.cpp)
