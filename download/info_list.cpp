/*
 * Checks the entry names of file lists, parses lists from memory or disk under a size and nesting
 * limit, and splits file URLs into parts. LoadFileList only reads the bytes and passes them to
 * ParseFileList, which adds the depth check.
 */
#include "download/info_list.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/text.h"
#include "platform/kernel.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether no "folder" lies deeper than MaxFileListDepth below the list, walked without recursion.
bool DepthWithinLimit(pugi::xml_node files) {
  if (!files) return true;
  // Each pending folder carries its depth, the list itself being 0: with MaxFileListDepth at 64, a
  // 65th nested folder returns false.
  std::vector<std::pair<pugi::xml_node, int>> pending{{files, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element || std::string(child.name()) != "folder") continue;
      if (depth + 1 > MaxFileListDepth) return false;
      pending.emplace_back(child, depth + 1);
    }
  }
  return true;
}

}  // namespace

bool IsPlainEntryName(const std::string& name) {
  if (name.empty() || name == "." || IsSeparator(name[0])) return false;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return false;
  std::size_t start = 0;
  // The bound includes name.size(), so the part after a trailing separator is checked too:
  // "data/../x" fails on its middle part, while "..x" and "a..b" pass.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool ParseFileList(const void* data, std::size_t size, pugi::xml_document& document) {
  document.reset();
  if (!document.load_buffer(data, size)) return false;
  // A list that is too deep still stays parsed in document although false is returned. A document
  // without "files" passes, so callers check FileListElement.
  return DepthWithinLimit(FileListElement(document));
}

bool LoadFileList(const std::string& path, pugi::xml_document& document) {
  document.reset();
  std::u16string widePath;
  if (!Utf8PathToUtf16(path, &widePath)) return false;
  std::FILE* file = _wfopen(widePath.c_str(), u"rb");
  if (file == nullptr) return false;
  std::vector<char> bytes;
  char buffer[65536];
  bool ok = true;
  std::size_t got;
  // The limit is checked before each append, so exactly MaxFileListBytes is accepted.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (bytes.size() + got > MaxFileListBytes) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // fread returns 0 both at the end and on an error, so ferror keeps a read broken off midway from
  // parsing as a shorter list.
  if (std::ferror(file)) ok = false;
  std::fclose(file);
  return ok && ParseFileList(bytes.data(), bytes.size(), document);
}

pugi::xml_node FileListElement(const pugi::xml_document& document) { return document.child("files"); }

std::string FolderEntryName(pugi::xml_node folder) { return folder.first_attribute().value(); }

UrlParts_t SplitUrl(const std::string& url) {
  UrlParts_t parts;
  if (url.empty()) return parts;
  // q bounds every later search, so a '/' or ':' inside the query never becomes the path or port.
  const std::size_t q = std::min(url.find('?'), url.size());
  std::size_t hostStart = 0;
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd != std::string::npos) {
    parts.scheme = url.substr(0, schemeEnd);
    hostStart = schemeEnd + 3;
  }
  // An IPv6 literal's colons are not the port's.
  std::size_t searchFrom = hostStart;
  if (hostStart < url.size() && url[hostStart] == '[') {
    const std::size_t close = url.find(']', hostStart);
    if (close != std::string::npos && close < q) searchFrom = close + 1;
  }
  std::size_t pathStart = url.find('/', searchFrom);
  if (pathStart == std::string::npos || pathStart > q) pathStart = q;
  const std::size_t portColon = url.find(':', searchFrom);
  if (portColon != std::string::npos && portColon < pathStart) {
    parts.host = url.substr(hostStart, portColon - hostStart);
    parts.port = url.substr(portColon + 1, pathStart - portColon - 1);
  } else {
    parts.host = url.substr(hostStart, pathStart - hostStart);
  }
  if (pathStart < q) parts.path = url.substr(pathStart, q - pathStart);
  parts.query = url.substr(q);
  return parts;
}
