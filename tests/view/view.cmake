# The view tests that change HKCU\Software\Olvarin values (and the Windows app theme) of the shared
# prefix take that value's lock; those that click and type need the desktop's input to themselves.
set_tests_properties(view_view_state_test PROPERTIES RESOURCE_LOCK registry_olvarin_view)
set_tests_properties(view_navigation_test PROPERTIES
  RESOURCE_LOCK "desktop_input;registry_olvarin_update;registry_olvarin_addresses")
