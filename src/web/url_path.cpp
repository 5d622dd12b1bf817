/*
 * Converts between request targets and lists of decoded path pieces. `splitTarget` cuts and
 * decodes, `cleanPathPieces` either asks for a redirect without the empty pieces or takes off the
 * extra dash, and `joinUrl` writes pieces back as a URL, to which `redirectLocation` adds the
 * query. A piece of dashes alone is written with one dash more, because an empty piece would
 * otherwise look like a doubled slash.
 */
#include "web/url_path.h"

#include <algorithm>

#include "text/utf8.h"

namespace kelvora::web {
namespace {

constexpr std::string_view kPathSafe = "-_.~:@&=+$,";
constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (size_t i = 0; i < piece.size(); ++i) {
    // Two more characters must follow: "%4" stays as it is, while "%41" gives 4 * 16 + 1 = 65, the
    // letter "A".
    if (piece[i] == '%' && i + 2 < piece.size()) {
      int high = hexValue(piece[i + 1]);
      int low = hexValue(piece[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += piece[i];
  }
  return out;
}

void appendEscaped(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// True for an empty piece too, which `joinUrl` relies on to write it as "-".
bool dashesOnly(std::string_view piece) {
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c == '-'; });
}

bool pathSafe(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         kPathSafe.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::optional<SplitTarget> splitTarget(std::string_view target) {
  if (target.empty() || target[0] != '/') return std::nullopt;
  SplitTarget split;
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  if (question != std::string_view::npos) split.rawQuery = std::string(target.substr(question + 1));
  // Without this, "/" would give one empty piece, and `cleanPathPieces` would redirect it to "/"
  // again.
  if (path == "/") return split;
  size_t start = 1;
  while (true) {
    size_t slash = path.find('/', start);
    // Decoded only after the cut at "/", so "a%2Fb" stays one piece holding "a/b".
    std::string decoded = percentDecode(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    split.pieces.push_back(text::toValidUtf8(decoded));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return split;
}

CleanedPath cleanPathPieces(std::vector<std::string> pieces) {
  // One empty piece is enough: "/a//b" is redirected to "/a/b", and "/a/" to "/a".
  if (std::any_of(pieces.begin(), pieces.end(), [](const std::string& p) { return p.empty(); })) {
    std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
    return RedirectPieces{std::move(pieces)};
  }
  // No piece is empty by now, so there is a dash to erase: "-" becomes "" and "--" becomes "-".
  for (std::string& piece : pieces)
    if (dashesOnly(piece)) piece.erase(0, 1);
  return CleanPieces{std::move(pieces)};
}

std::string joinUrl(std::string_view root, const std::vector<std::string>& pieces) {
  std::string out(root);
  if (pieces.empty()) return out + "/";
  for (const std::string& piece : pieces) {
    out += '/';
    if (dashesOnly(piece)) out += '-';
    for (char c : piece) {
      unsigned char byte = static_cast<unsigned char>(c);
      if (pathSafe(byte)) {
        out += c;
      } else {
        appendEscaped(out, byte);
      }
    }
  }
  return out;
}

std::string redirectLocation(const std::vector<std::string>& pieces, std::string_view rawQuery) {
  std::string out = joinUrl("", pieces);
  if (rawQuery.empty()) return out;
  out += '?';
  for (char c : rawQuery) {
    unsigned char byte = static_cast<unsigned char>(c);
    // A "%" passes unchanged, so escapes already in the query are not escaped twice; a space
    // becomes "%20".
    if (byte <= 0x20 || byte >= 0x7F) {
      appendEscaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kelvora::web
