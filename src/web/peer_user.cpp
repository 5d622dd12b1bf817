/*
 * Decides whether the socket at the far end of an IPv4 TCP connection belongs to a given user. A
 * check reads both ends of the connection, asks the kernel over a sock_diag netlink socket, and
 * turns to /proc/net/tcp when that way fails or has not yet proved itself. The object carries what
 * it learned from one check to the next: the open netlink socket, whether the kernel way works,
 * and the text of the failure.
 */
#include "web/peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kelvora::web {
namespace {

constexpr const char* kProcTable = "/proc/net/tcp";
// The columns of a line of /proc/net/tcp that are read, counted from 0.
constexpr std::size_t kLocalColumn = 1;
constexpr std::size_t kRemoteColumn = 2;
constexpr std::size_t kUidColumn = 7;
constexpr std::size_t kInodeColumn = 9;
// How long the kernel may take to answer one lookup.
constexpr timeval kKernelWait{1, 0};
constexpr std::size_t kReplyBytes = 8192;

// Header and body lie back to back and go out as one netlink message, so the size of the struct is
// also the message length.
struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// The whole text must be the number: an empty column, trailing characters or a value too large for
// Number give false.
template <class Number>
bool hexNumber(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

template <class Number>
bool decimalNumber(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90": the address as the kernel's 32-bit word printed in
// hexadecimal (the bytes of the network order read as a host number), the
// port as a host number.
bool sameEnd(std::string_view column, const sockaddr_in& end) {
  std::size_t colon = column.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  return hexNumber(column.substr(0, colon), address) && hexNumber(column.substr(colon + 1), port) &&
         address == end.sin_addr.s_addr && port == ntohs(end.sin_port);
}

// Runs of spaces count as one separator, since the table pads its columns. A line with too few
// columns gives an empty view, which the number parsers then reject.
std::string_view column(std::string_view line, std::size_t wanted) {
  std::size_t index = 0;
  while (true) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    std::size_t stop = line.find(' ');
    if (index++ == wanted) return line.substr(0, stop);
    if (stop == std::string_view::npos) return {};
    line.remove_prefix(stop);
  }
}

}  // namespace

bool connectionEnds(int sock, ConnectionEnds& ends) {
  socklen_t size = sizeof ends.local;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&ends.local), &size) != 0 || ends.local.sin_family != AF_INET)
    return false;
  // getsockname wrote the length it used into size, so it is set again before the next call.
  size = sizeof ends.peer;
  return ::getpeername(sock, reinterpret_cast<sockaddr*>(&ends.peer), &size) == 0 && ends.peer.sin_family == AF_INET;
}

PeerLookup peerInProcTable(std::string_view table, const ConnectionEnds& ends) {
  while (!table.empty()) {
    std::size_t newline = table.find('\n');
    std::string_view line = table.substr(0, newline);
    // A last line without a newline takes the rest of the table, which leaves it empty and ends
    // the loop.
    table.remove_prefix(newline == std::string_view::npos ? table.size() : newline + 1);
    // The ends are compared crosswise, because the peer's row lists the peer's address as local
    // and ours as remote. The heading line drops out here too, as its column names hold no colon.
    if (!sameEnd(column(line, kLocalColumn), ends.peer) || !sameEnd(column(line, kRemoteColumn), ends.local))
      continue;
    uid_t uid = 0;
    unsigned long inode = 0;
    if (!decimalNumber(column(line, kUidColumn), uid) || !decimalNumber(column(line, kInodeColumn), inode))
      return {LookupResult::Unavailable, 0};
    // Inode 0 marks a connection no longer tied to an open socket, such as one in TIME_WAIT. Its
    // uid column names no owner and must not be taken for user 0.
    if (inode == 0) return {LookupResult::NoOwner, 0};
    return {LookupResult::Found, uid};
  }
  return {LookupResult::NoOwner, 0};
}

PeerCheck::PeerCheck(uid_t owner) : owner_(owner) {}

PeerCheck::~PeerCheck() {
  if (netlink_ >= 0) ::close(netlink_);
}

