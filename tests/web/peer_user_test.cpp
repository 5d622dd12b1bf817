// Telling the user at the other end of a loopback connection: the table's
// lines read on their own, then both lookups against connections made here
// and by another user.
#include "web/peer_user.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "web/other_user.h"

namespace kelvora::testing {
namespace {

using web::LookupResult;
using web::PeerVerdict;

// Builds a connection's two ends from dotted addresses and host-order ports. The address strings
// must be valid dotted quads, since nothing here reports one that does not parse.
web::ConnectionEnds endsOf(const char* local, int localPort, const char* peer, int peerPort) {
  web::ConnectionEnds ends;
  ends.local.sin_family = ends.peer.sin_family = AF_INET;
  ::inet_pton(AF_INET, local, &ends.local.sin_addr);
  ::inet_pton(AF_INET, peer, &ends.peer.sin_addr);
  // Both ports go in as network byte order, the form a socket address holds: 8080 is 0x1F90 and is
  // stored as the bytes 1F 90 whatever the machine's own order.
  ends.local.sin_port = htons(static_cast<uint16_t>(localPort));
  ends.peer.sin_port = htons(static_cast<uint16_t>(peerPort));
  return ends;
}

TEST(PeerUser, TheTableLineOfThePeersOwnEndNamesItsUser) {
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // 127.0.0.1:8080 is the server's end, 127.0.0.1:50000 (C350) the peer's.
  const std::string listening =
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1\n";
  // The same connection as seen from the server, so its two ends stand the other way round from
  // the peer's line. Matching the ends in either order would name user 0 here, the server's.
  const std::string serverSide =
      "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 12 1\n";
  // The line that must match: local port C350 is the peer's end, remote port 1F90 the server's,
  // and its user column holds 1000.
  const std::string peerSide =
      "   2: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 13 1\n";
  // State 06 is TIME_WAIT: the ends still match, but no socket stands behind the line (inode 0),
  // so the 0 in its user column must not be taken for root.
  const std::string closedPeer =
      "   2: 0100007F:C350 0100007F:1F90 06 00000000:00000000 03:00000000 00000000     0        0 0 3\n";
  // Differs from the peer's line in one digit, port C351 (50001) for C350 (50000), so a match on
  // the address or the remote end alone would be caught.
  const std::string otherPeer =
      "   3: 0100007F:C351 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 14 1\n";
  const web::ConnectionEnds ends = endsOf("127.0.0.1", 8080, "127.0.0.1", 50000);
  // Where no user is found the expected uid is 0, so the lookup has to leave that field zero; the
  // result, not the uid, tells root from nobody.
  struct Case {
    const char* name;
    std::string table;
    LookupResult result;
    uid_t uid;
  };
  // The first table puts the listening and server lines ahead of the peer's, so the search has to
  // go past them. In the last one the ends match but the line stops before the user column: that
  // is Unavailable, an answer that could not be read, and not NoOwner.
  const Case cases[] = {
      {"the peer's line among others", header + listening + serverSide + peerSide + otherPeer, LookupResult::Found, 1000},
      {"only the server's own end, whose user is the server's", header + serverSide, LookupResult::NoOwner, 0},
      {"a closed peer keeps no process", header + serverSide + closedPeer, LookupResult::NoOwner, 0},
      {"another connection's peer", header + otherPeer, LookupResult::NoOwner, 0},
      {"an empty table", "", LookupResult::NoOwner, 0},
      {"a line cut short", header + "   2: 0100007F:C350 0100007F:1F90 01 00000000:00000000\n",
       LookupResult::Unavailable, 0},
  };
  for (const Case& c : cases) {
    web::PeerLookup found = web::peerInProcTable(c.table, ends);
    EXPECT_EQ(found.result, c.result) << c.name;
    EXPECT_EQ(found.uid, c.uid) << c.name;
  }
  // Another address at the same ports is another connection.
  EXPECT_EQ(web::peerInProcTable(header + peerSide, endsOf("127.0.0.1", 8080, "127.0.0.2", 50000)).result,
            LookupResult::NoOwner);
}

// A listening socket on the loopback address, and the connections it accepts.
class Listener {
 public:
  // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
  // reads back which. Tests can run side by side without agreeing on a port.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters: the port is known once bind has chosen it, and a client can connect once
    // listen has succeeded. The backlog completes the handshake by itself, which lets a
    // single-threaded test connect first and accept afterwards.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // The caller owns the returned descriptor and closes it; the destructor closes the listening
  // socket alone. A failed accept comes back as -1.
  int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The same connection asked about in three ways, so that the two sources can be compared and the
// final verdict held against both.
struct Lookups {
  web::PeerLookup kernel, table;
  PeerVerdict verdict;
};

// Runs while `accepted` is open, because the ends are read from that socket. Both lookups get the
// same ends, and the effective user of this process is the owner the verdict is measured against.
Lookups lookUp(int accepted) {
  web::PeerCheck check(::geteuid());
  web::ConnectionEnds ends;
  EXPECT_TRUE(web::connectionEnds(accepted, ends));
  return {check.askKernel(ends), web::PeerCheck::readProcTable(ends), check.check(accepted)};
}

TEST(PeerUser, AConnectionOfThisUserIsTheOwners) {
  Listener listener;
  int client = connectToLoopback(listener.port());
  ASSERT_GE(client, 0);
  int accepted = listener.accept();
  Lookups found = lookUp(accepted);
  EXPECT_EQ(found.kernel.result, LookupResult::Found);
  EXPECT_EQ(found.kernel.uid, ::geteuid());
  EXPECT_EQ(found.table.result, LookupResult::Found);
  EXPECT_EQ(found.table.uid, ::geteuid());
  EXPECT_EQ(found.verdict, PeerVerdict::Owner);
  // Closed by its process before the lookup: nobody's, whatever the user was.
  ::close(client);
  Lookups gone = lookUp(accepted);
  // After the close either NoOwner or Unavailable will do for the lookups, so the test rules out
  // Found alone; the verdict must be Other in both cases.
  EXPECT_NE(gone.kernel.result, LookupResult::Found);
  EXPECT_NE(gone.table.result, LookupResult::Found);
  EXPECT_EQ(gone.verdict, PeerVerdict::Other);
  ::close(accepted);
}

TEST(PeerUser, AConnectionOfAnotherUserIsNotTheOwners) {
  if (auto why = noOtherUser()) GTEST_SKIP() << *why;
  Listener listener;
  // The child blocks reading this pipe, which keeps its end of the connection open, and so its
  // user visible, while the lookups run.
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const int port = listener.port();
  OtherUserProcess other([port, &done] {
    int client = connectToLoopback(port);
    char byte = 0;
    // Holds the connection until the parent has looked.
    ssize_t got = ::read(done[0], &byte, 1);
    ::close(client);
    // The child exits 0 when it had connected and got its byte, so a failed connection or an early
    // end of the pipe shows up in the status the parent waits for.
    return client >= 0 && got == 1 ? 0 : 1;
  });
  int accepted = listener.accept();
  ASSERT_GE(accepted, 0);
  Lookups found = lookUp(accepted);
  // The lookups succeed here, unlike after a close: Other has to come from comparing the user
  // found with the owner, not from finding nobody.
  EXPECT_EQ(found.kernel.result, LookupResult::Found);
  EXPECT_EQ(found.kernel.uid, kOtherUser);
  EXPECT_EQ(found.table.result, LookupResult::Found);
  EXPECT_EQ(found.table.uid, kOtherUser);
  EXPECT_EQ(found.verdict, PeerVerdict::Other);
  // Must come before the wait: the child is still blocked in its read, and waiting first would
  // leave both processes waiting for each other.
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  EXPECT_EQ(other.wait(), 0);
  ::close(accepted);
  ::close(done[0]);
  ::close(done[1]);
}

}  // namespace
}  // namespace kelvora::testing
