/*
 * Reads values out of git-config style text already in memory. Scanner moves through the text
 * once; forEachConfigValue drives it, remembers the current section header and hands each value to
 * a callback. The two lookups at the end are such callbacks, and both pass over values under a
 * subsection. A malformed line ends the walk without an error, so values before it still count and
 * those after it are ignored.
 */
#include "git/layout/config_file.h"

namespace kelvora::git {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}
  bool done() const { return i_ >= t_.size(); }
  // The end of the text reads as a newline, so a last line without one parses like the others.
  char peek() const { return done() ? '\n' : t_[i_]; }
  void skipSpaces() {
    while (!done() && isSpace(t_[i_])) ++i_;
  }
  void skipLine() {
    while (!done() && t_[i_] != '\n') ++i_;
    if (!done()) ++i_;
  }
  // Dots are taken too, for the "[section.sub]" form; forEachConfigValue rejects them in keys.
  std::string_view name() {
    size_t start = i_;
    while (!done() && (isNameByte(t_[i_]) || t_[i_] == '.')) ++i_;
    return t_.substr(start, i_ - start);
  }
  // The header after "[": the section, and whether it has a subsection; false when malformed.
  bool header(std::string& section, bool& subsection) {
    section = std::string(name());
    subsection = false;
    skipSpaces();
    if (peek() == '"') {
      subsection = true;
      // A backslash skips the byte after it, so an escaped quote does not end the name. That can
      // carry i_ past the end, which done() allows for.
      ++i_;
      while (!done() && t_[i_] != '"' && t_[i_] != '\n') i_ += t_[i_] == '\\' ? 2 : 1;
      if (peek() != '"') return false;
      ++i_;
    }
    if (peek() != ']') return false;
    ++i_;
    if (section.find('.') != std::string::npos) subsection = true;  // "[section.sub]"
    return !section.empty();
  }
  // The value after "=", up to the line's end; absent when malformed.
  std::optional<std::string> value() {
    std::string out;
    bool quoted = false;
    size_t kept = 0;  // the length without trailing unquoted spaces
    skipSpaces();
    while (!done()) {
      char c = t_[i_++];
      if (c == '\n') {
        if (quoted) return std::nullopt;
        break;
      }
      if (!quoted && (c == '#' || c == ';')) {
        skipLine();
        break;
      }
      if (c == '"') {
        quoted = !quoted;
        // Spaces written before a quote are kept, even if the quotes are empty: x "" gives x and
        // one space, length 2.
        kept = out.size();
        continue;
      }
      if (c == '\\') {
        if (done()) return std::nullopt;
        char e = t_[i_++];
        // A backslash at the line's end joins the next line on, adding nothing to the value.
        if (e == '\n') continue;
        if (e == '\r' && peek() == '\n') {
          ++i_;
          continue;
        }
        if (e == 'n') e = '\n';
        else if (e == 't') e = '\t';
        else if (e == 'b') e = '\b';
        else if (e != '\\' && e != '"') return std::nullopt;
        out += e;
        kept = out.size();
        continue;
      }
      out += c;
      // For x, two spaces and then a comment, out grows to 3 but kept stays 1. A carriage return
      // counts as space, so CRLF endings are trimmed too.
      if (quoted || !isSpace(c)) kept = out.size();
    }
    if (quoted) return std::nullopt;
    out.resize(kept);
    return out;
  }
  void advance() { ++i_; }

 private:
  std::string_view t_;
  size_t i_ = 0;
};

// Calls `each(section, hasSubsection, key, value)` for every value in the
// order written; stops at the first malformed line.
template <class Each>
void forEachConfigValue(std::string_view text, const Each& each) {
  Scanner s(text);
  // Empty until the first header, so keys before it are reported under an empty section name.
  std::string current;
  bool subsection = false;
  while (!s.done()) {
    s.skipSpaces();
    char c = s.peek();
    if (c == '\n') {
      s.skipLine();
      continue;
    }
    if (c == '#' || c == ';') {
      s.skipLine();
      continue;
    }
    if (c == '[') {
      s.advance();
      if (!s.header(current, subsection)) return;
      continue;  // a key may follow on the same line
    }
    std::string_view name = s.name();
    if (name.empty() || name.find('.') != std::string_view::npos) return;
    s.skipSpaces();
    std::optional<std::string> value;
    if (s.peek() == '=') {
      s.advance();
      value = s.value();
      if (!value) return;
    } else if (s.peek() == '\n' || s.peek() == '#' || s.peek() == ';') {
      s.skipLine();
      // A key with no equals sign counts as switched on.
      value = "true";
    } else {
      return;
    }
    each(std::string_view(current), subsection, name, std::move(*value));
  }
}

}  // namespace

bool sameConfigName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> lastConfigValue(std::string_view text, std::string_view section, std::string_view key) {
  std::optional<std::string> found;
  forEachConfigValue(text, [&](std::string_view at, bool subsection, std::string_view name, std::string value) {
    // Each match overwrites the one before, so a repeated key yields its last value.
    if (!subsection && sameConfigName(at, section) && sameConfigName(name, key)) found = std::move(value);
  });
  return found;
}

std::vector<std::pair<std::string, std::string>> configSectionValues(std::string_view text,
                                                                     std::string_view section) {
  std::vector<std::pair<std::string, std::string>> values;
  forEachConfigValue(text, [&](std::string_view at, bool subsection, std::string_view name, std::string value) {
    if (subsection || !sameConfigName(at, section)) return;
    std::string key(name);
    // Lowercased so that callers can compare keys exactly; repeated keys all stay, in written
    // order.
    for (char& c : key) c = lower(c);
    values.emplace_back(std::move(key), std::move(value));
  });
  return values;
}

}  // namespace kelvora::git
