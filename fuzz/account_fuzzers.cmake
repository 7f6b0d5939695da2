# Outside input of the sign-in and the launcher's settings: the browser callback's path, the account web API's
# answers, the alert file, data/hosts.xml and the signature check of programs.
find_package(pugixml REQUIRED)
add_executable(fuzz_website_callback website_callback_fuzzer.cpp ${PROJECT_SOURCE_DIR}/launcher/website_callback.cpp)
target_link_libraries(fuzz_website_callback PRIVATE foundation)
add_executable(fuzz_alerts_xml alerts_xml_fuzzer.cpp ${PROJECT_SOURCE_DIR}/launcher/alert_file.cpp)
target_link_libraries(fuzz_alerts_xml PRIVATE pugixml::pugixml)
add_executable(fuzz_account_web_answer account_web_answer_fuzzer.cpp
               ${PROJECT_SOURCE_DIR}/launcher/account_web_answer.cpp)
target_link_libraries(fuzz_account_web_answer PRIVATE foundation pugixml::pugixml)
add_executable(fuzz_hosts_xml hosts_xml_fuzzer.cpp)
target_link_libraries(fuzz_hosts_xml PRIVATE network)
add_executable(fuzz_wintrust wintrust_fuzzer.cpp)
target_link_libraries(fuzz_wintrust PRIVATE download)
foreach(target fuzz_website_callback fuzz_alerts_xml fuzz_account_web_answer fuzz_hosts_xml fuzz_wintrust)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
# The news API's answers.
find_package(nlohmann_json 3 REQUIRED)
add_executable(fuzz_news_json news_json_fuzzer.cpp ${PROJECT_SOURCE_DIR}/launcher/news_answer.cpp)
target_include_directories(fuzz_news_json PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_news_json PRIVATE nlohmann_json::nlohmann_json)
target_link_options(fuzz_news_json PRIVATE -fsanitize=fuzzer)
