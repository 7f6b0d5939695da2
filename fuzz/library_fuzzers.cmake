# The game library's outside input read by the launcher itself: the download host's mirror file.
add_executable(fuzz_mirror mirror_fuzzer.cpp)
target_link_libraries(fuzz_mirror PRIVATE launcher)
