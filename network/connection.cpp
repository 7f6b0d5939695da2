/*
 * NetworkConnection owns one TCP socket, served by a sender thread and a receiver thread. Send
 * queues packets under the request table's mutex and, for a packet whose request id expects an
 * answer, registers a NetworkPacketInfo_t record in that table. The sender thread pops, builds and
 * writes the packets. The receiver reads a header and its payload and appends a reply to the
 * matching record, signalling that record's event so that callers can use WaitForAnswer and
 * PopAnswer. Both directions use a non-blocking socket under ioMutex, polling when it would block,
 * and EndState lets the state leave Open only once.
 */
#include "network/connection.h"

#include <new>
#include <system_error>

#include "foundation/locks.h"
#include "foundation/log.h"
#include "network/packets.h"
#include "platform/kernel.h"
#include "platform/winsock.h"

// The event is manual-reset and starts unsignalled. It stays signalled while answers are queued;
// PopAnswer resets it when the queue empties.
NetworkPacketInfo_t::NetworkPacketInfo_t(std::int32_t requestId, const WeakPointer<NetworkConnection>& connection,
                                         const SharedPointer<NetworkRequestTable_t>& table)
    : requestId(requestId),
      event(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      connection(connection),
      table(table) {}

NetworkPacketInfo_t::~NetworkPacketInfo_t() {
  // The record holds the table through a shared pointer, so its destructor can still reach the
  // table after the connection is gone.
  if (table) {
    LOCK lock(&table->queueMutex);
    auto entry = table->pending.find(requestId);
    // A later request of the same id (after the ids wrapped) owns the entry now.
    if (entry != table->pending.end() && entry->second.record == this) table->pending.erase(entry);
  }
  connection.Reset();
  {
    LOCK lock(&ReplyQueueMutex);
    // The receiver pushes answers under ReplyQueueMutex, so they are cleared under the same mutex.
    answers.clear();
  }
  if (event != nullptr) CloseHandle(event);
}

bool NetworkPacketInfo_t::WaitForAnswer(std::uint32_t milliseconds) {
  // Returns false when there is no event or when the wait times out.
  return event != nullptr && WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

SharedPointer<NetworkPacket> NetworkPacketInfo_t::PopAnswer() {
  LOCK lock(&ReplyQueueMutex);
  if (answers.empty()) return SharedPointer<NetworkPacket>();
  SharedPointer<NetworkPacket> answer = std::move(answers.front());
  answers.pop_front();
  if (answers.empty() && event != nullptr) ResetEvent(event);
  return answer;
}

// queueMutex refers to the table's own mutex, so records and the connection lock the same one.
// sendEvent is auto-reset: each SetEvent wakes a single wait.
NetworkConnection::NetworkConnection()
    : requests(new NetworkRequestTable_t),
      queueMutex(requests->queueMutex),
      sendEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

NetworkConnection::NetworkConnection(const ADDRINFOA* addresses) : NetworkConnection() {
  bool connected = false;
  // Addresses are tried in list order until one connects; entries without ai_addr are skipped.
  for (const addrinfo* address = addresses; address != nullptr && !connected; address = address->ai_next) {
    if (address->ai_addr == nullptr) continue;
    connected = ConnectSocket(address->ai_addr, static_cast<int>(address->ai_addrlen));
  }
  if (connected) {
    StartThreads();
  } else {
    // When no address connects, no threads are started.
    state.store(ConnectionState::ConnectFailed, std::memory_order_release);
  }
}

NetworkConnection::~NetworkConnection() {
  Close();
  // Only a thread that released the last reference to its own connection is left; it must not be joined by itself.
  if (sender.joinable()) sender.detach();
  if (receiver.joinable()) receiver.detach();
  {
    LOCK lock(&queueMutex);
    requests->sendQueue.clear();
    // These entries are cleared under queueMutex because record destructors take that lock too.
    requests->pending.clear();
  }
  if (sendEvent != nullptr) CloseHandle(sendEvent);
}

bool NetworkConnection::ConnectSocket(const SOCKADDR* address, int length) {
  // The state from any earlier connect is reset, and the state is set to Open before the socket
  // exists; each failure below replaces Open with ConnectFailed.
  extra = -1;
  nextRequestId.store(0, std::memory_order_relaxed);
  stop.store(0, std::memory_order_release);
  state.store(ConnectionState::Open, std::memory_order_release);
  socket = ::socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    state.store(ConnectionState::ConnectFailed, std::memory_order_release);
    return false;
  }
  if (::connect(socket, address, length) == SOCKET_ERROR) {
    state.store(ConnectionState::ConnectFailed, std::memory_order_release);
    closesocket(socket);
    socket = INVALID_SOCKET;
    return false;
  }
  u_long nonBlocking = 1;
  // connect above blocks until it finishes. From here on, send and recv return WSAEWOULDBLOCK
  // instead of waiting.
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  return true;
}

void NetworkConnection::StartThreads() {
  startGate.store(1, std::memory_order_release);
  try {
    sender = std::thread(&NetworkConnection::SenderThread, this);
    receiver = std::thread(&NetworkConnection::ReceiverThread, this);
  } catch (const std::system_error&) {
    // Without both threads the connection cannot work; the one that started sees the state and ends.
    EndState(ConnectionState::Failed);
  }
}

void NetworkConnection::EndState(ConnectionState ending) {
  ConnectionState expected = ConnectionState::Open;
  // Only the first ending after Open takes effect. For example, ClosedByPeer followed by Failed
  // leaves ClosedByPeer.
  state.compare_exchange_strong(expected, ending, std::memory_order_acq_rel);
}

void NetworkConnection::FailProtocol() {
  EndState(ConnectionState::Failed);
  LOCK lock(&ioMutex);
  // Shutting the socket down under ioMutex also ends the other thread's poll on it.
  if (socket != INVALID_SOCKET) shutdown(socket, SD_BOTH);
}

void NetworkConnection::Close() {
  stop.store(1, std::memory_order_release);
  startGate.store(0, std::memory_order_release);  // so that threads still at the gate see the stop
  {
    LOCK lock(&ioMutex);
    if (socket != INVALID_SOCKET) shutdown(socket, SD_BOTH);  // also ends a wait for the socket at once
  }
  if (sendEvent != nullptr) SetEvent(sendEvent);  // the idle sender sees the stop now
  const std::thread::id self = std::this_thread::get_id();
  // A thread never joins itself: std::thread::join on the calling thread throws.
  if (sender.joinable() && sender.get_id() != self) sender.join();
  if (receiver.joinable() && receiver.get_id() != self) receiver.join();
  // The socket handle is closed only after both threads are joined.
  LOCK lock(&ioMutex);
  if (socket != INVALID_SOCKET) {
    closesocket(socket);
    socket = INVALID_SOCKET;
  }
}

void NetworkConnection::Send(const SharedPointer<NetworkPacket>& packet,
                             SharedPointer<NetworkPacketInfo_t>* answerOut) {
  if (!packet) return;
  {
    LOCK lock(&queueMutex);
    SharedPointer<NetworkConnection> target = packet->connection.Lock();
    // A request id of -1 expects no answer. Records are made only for packets whose connection is
    // this one.
    if (packet->header.requestId != -1 && target.Get() == this) {
      const std::int32_t id = packet->header.requestId;
      if (answerOut != nullptr) {
        SharedPointer<NetworkPacketInfo_t> record(new NetworkPacketInfo_t(id, target, requests));
        // The raw pointer lets a record's destructor check that the entry is its own. The weak
        // pointer gives the receiver a strong reference only while the caller still holds the
        // record.
        requests->pending[id] = {record.Get(), WeakPointer<NetworkPacketInfo_t>(record)};
        *answerOut = std::move(record);
      } else {
        // Without answerOut, any older record under this id is dropped from the table, so a reply
        // to this id is not delivered to it.
        requests->pending.erase(id);
      }
    }
    requests->sendQueue.push_back(packet);
  }
  // Wakes the sender thread.
  SetEvent(sendEvent);
}

SharedPointer<NetworkPacket> NetworkConnection::PopSendQueue() {
  LOCK lock(&queueMutex);
  if (requests->sendQueue.empty()) return SharedPointer<NetworkPacket>();
  SharedPointer<NetworkPacket> packet = std::move(requests->sendQueue.front());
  requests->sendQueue.pop_front();
  return packet;
}

std::int32_t NetworkConnection::TakeRequestId() {
  std::int32_t current = nextRequestId.load(std::memory_order_relaxed);
  for (;;) {
    // The value -1 is never handed out because it means "no request". A counter at -1 returns 0
    // and stores 1; a counter at 2,147,483,647 returns that value and stores -2,147,483,648.
    const std::int32_t id = current == -1 ? 0 : current;
    // Unsigned arithmetic: 2,147,483,647 goes on to the negative numbers, as the counter wraps.
    const std::int32_t next = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) + 1u);
    // On failure, compare_exchange_weak reloads current and the loop tries again.
    if (nextRequestId.compare_exchange_weak(current, next, std::memory_order_relaxed)) return id;
  }
}

