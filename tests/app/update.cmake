# The installer tests run a copy of their program from C:\Program Files\Olvarin of the shared prefix;
# the settings tests write HKCU\Software\Olvarin values of the shared prefix.
set_tests_properties(app_update_install_test PROPERTIES RESOURCE_LOCK program_files_olvarin)
set_tests_properties(app_update_check_test PROPERTIES RESOURCE_LOCK registry_olvarin_update)
