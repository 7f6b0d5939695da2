// The head of a request (request line and headers) as a cpp-httplib server reads it, bounded. The library keeps a
// header line whole before it checks its length, so that a line without end grows in memory for as long as it is
// sent, and it waits for each read on its own, so that a head sent a byte now and then holds its connection for ever.
//
//   HttpHeadStream head(stream, 64 << 10, std::chrono::steady_clock::now() + std::chrono::seconds(5));
//   process_request(head, ...);   // one request per stream
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// A connection's stream for one request. Until the blank line that ends the head has been read, reads fail (as on a
// closed connection) once `budget` bytes are read or the deadline has passed; the server then writes nothing more
// and drops the connection. The body and the answer pass unbounded: the server's own limits hold for them.
class HttpHeadStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  HttpHeadStream(httplib::Stream& inner, std::size_t budget, Clock::time_point deadline)
      : inner(inner), budget(budget), deadline(deadline) {}

  bool is_readable() const override { return inner.is_readable(); }
  bool is_writable() const override { return inner.is_writable(); }
  ssize_t read(char* buffer, size_t size) override {
    if (ended == headEnd.size()) return inner.read(buffer, size);
    // The library reads the head a byte at a time: nothing of the body is taken into the budget.
    if (budget == 0 || Clock::now() >= deadline) {
      cut = true;
      return -1;
    }
    const ssize_t count = inner.read(buffer, size < budget ? size : budget);
    for (ssize_t i = 0; i < count && ended < headEnd.size(); ++i) Follow(buffer[i]);
    if (count > 0) budget -= static_cast<std::size_t>(count);
    return count;
  }
  // A head cut off gets no answer: the library's 400 would invite the client to go on.
  ssize_t write(const char* data, size_t size) override { return cut ? -1 : inner.write(data, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { inner.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { inner.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return inner.socket(); }

  // Whether the head was read to its end. When it was not (cut off, or a request line that the library refused
  // before the headers), the connection is to be closed: the rest of the head would be read as the next request.
  bool HeadEnded() const { return ended == headEnd.size(); }

 private:
  // The head ends with a line that is only CRLF (the library skips lines that end in a bare LF): "\n\r\n".
  void Follow(char c) {
    if (c == headEnd[ended]) ++ended;
    else ended = c == '\n' ? 1 : 0;
  }

  static constexpr std::string_view headEnd = "\n\r\n";
  httplib::Stream& inner;
  std::size_t budget;
  const Clock::time_point deadline;
  std::size_t ended = 0;  // characters of headEnd just read
  bool cut = false;       // a read was refused
};
