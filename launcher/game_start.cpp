// The start of a game: the signature check of its program, the user's answer when the check fails, and the
// process with the language and, while a session is handed over, " --login".
#include <vector>

#include "download/signature.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "interface/interface.h"
#include "launcher/game.h"
#include "launcher/library.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "process/translations.h"
#include "process/window.h"

void LaunchGame(const std::u16string& gameFolder, const std::u16string& exe) {
  const std::u16string path = gameFolder + u"/" + exe;
  const LONG result = VerifyFileSignature(Utf16ToUtf8(path));
  if (result != 0) {
    std::u16string text = Utf8ToUtf16(Translate("ErrorLaunchGameSignature"));
    text = ReplaceAll(text, u"#File", path);
    text = ReplaceAll(text, u"#Error", ToHexWString(static_cast<unsigned>(result)));
    const int answer = ShowMessageBox(text, Utf8ToUtf16(Translate("Error")), MB_YESNO | MB_ICONWARNING);
    if (answer == IDNO) return;
  }

  // The program word is quoted: a folder such as "Gravelon (public test)" holds blanks, which would otherwise
  // split the game's own name into stray arguments.
  std::u16string commandLine;
  if (!QuoteProgramWord(path, &commandLine)) {
    Log("The game's path cannot be written on a command line; it was not started.");
    return;
  }
  commandLine += u" --lang " + Utf8ToUtf16(Interface::CurrentLanguageCopy());
  if (!Interface::loggedInUserName.empty() && Interface::sessionSharedMemory != nullptr) commandLine += u" --login";

  std::vector<char16_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(u'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(path.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, gameFolder.c_str(), &startup,
                     &process)) {
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    Log("The game could not be started (error " + std::to_string(GetLastError()) + ").");
  }
}
