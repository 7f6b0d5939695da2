// Stands in for the game program (Gravelon.exe) that the download host serves, and for the programs a file list
// marks to run: appends one line to stand-in-game.log in its working folder, its arguments (argv[0] included)
// separated by tabs, then ends with 0. The line is written with one append, so lines of parallel runs never mix.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += '\t';
    line += argv[i];
  }
  line += '\n';
  const int fd = ::open("stand-in-game.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written ? 0 : 1;
}
