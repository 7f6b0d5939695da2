// One TCP connection to the login server: a sender and a receiver thread, the send queue, and the requests that
// wait for their answers (matched by the answer's reply-to id).
//
// Threads start behind a closed start gate as soon as a socket connects and run their loops only once the gate
// opens (SSLConnection opens it after the TLS set-up). Both end as soon as the state is not Open or the stop flag
// is set. Hold connections in SharedPointer: requests and packets refer to them through WeakPointer. A subclass
// that overrides SendRaw or ReceiveRaw calls Close() in its own destructor, so that the threads have stopped before
// its part of the object goes. Releasing the last reference joins the receiver, whose packet handlers take the
// interface locks: never release it while holding them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <unordered_map>

#include "foundation/mutex.h"
#include "foundation/shared_pointer.h"
#include "network/packet.h"
#include "platform/types.h"
#include "platform/winsock/types.h"

enum class ConnectionState : std::int32_t {
  Open = 0,
  ConnectFailed = 1,  // socket, TCP connect or TLS set-up failed
  ClosedByPeer = 2,   // recv returned 0, or TLS reported a clean close
  Failed = 3,         // any other socket or TLS error, or a peer that broke the protocol
};

// The largest payload a received header may announce. Nothing the server sends comes near it; a header beyond it
// fails the connection instead of making the receiver allocate what the peer asks for.
inline constexpr std::uint64_t MaxReceivedPayloadLength = 1u << 20;
// The most one send or receive call moves.
inline constexpr int TransferChunkSize = 32768;
// The longest a blocked transfer or the idle sender waits before it looks at the stop flag and the state again.
// Close wakes both at once (it shuts the socket down and signals the sender); the bound only covers an ending that
// comes from elsewhere, and a TLS call that needs the other direction than the one waited for.
inline constexpr int IdleWaitMs = 50;

class NetworkConnection;
struct NetworkRequestTable_t;

// A sent request waiting for its answer. The pending-request table refers to it weakly; its destructor takes its
// id out of that table, so answers that come later are dropped.
struct NetworkPacketInfo_t {
  NetworkPacketInfo_t(std::int32_t requestId, const WeakPointer<NetworkConnection>& connection,
                      const SharedPointer<NetworkRequestTable_t>& table);
  ~NetworkPacketInfo_t();
  NetworkPacketInfo_t(const NetworkPacketInfo_t&) = delete;
  NetworkPacketInfo_t& operator=(const NetworkPacketInfo_t&) = delete;

  // Waits on the event: true when an answer came within the time (WAIT_OBJECT_0).
  bool WaitForAnswer(std::uint32_t milliseconds);
  // Takes the first answer under ReplyQueueMutex and resets the event when none is left; empty when there is none.
  SharedPointer<NetworkPacket> PopAnswer();

  std::int32_t requestId;
  HANDLE event;  // manual reset; set each time an answer is queued
  std::deque<SharedPointer<NetworkPacket>> answers;  // guarded by ReplyQueueMutex
  WeakPointer<NetworkConnection> connection;

 private:
  // Shared with the connection, so that the record can leave the table without keeping the connection alive (a
  // receiver thread that dropped the last reference to its own connection would have to join itself).
  SharedPointer<NetworkRequestTable_t> table;
};

// The send queue and the pending-request map, under their lock (the connection's queueMutex).
struct NetworkRequestTable_t {
  struct Pending {
    NetworkPacketInfo_t* record;  // identity only: which record the entry belongs to
    WeakPointer<NetworkPacketInfo_t> weak;
  };
  MUTEX queueMutex;
  std::unordered_map<std::int32_t, Pending> pending;
  std::deque<SharedPointer<NetworkPacket>> sendQueue;
};

class NetworkConnection {
 public:
  // Tries each address in list order until one connects; then starts the threads (behind the closed gate). When
  // none connects the state is ConnectFailed and no thread runs. A null list connects nothing.
  explicit NetworkConnection(const ADDRINFOA* addresses);
  virtual ~NetworkConnection();
  NetworkConnection(const NetworkConnection&) = delete;
  NetworkConnection& operator=(const NetworkConnection&) = delete;

