// The game library's shared helpers: row texts, game folders and version files, the jobs of a row, result texts.
#include "launcher/library.h"

#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "interface/interface.h"
#include "interface/interface_text.h"
#include "launcher/game.h"
#include "platform/kernel.h"
#include "process/translations.h"

std::string ReplaceEvery(std::string text, const std::string& mark, const std::string& value) {
  // An empty mark would be found at every position and the loop would never end, so the text comes
  // back unchanged.
  if (mark.empty()) return text;
  // The next search starts just past the inserted value, so a value that holds the mark is not
  // replaced again; "a#b" with mark "#" and value "##" gives "a##b".
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

std::string TranslateWithTitle(const std::string& key, const std::string& title) {
  // Translation happens first, so only the translated text is searched, and a title that itself
  // holds "#game" stays as it is.
  return ReplaceEvery(Translate(key), "#game", title);
}

void SetRowStatus(Game_t& row, const std::string& text) {
  // The cast gives null when the status object is missing or is not a text, and the row is then
  // left unchanged.
  auto* line = dynamic_cast<InterfaceText*>(row.statusText.Get());
  if (line != nullptr) line->SetText(GraphicsDevice, GraphicsContext, Utf8ToUtf32(text));
}

void ShowIfThere(const SharedPointer<InterfaceObject>& object) {
  if (object) object->Show();
}

void HideIfThere(const SharedPointer<InterfaceObject>& object) {
  if (object) object->Hide();
}

std::string ToHexString(std::uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  do {
    // Digits are prepended from the lowest nibble up, and the do-while writes one digit even for
    // 0; 0x1f0 builds "0", then "f0", then "1f0".
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

std::u16string ToHexWString(unsigned value) {
  const std::string text = ToHexString(value);
  // Hex digits are ASCII, so widening each char to char16_t keeps them unchanged.
  return std::u16string(text.begin(), text.end());
}

std::string DownloadErrorText(std::int32_t error, std::int64_t signatureResult) {
  std::string text = std::to_string(error);
  // The cast keeps the bit pattern; error 7 with a result of -1 gives "7 - ffffffffffffffff",
  // while a zero result adds nothing.
  if (signatureResult != 0) text += " - " + ToHexString(static_cast<std::uint64_t>(signatureResult));
  return text;
}

std::string GameFolder(const std::string& name) { return "Games/" + name + "/"; }

void CreateGameFolders(const std::string& name) {
  const std::string folder = GameFolder(name);
  // The loop cuts the path at each slash, so parents are made before children, and a name holding
  // '/' gets one folder per part.
  for (std::size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1))
    CreateDirectoryA(folder.substr(0, slash).c_str(), nullptr);
}

namespace {

// Opens a version file for reading alone; INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenVersionFile(const std::string& path) {
  std::u16string wide;
  // A path that cannot be converted to UTF-16 is treated like a missing file.
  if (!Utf8PathToUtf16(path, &wide)) return INVALID_HANDLE_VALUE;
  // Share mode 0 asks for exclusive access, so a file that is open elsewhere fails here as well.
  return CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The first byte is the most significant; {0x00, 0x01, 0x02, 0x03} gives 0x00010203.
std::uint32_t BigEndian(const std::uint8_t (&bytes)[4]) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Reads up to 5 bytes: *count says how many there were (5 meaning "more than 4").
bool ReadVersionBytes(const std::string& path, std::uint8_t (&bytes)[4], DWORD* count) {
  HANDLE file = OpenVersionFile(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The fifth byte separates a file of exactly four bytes from a longer one, and zeroing leaves
  // zeros where a short file ends.
  std::uint8_t buffer[5] = {};
  DWORD done = 0;
  const bool read = ReadFile(file, buffer, sizeof buffer, &done, nullptr) != FALSE;
  CloseHandle(file);
  // On a failed read, neither the bytes nor *count are written.
  if (!read) return false;
  for (int i = 0; i < 4; ++i) bytes[i] = buffer[i];
  *count = done;
  return true;
}

}  // namespace

bool IsGameInstalled(const std::string& name) {
  // The file is only opened, not read, so even an empty version.dat counts as installed.
  HANDLE file = OpenVersionFile(GameFolder(name) + "version.dat");
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool ReadInstalledVersion(const std::string& name, std::uint32_t* version) {
  std::uint8_t bytes[4] = {};
  DWORD count = 0;
  // A file shorter than four bytes is rejected, while a longer one passes and only its first four
  // bytes are used.
  if (!ReadVersionBytes(GameFolder(name) + "version.dat", bytes, &count) || count < 4) return false;
  *version = BigEndian(bytes);
  return true;
}

bool ReadFetchedVersionFile(const std::string& path, std::uint32_t* version) {
  std::uint8_t bytes[4] = {};
  DWORD count = 0;
  // A file longer than four bytes reads as 5 and is rejected together with the short ones.
  if (!ReadVersionBytes(path, bytes, &count) || count != 4) return false;
  *version = BigEndian(bytes);
  return true;
}

bool IsRowOwned(const Game_t& row) {
  // A single owned id is enough, and a row with no ids is never owned.
  for (unsigned id : row.productIds)
    if (Interface::ownedGames.count(id) != 0) return true;
  return false;
}

DownloadJob_t GameJob(const Game_t& row, EDownloadKind kind, std::uint32_t version, bool runExecOfCurrentFiles) {
  DownloadJob_t job;
  job.runExecOfCurrentFiles = runExecOfCurrentFiles;
  job.selectors = row.selectors;
  job.kind = kind;
  job.gameName = row.name;
  job.version = version;
  job.callback = &Interface::GameDownloaderCallbackFunction;
  job.folder = GameFolder(row.name);
  job.baseUrl = row.baseUrl;
  job.mode = DownloadGame;
  return job;
}

std::u16string QuoteCommandLineArgument(const std::u16string& argument, bool always) {
  // An empty argument is always quoted, because unquoted it would vanish from the command line.
  if (!always && !argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) return argument;
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; before anything else they stand as they are.
    quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, u'\\');  // before the closing quote
  quoted += u'"';
  return quoted;
}

bool QuoteProgramWord(const std::u16string& program, std::u16string* word) {
  if (program.find(u'"') != std::u16string::npos) return false;
  *word = program.find_first_of(u" \t") == std::u16string::npos ? program : u"\"" + program + u"\"";
  return true;
}
