# The real OpenSSH server on 127.0.0.1 shared by every test that needs a live sshd peer: a test
# requires it with FIXTURES_REQUIRED real_sshd and reads its port through tests/support/real_sshd.h.
add_test(NAME real_sshd_start
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/real_sshd.sh start ${CMAKE_BINARY_DIR}/real-sshd)
add_test(NAME real_sshd_stop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/real_sshd.sh stop ${CMAKE_BINARY_DIR}/real-sshd)
set_tests_properties(real_sshd_start PROPERTIES FIXTURES_SETUP real_sshd TIMEOUT 60 LABELS server)
set_tests_properties(real_sshd_stop PROPERTIES FIXTURES_CLEANUP real_sshd TIMEOUT 60 LABELS server)

