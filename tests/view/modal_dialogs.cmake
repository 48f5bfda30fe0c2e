# Dialogs, menus and a second window take the keyboard focus and activation.
set_tests_properties(view_modal_dialogs_test PROPERTIES RESOURCE_LOCK desktop_input)
