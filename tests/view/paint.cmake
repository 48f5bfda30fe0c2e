# The painted rows and pages run again with GDI drawing only. Each view they make reads the theme
# (a light-theme picture turns dark while another test has set it), PreferredAddress and the address
# values of HKCU\Software\Olvarin as it starts.
foreach(drawing_test view_list_rows_test view_page_painting_test view_overview_page_test)
  if(TARGET ${drawing_test})
    add_test(NAME ${drawing_test}_gdi COMMAND ${drawing_test} --gtest_color=no)
    set_tests_properties(${drawing_test}_gdi PROPERTIES TIMEOUT 300 LABELS view ENVIRONMENT MERRIK_NO_D2D=1)
    set_tests_properties(${drawing_test} ${drawing_test}_gdi PROPERTIES
      RESOURCE_LOCK "registry_olvarin_view;registry_olvarin_addresses")
  endif()
endforeach()
