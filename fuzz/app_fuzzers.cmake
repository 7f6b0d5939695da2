# The user's files the launcher reads at start-up: data/settings.xml, lang/<code>/strings.xml and data/login.dat.
add_executable(fuzz_settings_xml settings_xml_fuzzer.cpp)
target_link_libraries(fuzz_settings_xml PRIVATE process)
add_executable(fuzz_strings_xml strings_xml_fuzzer.cpp)
target_link_libraries(fuzz_strings_xml PRIVATE process)
add_executable(fuzz_login_dat login_dat_fuzzer.cpp)
target_link_libraries(fuzz_login_dat PRIVATE launcher)
