/*
 * Loads and saves the settings XML with pugixml. LoadSettings reads the whole file, applies the
 * known child elements of the root to the globals, and always finishes with EnsureLanguage.
 * SaveSettings rebuilds the document from the same globals and hands the text to
 * ReplaceFileContents, which writes a temporary file and renames it over the old one.
 */
#include "process/settings.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/kernel.h"
#include "process/globals.h"
#include "process/translations.h"

namespace {

enum class Read { Done, Missing, Failed };

// Missing when the path cannot be converted or the file cannot be opened; Failed only on a read
// error after opening. bytes is cleared only once the file is open.
Read ReadWholeFile(const std::string& path, std::string& bytes) {
  std::u16string widePath;
  if (!Utf8PathToUtf16(path, &widePath)) return Read::Missing;
  FILE* file = _wfopen(widePath.c_str(), u"rb");
  if (!file) return Read::Missing;
  bytes.clear();
  char buffer[16384];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? Read::Failed : Read::Done;
}

bool IsTrue(const char* text) {
  // Only the first character counts: "true", "yes" and "1" are true; empty text, "false" and "0"
  // are false.
  char c = text[0];
  return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

}  // namespace

SettingsLoad LoadSettings(const std::string& path) {
  SettingsLoad outcome = SettingsLoad::Missing;
  std::string bytes;
  switch (ReadWholeFile(path, bytes)) {
    case Read::Missing:
      break;
    case Read::Failed:
      Log("Could not read " + path + "; the settings keep their defaults.");
      outcome = SettingsLoad::Broken;
      break;
    case Read::Done: {
      pugi::xml_document document;
      pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
      if (!parsed) {
        Log("Could not parse " + path + ": " + parsed.description() + " at byte " + std::to_string(parsed.offset) +
            "; the settings keep their defaults.");
        outcome = SettingsLoad::Broken;
        break;
      }
      // Unknown elements are ignored. A repeated Language or StayLoggedIn keeps its last value,
      // and each GNA adds one id.
      for (pugi::xml_node child : document.document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = child.name();
        const char* text = child.text().get();
        if (name == "Language") {
          // A code outside LanguageTable is ignored, and the current language stays.
          if (LanguageTable.count(text)) CurrentLanguage = text;
        } else if (name == "GNA") {
          DismissedAlerts.insert(text);
        } else if (name == "StayLoggedIn") {
          StayLoggedIn = IsTrue(text);
        }
      }
      outcome = SettingsLoad::Loaded;
      break;
    }
  }
  // Runs even for a missing or broken file, so CurrentLanguage ends as a table code, or as "en"
  // when the table is empty.
  EnsureLanguage();
  return outcome;
}

bool SaveSettings(const std::string& path) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("root");
  root.append_child("Language").text().set(CurrentLanguage.c_str());
  for (const std::string& id : DismissedAlerts) root.append_child("GNA").text().set(id.c_str());
  root.append_child("StayLoggedIn").text().set(StayLoggedIn ? "true" : "false");
  std::ostringstream text;
  // Tab indentation and UTF-8; LoadSettings accepts the elements in any order.
  document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
  if (!ReplaceFileContents(path, text.str())) {
    Log("Could not write " + path + ".");
    return false;
  }
  return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
  std::u16string target;
  std::u16string temporary;
  if (!Utf8PathToUtf16(path, &target) || !Utf8PathToUtf16(path + ".tmp", &temporary)) return false;
  // No sharing: a second launcher saving at the same moment fails here instead of mixing its bytes in.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  size_t offset = 0;
  while (written && offset < bytes.size()) {
    // WriteFile takes a DWORD count, so the bytes go out in chunks of at most 1 << 30.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - offset, 1u << 30));
    DWORD done = 0;
    // A short write counts as a failure and ends the loop.
    written = WriteFile(file, bytes.data() + offset, chunk, &done, nullptr) && done == chunk;
    offset += done;
  }
  // The data reach the disk before the rename replaces the old file.
  written = written && FlushFileBuffers(file);
  // CloseHandle is evaluated first, so it runs even after a failed write.
  written = CloseHandle(file) && written;
  if (written && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  // On any failure the temporary file is removed; the target itself was never opened.
  DeleteFileW(temporary.c_str());
  return false;
}