  // State Open, request ids from 0, then a blocking connect; on success the socket becomes non-blocking. A failure
  // sets ConnectFailed, closes the socket and returns false.
  bool ConnectSocket(const SOCKADDR* address, int length);
  void StartThreads();

  // Queues the packet (empty: nothing happens). When it carries a request id and was made for this very
  // connection: with answerOut, a new record waits for its answer and goes to *answerOut; without, an earlier
  // record of that id stops receiving answers. Otherwise it is queued without a record and *answerOut stays empty.
  void Send(const SharedPointer<NetworkPacket>& packet, SharedPointer<NetworkPacketInfo_t>* answerOut);
  // Stops both threads and closes the socket. Safe to call more than once; never joins the calling thread.
  void Close();

  // One send() / recv(): the count (recv 0 also sets ClosedByPeer), or a negative result with the would-block
  // flag set (nothing to do yet: WouldBlockRead or WouldBlockWrite when the call knows which way the socket must
  // become ready, any other non-zero value for the call's own direction) or the state set to Failed.
  virtual int SendRaw(const std::uint8_t* bytes, int count);
  virtual int ReceiveRaw(std::uint8_t* buffer, int count);

  // Moves exactly count bytes, at most TransferChunkSize per call; while the socket would block it waits until the
  // socket is ready (at most IdleWaitMs at a time). False when the connection stopped, failed or (receiving) was
  // closed by the peer.
  bool Transfer(bool send, std::uint8_t* buffer, std::uint64_t count);
  // One round of the receiver: header, payload, Read, OnReceived, then the answer to its waiting request. False
  // when a transfer failed or the peer broke the protocol (the connection has then failed).
  bool ReceivePacket();

  // The next request id: the counter's value, 0 in place of -1; ids wrap through the negative numbers back to 0.
  // Safe from any number of threads.
  std::int32_t TakeRequestId();
  // Create info for a packet that wants an answer on this connection (the connection and the next request id).
  static NetworkPacketCreateInfo_t RequestCreateInfo(const SharedPointer<NetworkConnection>& connection);

  ConnectionState GetState() const { return state.load(std::memory_order_acquire); }
  std::int64_t GetExtra() const { return extra; }

  // The next-request-id counter; set to 0 when the socket connects.
  std::atomic<std::int32_t> nextRequestId{0};

 protected:
  // An Open connection with no socket and no threads: for subclasses that supply the bytes themselves.
  NetworkConnection();

  // Moves the state from Open to the given one (the first ending wins; an ended connection stays ended).
  void EndState(ConnectionState ending);
  // Ends the connection after the peer broke the protocol: Failed, and the socket shut down so the peer sees it.
  void FailProtocol();
  void OpenStartGate() { startGate.store(0, std::memory_order_release); }

  std::int64_t extra = -1;
  SOCKET socket = InvalidSocketValue;
  std::atomic<ConnectionState> state{ConnectionState::Open};
  static constexpr std::uint8_t WouldBlockRead = 2;
  static constexpr std::uint8_t WouldBlockWrite = 3;
  std::uint8_t wouldBlock = 0;  // only under ioMutex
  std::thread sender;
  std::thread receiver;
  SharedPointer<NetworkRequestTable_t> requests;
  MUTEX& queueMutex;  // the table's lock: the send queue and the pending-request map
  std::atomic<std::uint8_t> stop{0};
  std::atomic<std::uint8_t> startGate{1};  // 1 = closed
  HANDLE sendEvent = nullptr;               // auto reset
  MUTEX ioMutex;  // around every SendRaw and ReceiveRaw: sender and receiver share one TLS session

 private:
  void SenderThread();
  void ReceiverThread();
  void WaitAtStartGate();
  void WaitForSocket(bool readable);
  bool IsStopping() const;
  SharedPointer<NetworkPacket> PopSendQueue();
  bool DrainPayload(std::uint64_t length);
};
