# Key pairs made by Debian's ssh-keygen before the key generation test; its ssh-keygen stand-in
# hands them out. The generation and authentication-switch tests register the prefix's `sshd`
# service (a stand-in that also answers `sshd -t`).
add_test(NAME signin_keygen_keys
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/signin/keygen_keys.sh ${CMAKE_BINARY_DIR}/signin-keygen)
set_tests_properties(signin_keygen_keys PROPERTIES FIXTURES_SETUP signin_keygen_keys TIMEOUT 120 LABELS signin)
set_tests_properties(signin_key_generation_test PROPERTIES
  FIXTURES_REQUIRED signin_keygen_keys RESOURCE_LOCK sshd_service)
set_tests_properties(signin_auth_switch_test PROPERTIES RESOURCE_LOCK sshd_service)
