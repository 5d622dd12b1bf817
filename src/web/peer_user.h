// Who is at the other end of an accepted loopback connection: any user of
// the machine can connect to 127.0.0.1, and only the server's own user may
// be served. The kernel knows the user owning the peer's socket; it is
// asked through sock_diag netlink (one exact lookup of the connection's
// four addresses), else read from /proc/net/tcp. Root can pass the check:
// it may act as any user, this one included.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace kelvora::web {

// The two ends of a TCP connection over IPv4, as the accepting side sees them.
struct ConnectionEnds {
  sockaddr_in local{};
  sockaddr_in peer{};
};

enum class LookupResult : unsigned char {
  Found,        // `uid` owns the peer's socket
  NoOwner,      // no socket of a live process is at the other end (it closed)
  Unavailable,  // this way of asking does not work here
};

struct PeerLookup {
  LookupResult result = LookupResult::Unavailable;
  uid_t uid = 0;
};

// The owner of the socket at `ends.peer` in the text of /proc/net/tcp:
// NoOwner when no line names the connection, or the line's socket belongs
// to no process any more (a closed one keeps its line with inode 0).
PeerLookup peerInProcTable(std::string_view table, const ConnectionEnds& ends);

enum class PeerVerdict : unsigned char {
  Owner,    // the server's own user: serve it
  Other,    // another user, or no one: close it unread
  Unknown,  // the lookup is impossible here: the token alone decides
};

// The check at accept, for one accepting thread: it keeps one netlink
// socket open between lookups. Not to be shared between threads.
class PeerCheck {
 public:
  explicit PeerCheck(uid_t owner);
  ~PeerCheck();
  PeerCheck(const PeerCheck&) = delete;
  PeerCheck& operator=(const PeerCheck&) = delete;

  // The verdict on the accepted connection `sock`; reads nothing from it.
  PeerVerdict check(int sock);
  // Why the last Unknown came, when it is the first Unknown of this check
  // (so that it is said once); empty otherwise.
  std::string takeFirstFailure();

  // The two lookups on their own, for tests: the kernel's answer, then the table's.
  PeerLookup askKernel(const ConnectionEnds& ends);
  static PeerLookup readProcTable(const ConnectionEnds& ends);

 private:
  const uid_t owner_;
  int netlink_ = -1;
  bool kernelFails_ = false;  // sock_diag refused once: the table alone from then on
  bool kernelFound_ = false;  // sock_diag has found a socket: its "none" is believed
  bool saidUnknown_ = false;
  std::string failure_;
};

// The ends of an accepted IPv4 connection; false when `sock` is none.
bool connectionEnds(int sock, ConnectionEnds& ends);

}  // namespace kelvora::web
