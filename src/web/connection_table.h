// The open connections of the server, so that their number stays bounded:
// a new connection past the cap ends an older one that is doing nothing
// for anyone (waiting for a request first, then one still sending its
// request head), never one whose request is being answered.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace kelvora::web {

// Connections a single user's browser could want, far more than it opens.
inline constexpr std::size_t kMostConnections = 256;

// The cap for a process that may hold `descriptorLimit` open descriptors:
// half of them at most, the rest left to the repository's files.
std::size_t connectionCapFor(std::uint64_t descriptorLimit);

enum class ConnectionState : unsigned char {
  Idle,     // waiting for the first byte of a request
  Reading,  // part of a request head has come
  Busy,     // the request is being answered
};

class ConnectionTable {
 public:
  using Id = std::uint64_t;

  // `endConnection` is called, under the table's lock, with the socket of
  // a connection to end; its own thread then sees the end and leaves.
  ConnectionTable(std::size_t cap, std::function<void(int socket)> endConnection)
      : cap_(cap), endConnection_(std::move(endConnection)) {}

  // Registers the new connection on `socket` as idle. Past the cap it ends
  // the oldest idle connection, else the oldest reading one; absent when
  // all others are busy, and the caller closes the new one unserved.
  std::optional<Id> open(int socket);
  // An ended connection stays ended, whatever its thread sets meanwhile.
  void set(Id id, ConnectionState state);
  // The connection leaves; its socket may be closed afterwards, never before.
  void close(Id id);
  // Ends every connection, then waits until each has left (once nothing
  // opens new ones): their threads use the server that owns this table.
  void endAllAndWait();

  // Connections not yet ended.
  std::size_t live() const;

 private:
  struct Entry {
    int socket;
    ConnectionState state;
    bool ended;
  };
  std::optional<Id> oldestIn(ConnectionState state, Id except) const;

  const std::size_t cap_;
  const std::function<void(int)> endConnection_;
  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::map<Id, Entry> entries_;  // by age: ids grow
  Id next_ = 0;
  std::size_t live_ = 0;
};

}  // namespace kelvora::web
