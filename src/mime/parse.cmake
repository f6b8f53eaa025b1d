# The parser of received messages: splitting a message file into its folder
# and extracting text, HTML and attachments.
tavrel_library(tavrel_mime_parse
  ${CMAKE_CURRENT_LIST_DIR}/split_line_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_boundary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/received_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extract_stages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extract_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extract_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attachment_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attachment_name_safe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attachment_name_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tnef.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tnef_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parse_received.cpp
)
target_link_libraries(tavrel_mime_parse PUBLIC tavrel_mime_compose tavrel_charset tavrel_platform)