PeerLookup PeerCheck::askKernel(const ConnectionEnds& ends) {
  auto unavailable = [this](const char* what, int error) {
    failure_ = std::string(what) + ": " + std::strerror(error);
    return PeerLookup{LookupResult::Unavailable, 0};
  };
  // Opened at the first lookup and kept for later ones; the destructor closes it.
  if (netlink_ < 0) {
    netlink_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink_ < 0) return unavailable("no sock_diag netlink socket", errno);
    ::setsockopt(netlink_, SOL_SOCKET, SO_RCVTIMEO, &kKernelWait, sizeof kKernelWait);
  }
  // The peer's socket is the one whose own end is the connection's far end.
  DiagRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without a dump flag this asks for one exact connection, not a listing.
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  // Ports and addresses stay in network order, as sockaddr_in holds them. For a client on port
  // 50000 talking to us on 8080, the source port is 50000 and the destination port 8080.
  request.body.id.idiag_sport = ends.peer.sin_port;
  request.body.id.idiag_dport = ends.local.sin_port;
  request.body.id.idiag_src[0] = ends.peer.sin_addr.s_addr;
  request.body.id.idiag_dst[0] = ends.local.sin_addr.s_addr;
  // The socket's cookie is not known here; this value makes the kernel match on the addresses and
  // ports alone.
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  // nl_pid stays 0 from the initialisation, which addresses the kernel itself.
  kernel.nl_family = AF_NETLINK;
  while (::sendto(netlink_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    if (errno != EINTR) return unavailable("sock_diag lookup not sent", errno);

  alignas(nlmsghdr) char reply[kReplyBytes];
  while (true) {
    ssize_t got = ::recv(netlink_, reply, sizeof reply, 0);
    // A signal only restarts the wait, while running into the receive timeout is an error and
    // makes the lookup unavailable.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unavailable("no sock_diag answer", errno);
    std::size_t left = static_cast<std::size_t>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return unavailable("sock_diag answer cut short", EPROTO);
        // Netlink reports errors as negative errno values. ENOENT is a real answer, that no such
        // socket exists; other codes mean that the question itself failed.
        int error = -static_cast<nlmsgerr*>(NLMSG_DATA(message))->error;
        if (error == ENOENT) return {LookupResult::NoOwner, 0};
        return unavailable("sock_diag refused the lookup", error);
      }
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return unavailable("sock_diag answer cut short", EPROTO);
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      // Where no connection matches, the lookup may name a listening socket
      // on the peer's port instead; that one is no answer.
      bool same = found->id.idiag_dport == ends.local.sin_port && found->id.idiag_dst[0] == ends.local.sin_addr.s_addr;
      if (!same || found->idiag_inode == 0) return {LookupResult::NoOwner, 0};
      return {LookupResult::Found, found->idiag_uid};
    }
  }
}

PeerLookup PeerCheck::readProcTable(const ConnectionEnds& ends) {
  std::ifstream in(kProcTable);
  if (!in) return {LookupResult::Unavailable, 0};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return {LookupResult::Unavailable, 0};
  // The temporary string lives until the call returns, and the result holds no view into it.
  return peerInProcTable(text.str(), ends);
}

PeerVerdict PeerCheck::check(int sock) {
  ConnectionEnds ends;
  // A socket whose ends cannot be read, or are not IPv4, counts as someone else's, not as unknown.
  if (!connectionEnds(sock, ends)) return PeerVerdict::Other;
  PeerLookup lookup;
  if (!kernelFails_) {
    lookup = askKernel(ends);
    // Once set, this stays set: later checks go straight to the table and do not wait for the
    // kernel again.
    kernelFails_ = lookup.result == LookupResult::Unavailable;
    if (lookup.result == LookupResult::Found) kernelFound_ = true;
    // A kernel without the TCP handler of sock_diag answers "no such
    // socket" for every one: until it has found one, the table confirms.
    if (lookup.result == LookupResult::NoOwner && !kernelFound_) {
      // If the table lacks the connection too, the kernel's answer stands. If it has it, the
      // kernel way is given up and the table is read below for the verdict.
      PeerLookup table = readProcTable(ends);
      if (table.result == LookupResult::Found) {
        kernelFails_ = true;
        failure_ = "sock_diag finds no TCP sockets";
      }
    }
  }
  if (kernelFails_) {
    lookup = readProcTable(ends);
    // Searching the text for the table's name keeps repeated failures from appending the same
    // words again, and once the text has been handed out it no longer grows.
    if (lookup.result == LookupResult::Unavailable && !saidUnknown_ && failure_.find(kProcTable) == std::string::npos)
      failure_ += std::string("; ") + kProcTable + " not readable";
  }
  switch (lookup.result) {
    case LookupResult::Found:
      return lookup.uid == owner_ ? PeerVerdict::Owner : PeerVerdict::Other;
    case LookupResult::NoOwner:
      return PeerVerdict::Other;
    case LookupResult::Unavailable:
      break;
  }
  return PeerVerdict::Unknown;
}

// Gives the failure text at most once: empty while nothing has failed, and empty again after the
// first text was taken.
std::string PeerCheck::takeFirstFailure() {
  if (saidUnknown_ || failure_.empty()) return {};
  saidUnknown_ = true;
  return failure_;
}

}  // namespace kelvora::web
