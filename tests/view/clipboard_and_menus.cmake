# The clipboard is one for the whole Wine session; popup menus take the desktop's input; the
# address tests change HKCU\Software\Olvarin values of the shared prefix, which every view reads.
set_tests_properties(view_event_log_test PROPERTIES
  RESOURCE_LOCK "clipboard;registry_olvarin_view;registry_olvarin_addresses")
set_tests_properties(view_menus_test PROPERTIES
  RESOURCE_LOCK "clipboard;desktop_input;registry_olvarin_view;registry_olvarin_addresses")
set_tests_properties(view_address_list_test PROPERTIES
  RESOURCE_LOCK "clipboard;desktop_input;registry_olvarin_view;registry_olvarin_addresses")
