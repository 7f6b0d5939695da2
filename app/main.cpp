// The launcher program: the C runtime's arguments go to WinMain, whose result is the exit code.
#include "app/startup.h"

int main(int argc, char** argv) { return WinMain(argc, argv); }
