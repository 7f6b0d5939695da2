# The game library's outside input read by the launcher itself: the download host's mirror file.
find_package(pugixml REQUIRED)
add_executable(fuzz_mirror mirror_fuzzer.cpp ${PROJECT_SOURCE_DIR}/launcher/mirror_file.cpp)
target_include_directories(fuzz_mirror PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_mirror PRIVATE pugixml::pugixml)
target_link_options(fuzz_mirror PRIVATE -fsanitize=fuzzer)
