# The App tests switch automatic update checks off for their windows and write SkippedVersion:
# both are HKCU\Software\Olvarin values of the shared prefix.
foreach(app_test app_app_requests_test app_app_shutdown_test app_app_window_test)
  if(TARGET ${app_test})
    set_tests_properties(${app_test} PROPERTIES RESOURCE_LOCK registry_olvarin_update)
  endif()
endforeach()
# The worker over the real back ends: the prefix's `sshd` service and Debian's sshd.
if(TARGET app_app_backends_test)
  set_tests_properties(app_app_backends_test PROPERTIES
    RESOURCE_LOCK "registry_olvarin_update;sshd_service" FIXTURES_REQUIRED real_sshd)
endif()
# The window test carries the program's icon and manifest, as Olvarin.exe does.
if(TARGET app_app_window_test)
  target_sources(app_app_window_test PRIVATE ${CMAKE_SOURCE_DIR}/resources/olvarin.rc)
endif()
# The update test also runs a copy of itself under C:\Program Files\Olvarin of the shared prefix.
if(TARGET app_app_update_test)
  set_tests_properties(app_app_update_test PROPERTIES RESOURCE_LOCK "registry_olvarin_update;program_files_olvarin")
endif()
# The main window with the real App and View: the program's manifest gives it common controls 6
# and per-monitor DPI, as in Olvarin.exe.
if(TARGET app_main_window_dpi_test)
  target_sources(app_main_window_dpi_test PRIVATE ${CMAKE_SOURCE_DIR}/resources/olvarin.rc)
endif()
