#include <cstdio>

// The window, the frame thread and the screens are not built yet: say so instead of pretending to start.
int main() {
  std::fputs("Launcher: the window and the screens are not built yet; nothing to show.\n", stderr);
  return 1;
}
