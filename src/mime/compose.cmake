# Line and header services, content types, the HTML charset rewrite and the
# composer of outgoing messages.
tavrel_library(tavrel_mime_compose
  ${CMAKE_CURRENT_LIST_DIR}/line_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mime_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/added_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_part.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attachment_part.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compose_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/composer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mime_engine.cpp
)
target_link_libraries(tavrel_mime_compose PUBLIC tavrel_charset tavrel_platform)
