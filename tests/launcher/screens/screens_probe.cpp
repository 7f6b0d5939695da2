// The launcher with its screens: the screens' hooks, then start-up, the message loop and shutdown as WinMain runs
// them. The screens are released before the shutdown releases the graphics device, so that the device can still
// free what they made; the shutdown's own call of the hook then finds nothing left. Run by the end-to-end test
// under Xvfb.
#include "app/startup.h"
#include "interface/interface.h"
#include "launcher/screens.h"
#include "process/message_loop.h"

int main(int argc, char** argv) {
  InstallScreenHooks();
  const bool started = StartUp(argc, argv);
  if (started) MessageLoop();
  Interface::Shutdown();
  Shutdown();
  return started ? 0 : 1;
}
