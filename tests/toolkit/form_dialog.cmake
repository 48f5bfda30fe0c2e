# The dialog tests move the X pointer and rely on keyboard focus: one such run at a time. The window
# test runs again with GDI drawing only.
if(TARGET toolkit_form_window_test)
  add_test(NAME toolkit_form_window_test_gdi COMMAND toolkit_form_window_test --gtest_color=no)
  set_tests_properties(toolkit_form_window_test_gdi PROPERTIES TIMEOUT 300 LABELS toolkit ENVIRONMENT MERRIK_NO_D2D=1)
  set_tests_properties(toolkit_form_window_test toolkit_form_window_test_gdi PROPERTIES RESOURCE_LOCK desktop_input)
endif()
# Dialogs over minimised, nested and deactivated owners move the keyboard focus between windows.
set_tests_properties(toolkit_form_modal_test PROPERTIES RESOURCE_LOCK desktop_input)
