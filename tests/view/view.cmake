# The view tests that change HKCU\Software\Olvarin values (and the Windows app theme) of the shared
# prefix take that value's lock; those that click and type need the desktop's input to themselves.
set_tests_properties(view_view_state_test PROPERTIES RESOURCE_LOCK registry_olvarin_view)
# Shown, minimised and restored windows take the keyboard focus.
set_tests_properties(view_list_refresh_test PROPERTIES RESOURCE_LOCK desktop_input)
set_tests_properties(view_navigation_test PROPERTIES
  RESOURCE_LOCK "desktop_input;registry_olvarin_update;registry_olvarin_addresses")
# The painter's renderer is fixed per process: the faces are read back again with GDI only.
if(TARGET view_buttons_test)
  add_test(NAME view_buttons_test_gdi COMMAND view_buttons_test --gtest_color=no)
  set_tests_properties(view_buttons_test_gdi PROPERTIES TIMEOUT 300 LABELS view ENVIRONMENT MERRIK_NO_D2D=1)
endif()
# The real program: its session monitor must not meet a connection to the prefix's port 22 (Wine
# cannot give a connection's statistics), its window takes the keyboard focus, and at 144 dpi it
# runs alone, as the system DPI of the shared prefix changes for its start.
if(TARGET view_main_window_test)
  add_dependencies(view_main_window_test Olvarin)
  set_tests_properties(view_main_window_test PROPERTIES
    RESOURCE_LOCK "sshd_service;port_22;desktop_input" ENVIRONMENT "GTEST_FILTER=-*At144*")
  add_test(NAME view_main_window_test_144dpi COMMAND view_main_window_test --gtest_color=no --gtest_filter=*At144*)
  set_tests_properties(view_main_window_test_144dpi PROPERTIES TIMEOUT 300 LABELS view RUN_SERIAL TRUE)
endif()
# The dialog tests type and click into the dialogs they open; adding an address saves the address
# settings.
set_tests_properties(view_account_dialogs_test view_key_dialogs_test PROPERTIES RESOURCE_LOCK desktop_input)
set_tests_properties(view_dialogs_test PROPERTIES RESOURCE_LOCK "desktop_input;registry_olvarin_addresses")
