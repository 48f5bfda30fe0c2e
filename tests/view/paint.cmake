# The painted rows and pages run again with GDI drawing only.
foreach(drawing_test view_list_rows_test view_page_painting_test view_overview_page_test)
  if(TARGET ${drawing_test})
    add_test(NAME ${drawing_test}_gdi COMMAND ${drawing_test} --gtest_color=no)
    set_tests_properties(${drawing_test}_gdi PROPERTIES TIMEOUT 300 LABELS view ENVIRONMENT MERRIK_NO_D2D=1)
  endif()
endforeach()
