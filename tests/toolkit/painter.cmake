# The painter's renderer is fixed per process: every drawing test runs again with GDI only.
foreach(drawing_test toolkit_painter_test toolkit_icons_test toolkit_palette_test)
  if(TARGET ${drawing_test})
    add_test(NAME ${drawing_test}_gdi COMMAND ${drawing_test} --gtest_color=no)
    set_tests_properties(${drawing_test}_gdi PROPERTIES TIMEOUT 300 LABELS toolkit ENVIRONMENT MERRIK_NO_D2D=1)
  endif()
endforeach()
