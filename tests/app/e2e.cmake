# The real Olvarin.exe started and driven through its window. Each shows a window on the shared
# display; the server test also registers the prefix's `sshd` service and probes 127.0.0.1 port 22.
add_dependencies(app_e2e_server_test Olvarin)
set_tests_properties(app_e2e_server_test PROPERTIES
  FIXTURES_REQUIRED port22_sshd RESOURCE_LOCK "desktop_input;sshd_service;port_22;clipboard;registry_olvarin_update;registry_olvarin_addresses;registry_olvarin_view" TIMEOUT 120)
add_dependencies(app_e2e_shutdown_test Olvarin)
set_tests_properties(app_e2e_shutdown_test PROPERTIES
  RESOURCE_LOCK "desktop_input;sshd_service;registry_olvarin_update;registry_olvarin_addresses;registry_olvarin_view"
  TIMEOUT 120)
