// The reference beside which idle_bench.py measures the launcher's idle cost: the launcher's own window, message
// loop and frame thread (its pacing, its clear and Present through the Direct3D layer) with no interface, so every
// frame is empty. Runs until its window is closed or it is terminated.
#include "graphics/direct3d.h"
#include "platform/kernel.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/message_loop.h"
#include "process/window.h"

int main() {
  constexpr int kWidth = 1000, kHeight = 500;  // the launcher's window
  if (!CreateMainWindow(kWidth, kHeight)) return 1;
  if (!InitializeDirect3D(VECTOR2<int, int>(kWidth, kHeight), MainWindow) || !StartFrameTimer()) return 1;
  FrameThreadHandle = CreateThread(nullptr, 0, FrameThread, nullptr, 0, nullptr);
  if (FrameThreadHandle == nullptr) return 1;
  MessageLoop();
  return 0;
}
