// The launcher program: the C runtime's arguments go to WinMain, whose result is the exit code.
#include "app/startup.h"
#include "launcher/screens.h"
#include "platform/kernel.h"

int main(int argc, char** argv) {
  ConfigureProcessHeap();
  InstallScreenHooks();
  return WinMain(argc, argv);
}
