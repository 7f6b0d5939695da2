/*
 * Writes one download body into its incoming file and checks it against its listed size. Receive
 * may be called repeatedly to write pieces, and it checks the transfer rate after each one.
 * Complete judges the finished body, and LogFailure reports a body that did not arrive whole.
 */
#include "download/body_receiver.h"

#include "foundation/log.h"
#include "platform/kernel.h"

bool BodyReceiver::Open(const std::string& path) {
  if (file.Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL) == 0) return true;
  failure = Failure::Write;
  return false;
}

bool BodyReceiver::Receive(const char* data, std::size_t size) {
  // Compared without adding first: a piece cannot make the sum wrap round.
  if (size > listedSize - length) {
    failure = Failure::PastListedSize;
    return false;
  }
  while (size > 0) {
    // Pieces are capped at 2^30 bytes so that each count fits the 32-bit size Write takes.
    const std::uint32_t piece = size > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(size);
    std::uint32_t written = 0;
    if (file.Write(data, piece, &written) != 0 || written != piece) {
      failure = Failure::Write;
      return false;
    }
    data += piece;
    size -= piece;
    length += piece;
  }
  if (!rate.Allows(length)) {
    // A refusal that is not a stall leaves failure at None.
    if (rate.Stalled()) failure = Failure::TooSlow;
    return false;
  }
  return true;
}

bool BodyReceiver::Complete(const std::string& path) {
  if (failure != Failure::None) return false;
  // An empty body never reaches Receive, so its file is created here.
  if (!file.IsOpen() && !Open(path)) return false;
  file.Close();
  if (length != listedSize) {
    failure = Failure::WrongLength;
    return false;
  }
  return true;
}

void BodyReceiver::LogFailure(const std::string& stagedPath) const {
  const std::string sizes = " (" + std::to_string(length) + " of " + std::to_string(listedSize) + " bytes): ";
  switch (failure) {
    case Failure::Write:
      Log("A download could not be written: " + stagedPath);
      return;
    case Failure::PastListedSize:
      Log("A download ran past its listed size (more than " + std::to_string(listedSize) + " bytes): " + stagedPath);
      return;
    case Failure::None:  // the connection broke off
    case Failure::WrongLength:
      Log("A download ended short of its listed size" + sizes + stagedPath);
      return;
    case Failure::TooSlow:
      Log("A download was too slow and was given up" + sizes + stagedPath);
      return;
  }
}
