# The download server's file lists (download/): reading and the comparison walk.
add_executable(fuzz_info_xml info_xml_fuzzer.cpp)
target_link_libraries(fuzz_info_xml PRIVATE download)
