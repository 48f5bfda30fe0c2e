# The self-test against Debian's real sshd.
set_tests_properties(server_self_test_real_sshd_test PROPERTIES FIXTURES_REQUIRED real_sshd)