NetworkPacketCreateInfo_t NetworkConnection::RequestCreateInfo(const SharedPointer<NetworkConnection>& connection) {
  NetworkPacketCreateInfo_t info;
  // A null connection gives the default info.
  if (!connection) return info;
  info.connection = connection;
  info.requestId = connection->TakeRequestId();
  info.extra = connection->GetExtra();
  return info;
}

int NetworkConnection::SendRaw(const std::uint8_t* bytes, int count) {
  const int result = ::send(socket, reinterpret_cast<const char*>(bytes), count, 0);
  if (result >= 0) return result;
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    // wouldBlock records the blocked direction for Transfer, which clears it.
    wouldBlock = WouldBlockWrite;
  } else {
    EndState(ConnectionState::Failed);
  }
  return result;
}

int NetworkConnection::ReceiveRaw(std::uint8_t* buffer, int count) {
  const int result = ::recv(socket, reinterpret_cast<char*>(buffer), count, 0);
  // recv returning 0 means the peer closed the connection.
  if (result == 0) EndState(ConnectionState::ClosedByPeer);
  if (result >= 0) return result;
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    wouldBlock = WouldBlockRead;
  } else {
    EndState(ConnectionState::Failed);
  }
  return result;
}

bool NetworkConnection::Transfer(bool send, std::uint8_t* buffer, std::uint64_t count) {
  std::uint64_t moved = 0;
  while (moved < count) {
    // Each socket call moves at most TransferChunkSize bytes, which keeps the value within int.
    const int chunk = static_cast<int>(std::min<std::uint64_t>(count - moved, TransferChunkSize));
    // ioMutex is held only around the single socket call.
    ioMutex.Lock(INFINITE);
    int result = -1;
    if (GetState() == ConnectionState::Open) {
      result = send ? SendRaw(buffer + moved, chunk) : ReceiveRaw(buffer + moved, chunk);
    }
    if (result < 0) {
      const std::uint8_t blocked = wouldBlock;
      wouldBlock = 0;
      ioMutex.Unlock();
      // blocked is 0 for a real error, which has already ended the state; only a would-block is
      // waited out.
      if (blocked == 0 || IsStopping() || GetState() != ConnectionState::Open) return false;
      // Outside the lock: the other direction keeps using the shared session meanwhile.
      WaitForSocket(blocked == WouldBlockRead || (blocked != WouldBlockWrite && !send));
      if (IsStopping()) return false;
      continue;
    }
    ioMutex.Unlock();
    // For a receive, a result of 0 ends the transfer. For a send, a result of 0 is retried after 1
    // ms.
    if (result == 0) {
      if (!send) return false;  // the peer closed
      // Nothing taken for a non-empty chunk: try again a moment later rather than spin.
      if (IsStopping()) return false;
      Sleep(1);
      continue;
    }
    moved += static_cast<std::uint64_t>(result);
  }
  return true;
}

