# The server-state tests register the prefix's `sshd` service and write HKLM\SOFTWARE\OpenSSH.
set_tests_properties(server_server_state_test PROPERTIES RESOURCE_LOCK sshd_service)
