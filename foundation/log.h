// The debug log: whole lines on standard output when "--debug" was given, nothing otherwise.
#pragma once

#include <atomic>
#include <string>

// Set once by the start-up when "--debug" is on the command line.
extern std::atomic<bool> DebugLogEnabled;

// Writes the line and a newline to standard output and flushes, under LogMutex so that lines of different threads
// never mix. Does nothing while DebugLogEnabled is false.
void Log(const std::string& line);
