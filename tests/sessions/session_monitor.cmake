# Debian's ssh client held connected to a Debian sshd of its own, for the monitor's end-to-end snapshot.
add_test(NAME ssh_client_start
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/sessions/ssh_client.sh start ${CMAKE_BINARY_DIR}/ssh-client)
add_test(NAME ssh_client_stop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/sessions/ssh_client.sh stop ${CMAKE_BINARY_DIR}/ssh-client)
set_tests_properties(ssh_client_start PROPERTIES FIXTURES_SETUP ssh_client TIMEOUT 60 LABELS sessions)
set_tests_properties(ssh_client_stop PROPERTIES FIXTURES_CLEANUP ssh_client TIMEOUT 60 LABELS sessions)
set_tests_properties(sessions_session_monitor_real_ssh_test PROPERTIES FIXTURES_REQUIRED ssh_client)
# The address tests write the address values of HKCU\Software\Olvarin, as the view tests do.
set_tests_properties(sessions_addresses_test PROPERTIES RESOURCE_LOCK registry_olvarin_addresses)
