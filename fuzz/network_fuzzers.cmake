# The login-server packet decoding (network/): header forms and the receive path.
add_executable(fuzz_network_packet network_packet_fuzzer.cpp)
target_link_libraries(fuzz_network_packet PRIVATE network)
