# The switch tests register, start, stop and delete the prefix's `sshd` service.
set_tests_properties(server_server_switch_test PROPERTIES RESOURCE_LOCK sshd_service)
