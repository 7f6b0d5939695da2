// Quillop: finishes a self-update of the launcher. It moves the staged tree Downloads/Launcher/<version>/ over its
// working folder and starts Launcher.exe again. It shows nothing and logs nothing.
#pragma once

#include <cstdint>
#include <string>

struct QuillopArguments_t {
  std::uint32_t version = 0;  // the staged launcher version, names the staging folder
  std::uint32_t appId = 0;    // handed back to the launcher unchanged
};

// Reads "--version" and "--appid" (each takes the next argument as a decimal number, the last occurrence wins);
// every other word is ignored. argv[0] is the program's own name.
QuillopArguments_t ParseQuillopArguments(int argc, char** argv);

// The number as the C runtime's 32-bit strtoul reads it (base 10): leading white space, an optional sign, the
// leading digits; 0 when there are none, 4294967295 when the magnitude does not fit, a '-' negates modulo 2^32.
std::uint32_t ParseDecimal(const char* text);

// Moves every file of source (ends with '\') to the same relative place below target (ends with '/'), creating the
// folders on the way and replacing existing files. Staging folders stay, emptied. Returns the number of files that
// could not be moved; a folder that cannot be listed counts none.
int MoveTree(const std::u16string& source, const std::u16string& target);

// Up to three MoveTree passes 500 ms apart, stopping at the first pass without failure. Returns the failures of the
// last pass run.
int MoveStagedTree(const std::u16string& source, const std::u16string& target);

// Starts Launcher.exe (named relative to the current directory) with "--appid <appId>" and cwd as its current
// directory (the inherited one when cwd is empty), and closes its handles at once. True when it started.
bool StartLauncher(const std::u16string& cwd, std::uint32_t appId);

// The whole program: arguments, moves, launcher start. Always returns 0.
int QuillopMain(int argc, char** argv);
