// The launcher's entry point: the command line, start-up in its fixed and logged order, and shutdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"

// What the command line asked for. Words are compared exactly; a word that takes a value takes the next argument,
// whatever it looks like; the last occurrence of a word wins; other words (such as "--shortcut") are ignored.
struct CommandLine_t {
  bool outputVersion = false;          // "--output_version"
  bool debug = false;                  // "--debug"
  bool disableSignatureCheck = false;  // "--disable_signature_check"
  std::uint32_t appId = 0;             // "--appid": leading decimal digits, 0 when none
  std::u16string launchGameId;         // "--launch_game"
  std::string language = "en";         // the language candidate: "--lang" when its value is a code of LanguageTable
  bool languageGiven = false;          // whether "--lang" gave a known code
  // "--user" and "--password" take a value that is dropped.
};

// Reads argv[1] to argv[argc - 1] (UTF-8). LanguageTable must be filled, as "--lang" only takes its codes.
CommandLine_t ReadCommandLine(int argc, char** argv);

// "--output_version": writes the packed LauncherVersion in decimal and a newline to standard output, then the
// 4-byte big-endian number to version.dat in the working directory (through a temporary file, so a failed write
// leaves an earlier file whole). The exit code: 0 when written, 1 (with the reason on standard error) otherwise.
int OutputVersion();

// StartUp's steps before the window: the language table, the command line, "--output_version", the folders data
// and data/cache, ca-bundle.crt, Steam, the language choice, QuitState, the key bindings, the window size and the
// settings file. Returns the exit code when the process is to end now ("--output_version"), nothing otherwise.
std::optional<int> PrepareStartUp(int argc, char** argv);

// PrepareStartUp (ending the process when it says so), then the window, InitializeSubsystems, the main thread's
// priority and FrameThread. False when the window or a subsystem could not be made (the user saw why), or the frame
// thread could not start; the message loop must not run then.
bool StartUp(int argc, char** argv);

// Every subsystem in its fixed order, each step between its log line and "Done.". False after the box of a failed
// Direct3D, shader or interface step.
bool InitializeSubsystems(int width, int height);

// After the message loop (or a failed start-up): ReleaseAtShutdown, then Sleep for ShutdownWaitMs(QuitState) when
// that is not 0.
void Shutdown();

// Shutdown's steps before its wait: frame timer, the interface's other threads, the screens, graphics device,
// sockets, the window class, the settings file.
void ReleaseAtShutdown();

// StartUp, MessageLoop when it succeeded, Shutdown in every case. 0, or 1 when start-up failed.
int WinMain(int argc, char** argv);

// How long the process outlives a game started by "--launch_game": the session block the game reads lives as long
// as the process.
inline constexpr DWORD LaunchGameLingerMs = 60000;
// Shutdown's wait for a QuitState: LaunchGameLingerMs after a game start through "--launch_game" (2), 0 otherwise.
DWORD ShutdownWaitMs(std::uint8_t quitState);

// Test seam for end-to-end tests of the started program, read by StartUp just before the frame thread starts. When
// the environment variable VORNAK_TEST_CLOSE_FILE names a file, the frame thread counts the frames it presents and
// checks for that file at each frame; once it exists, it writes "test seam: <frames> frames in <ms> ms" to standard
// error (the milliseconds from the end of the first presented frame to the end of the last), saves the back buffer
// as a PNG file to the path in VORNAK_TEST_SCREENSHOT when that is set, and posts WM_CLOSE to MainWindow, the close
// request the window system sends. Without the variable nothing is installed. A build without tests
// (no VORNAK_TEST_SEAMS) holds none of it.
#ifdef VORNAK_TEST_SEAMS
void InstallCloseTestSeam();
#endif
