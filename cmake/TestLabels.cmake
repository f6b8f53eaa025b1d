# CTest labels of every test, in one table, so a loop can choose:
#   unit   needs no server and is quick: `ctest -L unit` is the loop while coding
#   peers  starts mail servers (Dovecot, Postfix, aiosmtpd, scripted or fault servers)
#   slow   takes ten seconds or more in one of the builds
#   wine   every test of the Windows build, which runs under Wine
# A test named in neither list is a unit test. The labels are given at the end
# of each test folder's CMakeLists.txt, where its tests are known.
set(TAVREL_PEER_TESTS
  faults_test mailbox_size_test transport_peer_tests
  host_connection_test host_connection_peers_start host_connection_peers_stop
  host_script_connect host_script_peers_start host_script_peers_stop
  host_receive_test host_receive_command_test host_send_test host_send_cli
  host_tls_test host_certs_test host_tls_peers_start host_tls_peers_stop
  host_oauth_test host_oauth_peers_start host_oauth_peers_stop host_oauth_cli host_send_international
  tool_secrets wine_large_messages)
set(TAVREL_SLOW_TESTS
  faults_test mailbox_size_test transport_peer_tests host_send_test host_receive_command_test
  wine_registration wine_large_messages about_page_wine tool_about_screenshot)

function(tavrel_label_folder_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_property(labels TEST ${test} PROPERTY LABELS)
    if(test IN_LIST TAVREL_PEER_TESTS)
      list(APPEND labels peers)
    endif()
    if(test IN_LIST TAVREL_SLOW_TESTS)
      list(APPEND labels slow)
    endif()
    if(NOT labels)
      list(APPEND labels unit)
    endif()
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      list(APPEND labels wine)
    endif()
    list(REMOVE_DUPLICATES labels)
    set_property(TEST ${test} PROPERTY LABELS "${labels}")
  endforeach()
endfunction()

# Once per folder, at its end, whatever return() its CMakeLists.txt takes.
function(tavrel_label_tests_at_end)
  get_property(scheduled DIRECTORY PROPERTY TAVREL_LABELS_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY TAVREL_LABELS_SCHEDULED TRUE)
    cmake_language(DEFER CALL tavrel_label_folder_tests)
  endif()
endfunction()
