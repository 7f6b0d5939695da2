// Stands in for Launcher.exe in the updater tests: records its arguments and working directory in
// launcher-record.txt of its working directory, one line each ("arg <text>", "cwd <path>"). The record appears
// whole (written aside, then renamed), so a test can wait for it.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  std::filesystem::path cwd = std::filesystem::current_path();
  {
    std::ofstream out(cwd / "launcher-record.tmp", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << '\n';
    out << "cwd " << cwd.string() << '\n';
    if (!out) return 1;
  }
  std::filesystem::rename(cwd / "launcher-record.tmp", cwd / "launcher-record.txt");
  return 0;
}
