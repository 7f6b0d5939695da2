// The file lists (info.xml) of the download server, as far as they are read outside the Downloader: the rule for
// entry names, loading with the limits that keep a hostile list harmless, and the splitting of file URLs.
//
//   <files>
//     <file name="Gravelon.exe" size="123" hash="<128 lower-case hex digits>" exec="--install" execName="Setup"/>
//     <folder name="data">
//       <file name="en.pak" size="9" hash="..." selector="EN"/>
//     </folder>
//   </files>
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// A name of a list entry may only name something inside its folder: not empty, not "." or "..", not starting with
// a separator ('/' or '\') or a drive ("C:"), with no ".." component between separators. Entries with other names
// are skipped, with everything below them, by every walk of a list.
bool IsPlainEntryName(const std::string& name);

// Folders nested deeper than this make the whole list malformed (the walks recurse once per level).
inline constexpr int MaxFileListDepth = 64;
// A list file larger than this is refused unread.
inline constexpr std::uint64_t MaxFileListBytes = 64ull << 20;

// Parses a list held in memory: false for malformed XML or folders nested deeper than MaxFileListDepth.
bool ParseFileList(const void* data, std::size_t size, pugi::xml_document& document);
// Reads and parses the list file (UTF-8 path): false as above, and for a file that is missing, unreadable or
// larger than MaxFileListBytes.
bool LoadFileList(const std::string& path, pugi::xml_document& document);
// The list: the first top-level element named "files"; a null node when there is none (a document that is no
// list: the engine refuses it like a malformed one).
pugi::xml_node FileListElement(const pugi::xml_document& document);

// The name of a "folder" entry: the value of its first attribute (lists put "name" first).
std::string FolderEntryName(pugi::xml_node folder);

struct UrlParts_t {
  std::string query;   // from '?' (included) to the end
  std::string path;    // from the first '/' after the host up to the query
  std::string scheme;  // before "://"
  std::string host;    // an IPv6 literal keeps its brackets
  std::string port;    // after the host's ':', empty when none
};

// Splits a URL without checking it; an empty URL gives five empty parts.
UrlParts_t SplitUrl(const std::string& url);
