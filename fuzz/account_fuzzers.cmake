# Outside input of the sign-in and the launcher's settings: the browser callback's path, the account web API's
# answers, the alert file, data/hosts.xml and the signature check of programs.
add_executable(fuzz_website_callback website_callback_fuzzer.cpp)
target_link_libraries(fuzz_website_callback PRIVATE launcher)
add_executable(fuzz_alerts_xml alerts_xml_fuzzer.cpp)
target_link_libraries(fuzz_alerts_xml PRIVATE launcher)
add_executable(fuzz_account_web_answer account_web_answer_fuzzer.cpp)
target_link_libraries(fuzz_account_web_answer PRIVATE launcher)
add_executable(fuzz_hosts_xml hosts_xml_fuzzer.cpp)
target_link_libraries(fuzz_hosts_xml PRIVATE network)
add_executable(fuzz_wintrust wintrust_fuzzer.cpp)
target_link_libraries(fuzz_wintrust PRIVATE download)
# The news API's answers.
add_executable(fuzz_news_json news_json_fuzzer.cpp)
target_link_libraries(fuzz_news_json PRIVATE launcher)
