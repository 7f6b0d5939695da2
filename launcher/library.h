// What the game library's parts share: the texts of a game row, the game folders and version files, the download
// jobs of a row, the formatting of results, shortcuts and the removal of listed files.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include "foundation/shared_pointer.h"
#include "interface/object.h"
#include "launcher/download_job.h"

struct Game_t;

// ---- Texts -------------------------------------------------------------------------------------------------------

// text with every mark replaced by value; what a replacement inserts is not searched again.
std::string ReplaceEvery(std::string text, const std::string& mark, const std::string& value);
// The translation of key with every "#game" replaced by title.
std::string TranslateWithTitle(const std::string& key, const std::string& title);
// The row's status line. Caller holds the three interface locks.
void SetRowStatus(Game_t& row, const std::string& text);
// Show or hide an object that may be missing.
void ShowIfThere(const SharedPointer<InterfaceObject>& object);
void HideIfThere(const SharedPointer<InterfaceObject>& object);

// Lower-case hexadecimal without leading zeros ("0" for 0).
std::string ToHexString(std::uint64_t value);
std::u16string ToHexWString(unsigned value);
// The "#Error" of a failed download job: the error in decimal, followed by " - " and the signature check's result
// as a 64-bit two's-complement number in hexadecimal when a check failed ("5 - ffffffff800b0109").
std::string DownloadErrorText(std::int32_t error, std::int64_t signatureResult);

// ---- Folders and version files -----------------------------------------------------------------------------------

// "Games/" + name + "/".
std::string GameFolder(const std::string& name);
// Every folder on the way to the game folder ("Games", then "Games/<name>"), failures ignored.
void CreateGameFolders(const std::string& name);
// Whether Games/<name>/version.dat opens (read access, no sharing).
bool IsGameInstalled(const std::string& name);
// The installed version: the first 4 bytes of Games/<name>/version.dat, big-endian. False when it is missing, held
// open elsewhere or shorter.
bool ReadInstalledVersion(const std::string& name, std::uint32_t* version);
// A version file fetched from the download server: exactly 4 bytes, big-endian. Anything else (missing, held open,
// shorter or longer, as an error page would be) is no version.
bool ReadFetchedVersionFile(const std::string& path, std::uint32_t* version);

// Whether one of the row's product ids is owned by the signed-in account. Caller holds the interface locks.
bool IsRowOwned(const Game_t& row);

// ---- Jobs --------------------------------------------------------------------------------------------------------

// A job of the row: its selectors, folder and base URL, the game callback, mode game.
DownloadJob_t GameJob(const Game_t& row, EDownloadKind kind, std::uint32_t version, bool runExecOfCurrentFiles);
// The launcher's own update to version: appended to Interface::downloadQueue. Caller holds the interface locks.
void QueueLauncherUpdate(std::uint32_t version);
// The version the launcher handed to Quillop, 4 bytes big-endian, written just before Quillop starts: the next start
// knows from it that it follows a self-update.
inline constexpr const char* SelfUpdateMarkerPath = "data/selfupdate.dat";
// Reads and removes the marker. False when there was none.
bool TakeSelfUpdateMarker(std::uint32_t* version);
// Tells the user that the launcher's update failed ("UpdateErrorUnknown" in a warning box) and goes on with the
// sign-in (Interface::Initialize1). Caller holds the interface locks.
void ReportFailedLauncherUpdate(std::int32_t error, std::int64_t signatureResult);

// ---- Shortcuts and uninstall -------------------------------------------------------------------------------------

// The start-menu folder of the launcher's shortcuts (the programs folder + "/Vornak"), made when missing; empty
// when there is none.
std::u16string ShortcutFolder(bool create);
// The shortcut file of a title: the title with path separators and control characters replaced, plus the shell's
// link extension; empty for a title that makes no file name.
std::u16string ShortcutFileName(const std::u16string& title);
// Makes the row's start-menu shortcut, which starts the launcher with --launch_game "<name>" --shortcut. True once
// the link was saved.
bool CreateGameShortcut(const std::u16string& name, const std::u16string& title, const std::u16string& exe);
// Deletes the shortcut of the title; true when it was deleted.
bool DeleteGameShortcut(const std::u16string& title);
// Deletes every file the list element names below prefix (which ends in '/'), recursing into its folders. Names
// that could leave the folder are skipped with everything below them; folders stay; failures are ignored.
void DeleteListedFiles(pugi::xml_node element, const std::string& prefix);

// ---- Hosts -------------------------------------------------------------------------------------------------------

// The content-delivery host's base URL (a fixed name; only a mirror file can choose it).
inline constexpr const char* ContentDeliveryBaseUrl = "https://cdn.vornak.example/";

// ---- Command lines -----------------------------------------------------------------------------------------------

// One argument of a Windows command line, quoted (when it needs it, or always) so that the C runtime's splitting
// gives it back unchanged.
std::u16string QuoteCommandLineArgument(const std::u16string& argument, bool always = false);
// The program word that starts a command line: quoted when it holds a blank. False for a name holding a double
// quote, which that word cannot carry.
bool QuoteProgramWord(const std::u16string& program, std::u16string* word);
