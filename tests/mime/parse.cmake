# Tests of the parser of received messages. Golden cases live under
# tests/data/<case>/; the Python-composed messages come from parse_compose.py.
tavrel_test(mime_parse_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/parse_golden_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parse_python_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/split_units_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachment_name_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_params_test.cpp
  LIBS tavrel_mime_parse
)

# The golden cases read independently by Python's email package.
if(NOT WIN32)
  add_test(NAME mime_parse_fixtures_python
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/parse_fixtures_python.py
                   ${PROJECT_SOURCE_DIR}/tests/data)
endif()
