// Started by the process tests: writes its working directory and arguments to "argv.txt" in its working directory
// (one "<length>:<bytes>" line each, so that any byte survives), then, while a file "hold" exists there, waits for
// it to go (at most a minute). Exits with the number of arguments after argv[0].
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::string cwd = std::filesystem::current_path().string();
  {
    std::ofstream out("argv.txt.part", std::ios::binary);
    out << cwd.size() << ':' << cwd << '\n';
    for (int i = 0; i < argc; ++i) {
      std::string argument = argv[i];
      out << argument.size() << ':' << argument << '\n';
    }
  }
  std::filesystem::rename("argv.txt.part", "argv.txt");
  for (int i = 0; i < 6000 && std::filesystem::exists("hold"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return argc - 1;
}
