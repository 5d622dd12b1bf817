#include "git/refs/revision.h"

#include <algorithm>
#include <limits>

#include "git/object/debug_text.h"
#include "text/quoted_literal.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kStepStarts = "^~";
constexpr std::string_view kAtOpening = "@{";
constexpr std::string_view kTypeWords[] = {"tree", "commit", "blob"};

// Cursor over the text; each form either matches whole or leaves `pos` alone.
struct Cursor {
  std::string_view text;
  size_t pos = 0;

  bool atEnd() const { return pos >= text.size(); }
  bool take(char c) {
    if (atEnd() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  bool take(std::string_view word) {
    if (text.substr(pos).starts_with(word)) {
      pos += word.size();
      return true;
    }
    return false;
  }
  std::string_view digits() {
    size_t start = pos;
    while (!atEnd() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return text.substr(start, pos - start);
  }
};

// A decimal run as a count; absent when it does not fit in 32 signed bits,
// which makes the modifier unrecognised (git refuses such counts as well).
std::optional<int32_t> countOf(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// `mark` and its count; as git reads them, a bare "^" or "~" counts 1.
std::optional<int32_t> markedCount(Cursor& c, char mark) {
  Cursor at = c;
  if (!at.take(mark)) return std::nullopt;
  std::string_view run = at.digits();
  int32_t count = 1;
  if (!run.empty()) {
    auto n = countOf(run);
    if (!n) return std::nullopt;
    count = *n;
  }
  c = at;
  return count;
}

// The text up to the next "}" and past it; absent (and `c` unmoved) without one.
std::optional<std::string> closedBody(Cursor& c) {
  size_t close = c.text.find('}', c.pos);
  if (close == std::string_view::npos) return std::nullopt;
  std::string body(c.text.substr(c.pos, close - c.pos));
  c.pos = close + 1;
  return body;
}

std::optional<RevModifier> peelForm(Cursor& c) {
  Cursor at = c;
  if (!at.take("^{")) return std::nullopt;
  std::optional<std::string> type = closedBody(at);
  if (!type) return std::nullopt;
  c = at;
  return RevModPeel{std::move(*type)};
}

std::optional<RevModifier> parentForm(Cursor& c) {
  std::optional<int32_t> count = markedCount(c, '^');
  if (!count) return std::nullopt;
  return RevModParent{*count};
}

std::optional<RevModifier> firstParentForm(Cursor& c) {
  std::optional<int32_t> count = markedCount(c, '~');
  if (!count) return std::nullopt;
  return RevModParentFirstN{*count};
}

std::optional<RevModifier> atSignForm(Cursor& c) {
  Cursor at = c;
  if (!at.take("@{")) return std::nullopt;
  for (std::string_view word : kTypeWords) {
    if (at.take(word)) {
      // A type word must close right away; it is never re-read as a date.
      if (!at.take('}')) return std::nullopt;
      c = at;
      return RevModAtType{std::string(word)};
    }
  }
  std::optional<std::string> body = closedBody(at);
  if (!body) return std::nullopt;
  c = at;
  return RevModAtDate{std::move(*body)};
}

// A count as a constructor argument: negative ones in parentheses.
std::string showCount(int32_t count) {
  return count < 0 ? "(" + std::to_string(count) + ")" : std::to_string(count);
}

}  // namespace

std::string showRevModifier(const RevModifier& modifier) {
  if (auto* m = std::get_if<RevModParent>(&modifier)) return "RevModParent " + showCount(m->count);
  if (auto* m = std::get_if<RevModParentFirstN>(&modifier)) return "RevModParentFirstN " + showCount(m->count);
  if (auto* m = std::get_if<RevModAtType>(&modifier)) return "RevModAtType " + text::quotedLiteral(m->text);
  if (auto* m = std::get_if<RevModAtDate>(&modifier)) return "RevModAtDate " + text::quotedLiteral(m->text);
  if (auto* m = std::get_if<RevModPeel>(&modifier)) return "RevModPeel " + text::quotedLiteral(m->type);
  return "RevModAtN " + showCount(std::get<RevModAtN>(modifier).count);
}

template <>
std::string showValue(const RevModifier& modifier) {
  return showRevModifier(modifier);
}

std::string showRevModifiers(const std::vector<RevModifier>& modifiers) { return showList(modifiers); }

std::string showRevision(const Revision& revision) {
  std::string out = "Revision " + text::quotedLiteral(revision.baseName) + " " + showRevModifiers(revision.modifiers);
  if (!revision.rest.empty()) out += " " + text::quotedLiteral(revision.rest);
  return out;
}

Revision revisionFromString(std::string_view text) {
  Revision revision;
  size_t baseEnd = std::min(text.find_first_of(kStepStarts), text.find(kAtOpening));
  if (baseEnd == std::string_view::npos) baseEnd = text.size();
  revision.baseName = std::string(text.substr(0, baseEnd));
  Cursor c{text, baseEnd};
  while (!c.atEnd()) {
    std::optional<RevModifier> m = peelForm(c);
    if (!m) m = parentForm(c);
    if (!m) m = firstParentForm(c);
    if (!m) m = atSignForm(c);
    if (!m) break;
    revision.modifiers.push_back(std::move(*m));
  }
  revision.rest = std::string(text.substr(c.pos));
  return revision;
}

}  // namespace kelvora::git
