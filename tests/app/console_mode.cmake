# Olvarin.exe /status end to end: the program itself is started by the test, the prefix's `sshd`
# service is registered and removed, and an SSH identification line is served on 127.0.0.1 port 22
# (Debian's sshd from the fixture below, else the test's own scripted server).
add_dependencies(app_console_status_test Olvarin)
add_test(NAME port22_sshd_start
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/app/port22_sshd.sh start ${CMAKE_BINARY_DIR}/port22-sshd)
add_test(NAME port22_sshd_stop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/app/port22_sshd.sh stop ${CMAKE_BINARY_DIR}/port22-sshd)
set_tests_properties(port22_sshd_start PROPERTIES FIXTURES_SETUP port22_sshd TIMEOUT 60 LABELS app)
set_tests_properties(port22_sshd_stop PROPERTIES FIXTURES_CLEANUP port22_sshd TIMEOUT 60 LABELS app)
set_tests_properties(app_console_status_test PROPERTIES
  FIXTURES_REQUIRED port22_sshd RESOURCE_LOCK "sshd_service;port_22")
