// The mirror file of the download host: which base URL the launcher fetches game and launcher files from.
//
//   <mirrors><mirror>https://download.vornak.example/</mirror></mirrors>
//
// The children of the top-level element are read in order; the first one named "mirror" decides, and only when its
// text is exactly one of the known base URLs.
#pragma once

#include <cstddef>
#include <string>

// A mirror file is a few lines; anything larger is not one and is not read.
inline constexpr std::size_t MirrorFileLimit = 64 * 1024;

// The base URL the mirror file chooses, or empty (not XML, larger than the limit, no mirror element, or a first mirror
// element that names none of the known base URLs). Empty known entries match nothing.
std::string ChooseMirror(const char* data, std::size_t size, const std::string (&known)[2]);
