// One file body as a worker receives it: written to the worker's incoming file, never past the size the list
// gives, and watched for its rate (download/transfer_limits.h). Whatever ends a body early fails that try.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "download/transfer_limits.h"
#include "foundation/file.h"

class BodyReceiver {
 public:
  enum class Failure { None, Write, PastListedSize, WrongLength, TooSlow };

  explicit BodyReceiver(std::uint64_t listedSize) : listedSize(listedSize) {}

  // Creates (replacing) the incoming file for a body that is about to arrive. False when it cannot be made.
  bool Open(const std::string& path);
  // Writes the next piece. False ends the transfer: the body would grow past its listed size, the write failed,
  // the transfer is too slow, or the launcher is quitting.
  bool Receive(const char* data, std::size_t length);
  // For a transfer that ran to its end: closes the file (creating it for an empty body) and answers whether the
  // body is whole, that is written and exactly of the listed size.
  bool Complete(const std::string& path);

  std::uint64_t Length() const { return length; }
  Failure GetFailure() const { return failure; }
  bool WriteFailed() const { return failure == Failure::Write; }
  // A debug line for a body that did not arrive whole: why, and how much of it came against the listed size.
  void LogFailure(const std::string& stagedPath) const;

 private:
  File_t file;
  std::uint64_t listedSize;
  std::uint64_t length = 0;
  Failure failure = Failure::None;
  TransferRateGuard rate;
};
