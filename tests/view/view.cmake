# Every view reads the theme (HKCU\Software\Olvarin Theme and the Windows app theme),
# PreferredAddress and the address values of the shared prefix as it starts: the tests that make
# one take the locks of those values, as do those that change them. Those that click and type need
# the desktop's input to themselves.
set(view_values "registry_olvarin_view;registry_olvarin_addresses")
set_tests_properties(view_view_state_test view_layout_test PROPERTIES RESOURCE_LOCK "${view_values}")
# The state test measures the image lists itself; the view's comctl32 functions stay delay-loaded.
target_link_libraries(view_view_state_test PRIVATE comctl32)
# Shown, minimised and restored windows take the keyboard focus.
set_tests_properties(view_list_refresh_test PROPERTIES RESOURCE_LOCK "desktop_input;${view_values}")
set_tests_properties(view_navigation_test PROPERTIES
  RESOURCE_LOCK "desktop_input;registry_olvarin_update;${view_values}")
# The painter's renderer is fixed per process: the faces are read back again with GDI only.
if(TARGET view_buttons_test)
  add_test(NAME view_buttons_test_gdi COMMAND view_buttons_test --gtest_color=no)
  set_tests_properties(view_buttons_test_gdi PROPERTIES TIMEOUT 300 LABELS view ENVIRONMENT MERRIK_NO_D2D=1)
  set_tests_properties(view_buttons_test view_buttons_test_gdi PROPERTIES RESOURCE_LOCK "${view_values}")
endif()
# The real program: its session monitor must not meet a connection to the prefix's port 22 (Wine
# cannot give a connection's statistics), its window takes the keyboard focus, its App reads the
# update settings, and at 144 dpi it runs alone, as the system DPI of the shared prefix changes for
# its start.
if(TARGET view_main_window_test)
  add_dependencies(view_main_window_test Olvarin)
  set_tests_properties(view_main_window_test PROPERTIES
    RESOURCE_LOCK "sshd_service;port_22;desktop_input;registry_olvarin_update;${view_values}"
    ENVIRONMENT "GTEST_FILTER=-*At144*")
  add_test(NAME view_main_window_test_144dpi COMMAND view_main_window_test --gtest_color=no --gtest_filter=*At144*)
  set_tests_properties(view_main_window_test_144dpi PROPERTIES TIMEOUT 300 LABELS view RUN_SERIAL TRUE)
endif()
# The dialog tests type and click into the dialogs they open; adding an address saves the address
# settings.
set_tests_properties(view_account_dialogs_test view_key_dialogs_test view_dialogs_test PROPERTIES
  RESOURCE_LOCK "desktop_input;${view_values}")
