# The composer's tests, the line and header services, content types and the
# HTML charset rewrite. The message tests hand composed files to Python's
# email package through compose_check.py.
tavrel_test(NAME mime_compose_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/line_reader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_block_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mime_types_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/html_charset_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/html_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compose_headers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compose_parts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compose_message_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compose_python_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idn_test.cpp
  LIBS tavrel_mime_compose
)
target_compile_definitions(mime_compose_tests PRIVATE
  TAVREL_MIME_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