void NetworkConnection::WaitForSocket(bool readable) {
  // Close() shuts the socket down before it joins the threads and closes the socket only after, so the handle
  // stays valid here. A connection without a socket of its own supplies its bytes itself: it is only paced.
  WSAPOLLFD entry{};
  entry.fd = socket;
  entry.events = readable ? POLLRDNORM : POLLWRNORM;
  // Falls back to a 1-ms sleep when there is no socket or the poll fails; otherwise it waits up to
  // IdleWaitMs.
  if (socket == INVALID_SOCKET || WSAPoll(&entry, 1, IdleWaitMs) < 0) Sleep(1);
}

bool NetworkConnection::IsStopping() const { return stop.load(std::memory_order_acquire) != 0; }

bool NetworkConnection::DrainPayload(std::uint64_t length) {
  // A payload that is skipped is read through this 4096-byte buffer one piece at a time.
  std::uint8_t scratch[4096];
  while (length > 0) {
    const std::uint64_t part = std::min<std::uint64_t>(length, sizeof scratch);
    if (!Transfer(false, scratch, part)) return false;
    length -= part;
  }
  return true;
}

bool NetworkConnection::ReceivePacket() {
  std::uint8_t headerBytes[MaxHeaderSize];
  // The first byte's flag gives the header size; the remaining header bytes are read next.
  if (!Transfer(false, headerBytes, 1)) return false;
  const std::size_t headerSize = HeaderSizeFromFlag(headerBytes[0]);
  if (!Transfer(false, headerBytes + 1, headerSize - 1)) return false;
  NetworkPacketHeader_t header;
  header.Read({headerBytes, headerSize});

  // The announced length is checked before anything is allocated for it.
  if (header.length > MaxReceivedPayloadLength) {
    Log("Login server announced a payload of " + std::to_string(header.length) + " bytes; connection closed.");
    FailProtocol();
    return false;
  }

  SharedPointer<NetworkPacket> packet = CreateReceivedPacket(header);
  if (!packet) return DrainPayload(header.length);  // unknown type: keep the stream in step

  try {
    // If the allocation fails, the connection fails as well, since the unread payload would break
    // the stream.
    packet->AllocateBuffer(header.length);
  } catch (const std::bad_alloc&) {
    FailProtocol();
    return false;
  }
  if (!Transfer(false, packet->buffer.get(), header.length)) return false;
  packet->Read();
  packet->OnReceived();

  // replyTo -1 means the packet answers no request.
  if (header.replyTo != -1) {
    // Declared before the lock: a record whose last owner is this reference leaves the table after the lock is
    // released (its destructor takes the lock itself).
    SharedPointer<NetworkPacketInfo_t> record;
    LOCK lock(&queueMutex);
    auto entry = requests->pending.find(header.replyTo);
    // If the caller has dropped its record, the weak lock fails and the reply is discarded.
    if (entry != requests->pending.end()) record = entry->second.weak.Lock();
    if (record) {
      LOCK replyLock(&ReplyQueueMutex);
      record->answers.push_back(packet);
      SetEvent(record->event);
    }
  }
  return true;
}

void NetworkConnection::WaitAtStartGate() {
  while (startGate.load(std::memory_order_acquire) != 0) Sleep(1);
}

void NetworkConnection::SenderThread() {
  WaitAtStartGate();
  while (!IsStopping() && GetState() == ConnectionState::Open) {
    while (!IsStopping() && GetState() == ConnectionState::Open) {
      SharedPointer<NetworkPacket> packet = PopSendQueue();
      if (!packet) break;
      try {
        // A packet that already has a buffer is sent as it is, without being built again.
        if (!packet->buffer) packet->Build();
      } catch (const std::bad_alloc&) {
        continue;  // a packet too large to build is dropped; its request times out
      }
      // The result of Transfer is not checked here; a failure ends the state, and the loop
      // condition sees it.
      Transfer(true, packet->buffer.get(), packet->bufferLength);
    }
    // The timeout lets the loop see a stop even when no signal arrives.
    WaitForSingleObject(sendEvent, IdleWaitMs);  // Send and Close signal it
  }
}

void NetworkConnection::ReceiverThread() {
  WaitAtStartGate();
  while (!IsStopping() && GetState() == ConnectionState::Open) ReceivePacket();
}
