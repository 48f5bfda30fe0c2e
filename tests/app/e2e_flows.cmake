# The real Olvarin.exe driven through its window: sign-in (accounts, keys), sessions and blocking,
# and the self-update. Each shows a window on the shared display, and the program reads the view's
# and the update's HKCU\Software\Olvarin values and HKLM\SOFTWARE\OpenSSH (the sshd_service lock).
add_dependencies(app_e2e_signin_test Olvarin)
set_tests_properties(app_e2e_signin_test PROPERTIES
  FIXTURES_REQUIRED signin_keygen_keys
  RESOURCE_LOCK "desktop_input;sshd_service;clipboard;registry_olvarin_update;registry_olvarin_view;registry_olvarin_addresses;user_authorized_keys"
  TIMEOUT 180)
# Debian's ssh client held connected to Debian's sshd on port 22.
add_dependencies(app_e2e_sessions_test Olvarin)
set_tests_properties(app_e2e_sessions_test PROPERTIES
  FIXTURES_REQUIRED port22_sshd
  RESOURCE_LOCK "desktop_input;sshd_service;port_22;registry_olvarin_update;registry_olvarin_view;registry_olvarin_addresses"
  TIMEOUT 120)
# A test certificate for the update server's host, trusted in the prefix while the test runs.
add_test(NAME update_site
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/app/update_site.sh ${CMAKE_BINARY_DIR}/update-site olvarin.example)
set_tests_properties(update_site PROPERTIES FIXTURES_SETUP update_site TIMEOUT 60 LABELS app)
add_dependencies(app_e2e_update_test Olvarin fake_installer)
# Its own certificate store calls; the program's crypt32 functions stay delay-loaded.
target_link_libraries(app_e2e_update_test PRIVATE crypt32)
set_tests_properties(app_e2e_update_test PROPERTIES
  FIXTURES_REQUIRED update_site
  RESOURCE_LOCK "desktop_input;sshd_service;registry_olvarin_update;registry_olvarin_view;registry_olvarin_addresses;program_files_olvarin"
  TIMEOUT 120)
