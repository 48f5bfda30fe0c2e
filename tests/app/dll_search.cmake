# The loader test reads the built Olvarin.exe.
add_dependencies(app_dll_search_test Olvarin)
