# Tests of the parser of received messages. Golden cases live under
# tests/data/<case>/; the Python-composed messages come from parse_compose.py.
tavrel_test(mime_parse_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/parse_golden_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parse_python_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/split_units_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachment_name_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_decoding_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/received_charsets_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_params_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachment_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tnef_test.cpp
  LIBS tavrel_mime_parse
)
if(WIN32)
  # Wine under the C locale can make no Cyrillic file name: the generic names.
  add_test(NAME mime_parse_c_locale
    COMMAND mime_parse_tests --gtest_filter=AttachmentFiles.ANameTheFileSystemRefusesGetsTheGenericName)
  set_tests_properties(mime_parse_c_locale PROPERTIES
    ENVIRONMENT "TAVREL_WINE_LC_ALL=C;TAVREL_CYRILLIC_REFUSED=1;TAVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
else()
  # The golden cases read independently by Python's email package.
  add_test(NAME mime_parse_fixtures_python
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/parse_fixtures_python.py
                   ${PROJECT_SOURCE_DIR}/tests/data)
endif()
