/*
 * Tracks each connection from open() to close() under one mutex, with live_ counting the entries
 * not yet marked ended. Ending a connection only marks its entry and calls endConnection_; the
 * entry stays until close() erases it, and that is what endAllAndWait() waits for.
 */
#include "web/connection_table.h"

#include <algorithm>

namespace kelvora::web {

std::size_t connectionCapFor(std::uint64_t descriptorLimit) {
  // A limit of 1024 gives 256, 100 gives 50, and 0 or 1 still gives 1.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(descriptorLimit / 2, 1, kMostConnections));
}

std::optional<ConnectionTable::Id> ConnectionTable::oldestIn(ConnectionState state, Id except) const {
  for (const auto& [id, entry] : entries_)
    if (id != except && !entry.ended && entry.state == state) return id;
  return std::nullopt;
}

std::optional<ConnectionTable::Id> ConnectionTable::open(int socket) {
  std::lock_guard lock(mutex_);
  Id id = next_++;
  entries_.emplace(id, Entry{socket, ConnectionState::Idle, false});
  ++live_;
  while (live_ > cap_) {
    // The newcomer is left out of the search, so it is never its own victim.
    std::optional<Id> victim = oldestIn(ConnectionState::Idle, id);
    if (!victim) victim = oldestIn(ConnectionState::Reading, id);
    if (!victim) {
      entries_.erase(id);
      --live_;
      return std::nullopt;
    }
    Entry& entry = entries_.at(*victim);
    entry.ended = true;
    --live_;
    endConnection_(entry.socket);
  }
  return id;
}

void ConnectionTable::set(Id id, ConnectionState state) {
  std::lock_guard lock(mutex_);
  entries_.at(id).state = state;
}

void ConnectionTable::close(Id id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  // An ended entry left live_ when it was marked; counting it again would make the unsigned count
  // wrong.
  if (!found->second.ended) --live_;
  entries_.erase(found);
  if (entries_.empty()) emptied_.notify_all();
}

void ConnectionTable::endAllAndWait() {
  std::unique_lock lock(mutex_);
  for (auto& [id, entry] : entries_) {
    if (entry.ended) continue;
    entry.ended = true;
    --live_;
    endConnection_(entry.socket);
  }
  emptied_.wait(lock, [this] { return entries_.empty(); });
}

std::size_t ConnectionTable::live() const {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace kelvora::web
