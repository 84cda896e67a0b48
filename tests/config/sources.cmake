list(APPEND VARNOX_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_search_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/language_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/language_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_dictionary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_routines_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/try_line_test.cpp)
