/*
 * Settles the access token at the start, hands it out as a cookie and finds it again in requests.
 * startToken takes a given URL-safe token or encodes random bytes. For a request,
 * cookiesCarryToken searches the cookie headers and queryToken the target's query, while
 * withoutToken masks the value in a target. The last two share forEachParameter, so they agree on
 * what counts as a parameter. No state is kept between calls.
 */
#include "web/access_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace kelvora::web {
namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until the buffer is full. On false, errno still holds the cause, which startToken puts in its
// message.
bool fillRandom(unsigned char* into, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t got = ::getrandom(into + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

std::string base64Url(const unsigned char* bytes, std::size_t size) {
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < size; ++i) {
    bits = (bits << 8) | bytes[i];
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kBase64Url[(bits >> held) & 63];
    }
  }
  // Left-over bits are padded with zeros on the right, and no "=" is added. 32 bytes are 256 bits:
  // 42 characters take 252, and the last 4 bits, shifted left by 2, make the 43rd.
  if (held > 0) out += kBase64Url[(bits << (6 - held)) & 63];
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `each(name, value, whole)` for every "&"-separated parameter of the target's query.
template <class Each>
void forEachParameter(std::string_view target, Each each) {
  std::size_t question = target.find('?');
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  // Empty parameters are passed on too: "a=1&&b" gives three calls, the second with an empty name.
  // withoutToken needs this to put back each "&".
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view parameter = query.substr(0, amp);
    std::size_t equals = parameter.find('=');
    each(parameter.substr(0, equals), equals == std::string_view::npos ? std::string_view() : parameter.substr(equals + 1),
         parameter);
    if (amp == std::string_view::npos) return;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

std::optional<std::string> randomToken() {
  unsigned char bytes[kTokenBytes];
  if (!fillRandom(bytes, sizeof bytes)) return std::nullopt;
  return base64Url(bytes, sizeof bytes);
}

bool isUrlSafeToken(std::string_view token) {
  if (token.empty()) return false;
  for (char c : token) {
    // These characters need no percent-encoding in a query and do not end a cookie pair, so tokens
    // can be compared without decoding.
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~';
    if (!safe) return false;
  }
  return true;
}

std::optional<std::string> startToken(const char* given, std::string& failure) {
  if (given != nullptr && *given != '\0') {
    // A given token that is malformed is an error, not replaced by a random one; null or empty
    // counts as not given.
    if (isUrlSafeToken(given)) return std::string(given);
    failure = std::string(kTokenVariable) + " may hold only letters, digits and \"-_.~\"";
    return std::nullopt;
  }
  std::optional<std::string> made = randomToken();
  if (!made) failure = std::string("cannot read the system's random source: ") + std::strerror(errno);
  return made;
}

bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The loop runs to the end even after a difference, so its time does not tell where the first
  // one is; volatile keeps the compiler from cutting it short.
  volatile unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ = differ | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return differ == 0;
}

// Browsers do not keep cookies apart by port, so the name does it for servers on one host.
std::string tokenCookieName(int port) { return "kelvora-" + std::to_string(port); }

std::string tokenCookie(int port, std::string_view token) {
  return tokenCookieName(port) + "=" + std::string(token) + "; HttpOnly; SameSite=Strict; Path=/";
}

bool cookiesCarryToken(const std::vector<std::string_view>& cookieHeaders, std::string_view name,
                       std::string_view token) {
  bool carried = false;
  for (std::string_view header : cookieHeaders) {
    while (!header.empty()) {
      std::size_t semicolon = header.find(';');
      std::string_view pair = trimmed(header.substr(0, semicolon));
      std::size_t equals = pair.find('=');
      // Split at the first "=", so a value may contain more of them. A non-matching cookie of the
      // same name does not hide a matching one.
      if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name &&
          sameToken(trimmed(pair.substr(equals + 1)), token))
        carried = true;
      if (semicolon == std::string_view::npos) break;
      header.remove_prefix(semicolon + 1);
    }
  }
  return carried;
}

std::optional<std::string_view> queryToken(std::string_view target) {
  // The first occurrence wins, and one without a value gives an empty view, not an absent one. The
  // view points into the target, which must outlive it.
  std::optional<std::string_view> found;
  forEachParameter(target, [&](std::string_view name, std::string_view value, std::string_view) {
    if (name == kTokenParameter && !found) found = value;
  });
  return found;
}

std::string withoutToken(std::string_view target) {
  if (!queryToken(target)) return std::string(target);
  std::size_t question = target.find('?');
  std::string out(target.substr(0, question + 1));
  bool first = true;
  forEachParameter(target, [&](std::string_view name, std::string_view, std::string_view whole) {
    if (!first) out += '&';
    first = false;
    // Repeated token parameters are masked as well. With T as the parameter's name,
    // "/p?a=1&T=x&T=y#f" becomes "/p?a=1&T=*&T=*#f".
    out += name == kTokenParameter ? std::string(kTokenParameter) + "=*" : std::string(whole);
  });
  // forEachParameter stops at the "#", so the fragment is put back here.
  std::size_t hash = target.find('#', question);
  if (hash != std::string_view::npos) out += target.substr(hash);
  return out;
}

}  // namespace kelvora::web
