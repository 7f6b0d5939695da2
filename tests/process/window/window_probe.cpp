// Opens the launcher's window on a real display (SDL), runs the message loop, and reports what the window system
// and the layer saw: the window tree and hints from the X tools, a real pointer move turned into an input event,
// and a clipboard round trip through the main thread. Usage: window_probe <output folder>.
// window_probe <output folder> box: shows a message box with a long text (the question before an unsigned game
// starts) and reports its window's geometry and the answer, given by the Escape key.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/locks.h"
#include "platform/window.h"
#include "process/globals.h"
#include "process/input.h"
#include "process/message_loop.h"
#include "process/window.h"

namespace {

bool WaitFor(bool (*condition)(), int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The move to (100, 50) in the window, by the message's own client coordinates.
bool IsWarpedMove(const InputEvent_t& e) {
  return e.message.message == WM_MOUSEMOVE && GET_X_LPARAM(e.message.lParam) == 100 &&
         GET_Y_LPARAM(e.message.lParam) == 50;
}

std::u16string ReadClipboard() {
  std::u16string text;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const char16_t*>(GlobalLock(data))) text = p;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

int ShowLongBox(const std::string& folder) {
  std::ofstream report(folder + "/report.txt");
  std::thread closer([&] {
    const std::string shown =
        "xwininfo -name 'Warnung' > '" + folder + "/box.txt' 2>&1 && grep -q IsViewable '" + folder + "/box.txt'";
    for (int i = 0; i < 2000 && std::system(shown.c_str()) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (const char* shot = std::getenv("WINDOW_PROBE_SCREENSHOT")) std::system(shot);
    // Without a window manager the keyboard goes to the window under the pointer: Escape there answers No.
    std::system("xdotool mousemove --window $(xwininfo -name 'Warnung' | awk '/Window id/ { print $4 }') 20 20 "
                "key Escape");
  });
  const int answer = MessageBoxW(nullptr,
                                 u"Die Signatur von /home/spieler/.local/share/Vornak/Spiele/Gravelon/Gravelon.exe "
                                 u"konnte nicht überprüft werden (Fehler 0x800B0100). Die Datei ist möglicherweise "
                                 u"beschädigt oder verändert worden. Trotzdem starten?",
                                 u"Warnung", MB_YESNO | MB_ICONWARNING);
  closer.join();
  report << "answer " << answer << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  if (argc > 2 && std::string(argv[2]) == "box") return ShowLongBox(folder);
  std::ofstream report(folder + "/report.txt");
  // A desktop's window manager has made the atom of the decoration hints; a bare X server has not, and SDL only
  // sets hints whose atom exists.
  std::system("xprop -root -f _MOTIF_WM_HINTS 32c -set _MOTIF_WM_HINTS 0");
  if (!CreateMainWindow(1000, 500)) {
    report << "no window\n";
    return 3;
  }
  std::thread checker([&] {
    const bool foreground = WaitFor([] { return GetForegroundWindow() == MainWindow; }, 10);
    report << "foreground " << foreground << "\n";
    RECT r{};
    GetWindowRect(MainWindow, &r);
    report << "rect " << r.left << " " << r.top << " " << r.right << " " << r.bottom << "\n";
    std::system(("xwininfo -root -tree > '" + folder + "/tree.txt' 2>&1").c_str());
    std::system(("xprop -name 'Vornak Launcher' _MOTIF_WM_HINTS > '" + folder + "/hints.txt' 2>&1").c_str());

    // A real pointer move: the main thread warps the pointer, X reports the motion, the loop queues it.
    SetCursorPos(r.left + 100, r.top + 50);
    const bool moved = WaitFor(
        [] {
          WaitForSingleObject(InputQueueMutex, INFINITE);
          bool found = false;
          for (const InputEvent_t& e : InputQueue) found = found || IsWarpedMove(e);
          ReleaseMutex(InputQueueMutex);
          return found;
        },
        10);
    for (const InputEvent_t& e : TakeInputEvents())
      if (IsWarpedMove(e)) report << "move " << e.x << " " << e.y << "\n";
    report << "moved " << moved << "\n";

    // The clipboard from this (non-main) thread goes through the main thread's SDL calls.
    const std::u16string text = u"Vornak \u00E9";
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
      auto* p = static_cast<char16_t*>(GlobalLock(memory));
      std::copy(text.begin(), text.end(), p);
      p[text.size()] = 0;
      GlobalUnlock(memory);
      SetClipboardData(CF_UNICODETEXT, memory);
      CloseClipboard();
    }
    report << "clipboard " << (ReadClipboard() == text) << "\n";
    report.flush();
    PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  });
  MessageLoop();
  checker.join();
  report << "closed " << !IsWindow(MainWindow) << "\n";
  ReleaseMainWindowClass();
  return 0;
}
