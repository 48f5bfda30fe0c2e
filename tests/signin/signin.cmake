# Real OpenSSH peers of the sign-in tests: keys made by Debian's ssh-keygen before the key-line
# test, and Debian's sshd judging the sshd_config texts after the sshd_config test wrote them.
add_test(NAME signin_peer_keys
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/signin/peer_keys.sh ${CMAKE_BINARY_DIR}/signin-peer/keys)
set_tests_properties(signin_peer_keys PROPERTIES FIXTURES_SETUP signin_peer_keys TIMEOUT 120 LABELS signin)
set_tests_properties(signin_key_line_test PROPERTIES FIXTURES_REQUIRED signin_peer_keys)

set_tests_properties(signin_sshd_config_test PROPERTIES FIXTURES_SETUP signin_config_texts)
add_test(NAME signin_sshd_judges_config
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/signin/sshd_check.sh ${CMAKE_SOURCE_DIR}/.cache/openssh-server
          ${CMAKE_BINARY_DIR}/signin-peer/config)
set_tests_properties(signin_sshd_judges_config PROPERTIES
  FIXTURES_REQUIRED signin_config_texts TIMEOUT 120 LABELS signin)

# Debian's sshd signs in with a key per key-option case the key-options test wrote (run as nobody,
# on 127.0.0.1): what the program counts as usable must sign in, what it refuses must not.
set_tests_properties(signin_key_options_test PROPERTIES FIXTURES_SETUP signin_key_option_cases)
add_test(NAME signin_sshd_judges_key_options
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/signin/sshd_key_check.sh ${CMAKE_SOURCE_DIR}/.cache/openssh-server
          ${CMAKE_BINARY_DIR}/signin-peer/key-options)
set_tests_properties(signin_sshd_judges_key_options PROPERTIES
  FIXTURES_REQUIRED signin_key_option_cases TIMEOUT 180 LABELS signin)
