# The About panel reads the licence from the program's own resources; its drawing runs again with
# GDI only; it moves the keyboard focus, like the dialog tests.
if(TARGET view_about_panel_test)
  target_sources(view_about_panel_test PRIVATE ${CMAKE_SOURCE_DIR}/resources/olvarin.rc)
  add_test(NAME view_about_panel_test_gdi COMMAND view_about_panel_test --gtest_color=no)
  set_tests_properties(view_about_panel_test_gdi PROPERTIES TIMEOUT 300 LABELS view ENVIRONMENT MERRIK_NO_D2D=1)
  set_tests_properties(view_about_panel_test view_about_panel_test_gdi PROPERTIES RESOURCE_LOCK desktop_input)
endif()
