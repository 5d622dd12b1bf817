/*
 * Turns the argument list into a Conf, builds the help text and reads a port number out of text.
 * The option table drives both the parser, through findLong, findShort and apply, and the columns
 * of the help screen. Words that are not options are collected in order and handed to startModeOf
 * at the end. The port passes through parsing as plain text; portFromText checks it in a separate
 * step with its own small lexer.
 */
#include "web/command_line.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace kelvora::web {
namespace {

enum class FlagKind { Port, Help, Dev, Quiet };

struct OptionSpec {
  char shortName;  // 0: none
  std::string_view longName;
  std::string_view argumentName;  // empty: takes no argument
  FlagKind kind;
  std::string_view description;
};

// In the order of the help screen's rows.
constexpr std::array<OptionSpec, 4> kOptions{{
    {'p', "port", "number", FlagKind::Port, "Server port number (random by default)"},
    {0, "help", "", FlagKind::Help, "Show help (this screen)"},
    {'d', "dev", "Path", FlagKind::Dev, "Enable dev mode (load static file from current dir)"},
    {'q', "quiet", "", FlagKind::Quiet, "Hide request received by the Kelvora server"},
}};

// usageLineOf searches this text too: a usage line must contain "kelvora [options]", and a command
// word must follow it directly with a space after it.
constexpr std::string_view kUsageHeader =
    "Kelvora v1.0\n"
    "usage: kelvora [options] [file]\n"
    "       kelvora [options] [folder]\n"
    "       kelvora [options] compare branch1 branch2\n"
    "       kelvora [options] blame file\n"
    "\n"
    "Without argument, kelvora will start diff from the current\n"
    "directory to HEAD.\n"
    "\n"
    "With a file, begin to track file diff\n"
    "\n"
    "With the compare command, it will compare two branches\n\n\nOptions :\n=========\n";

constexpr std::string_view kUsageWord = "usage: ";

bool takesArgument(const OptionSpec& option) { return !option.argumentName.empty(); }

// Plain assignment is what lets a later option win. The argument is ignored for Help and Quiet.
void apply(Conf& conf, const OptionSpec& option, const std::string& argument) {
  switch (option.kind) {
    case FlagKind::Port: conf.serverPort = argument; break;
    case FlagKind::Help: conf.wantHelp = true; break;
    case FlagKind::Dev: conf.devFolder = argument; break;
    case FlagKind::Quiet: conf.logRequests = false; break;
  }
}

// The option a long name stands for: an exact name, else the one option it prefixes.
const OptionSpec* findLong(std::string_view name) {
  const OptionSpec* prefixed = nullptr;
  int prefixCount = 0;
  for (const OptionSpec& option : kOptions) {
    // An exact name wins at once, even if it were also a prefix of a longer one.
    if (option.longName == name) return &option;
    if (option.longName.starts_with(name)) {
      prefixed = &option;
      ++prefixCount;
    }
  }
  // The current names differ in their first letter, so "--p" is enough for port. An empty name, as
  // in "--=x", prefixes all four and so finds none.
  return prefixCount == 1 ? prefixed : nullptr;
}

const OptionSpec* findShort(char letter) {
  for (const OptionSpec& option : kOptions)
    if (option.shortName != 0 && option.shortName == letter) return &option;
  return nullptr;
}

}  // namespace

Conf parseCommandLine(const std::vector<std::string>& arguments) {
  Conf conf;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Must come before the long-option branch, which would take "--" for an option with an empty
    // name and drop it.
    if (argument == "--") {
      rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    // An empty argument and a lone "-" count as words, not options.
    if (argument.size() < 2 || argument[0] != '-') {
      rest.push_back(argument);
      continue;
    }
    if (argument[1] == '-') {
      std::string_view body = std::string_view(argument).substr(2);
      size_t equals = body.find('=');
      const OptionSpec* option = findLong(body.substr(0, equals));
      if (option == nullptr) continue;
      // "--port=" applies an empty argument, while "--help=x" is dropped and does not turn help
      // on.
      if (equals != std::string_view::npos) {
        if (takesArgument(*option)) apply(conf, *option, std::string(body.substr(equals + 1)));
      } else if (!takesArgument(*option)) {
        apply(conf, *option, {});
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, even "--" or another option; the
        // increment keeps the loop from reading it again.
        apply(conf, *option, arguments[++i]);
      }
      continue;
    }
    // Walks a cluster letter by letter: "-qp8080" sets quiet, then gives port the remaining
    // "8080". In "-pq" the q is the port's argument, not an option.
    for (size_t at = 1; at < argument.size(); ++at) {
      const OptionSpec* option = findShort(argument[at]);
      if (option == nullptr) continue;
      if (!takesArgument(*option)) {
        apply(conf, *option, {});
        continue;
      }
      if (at + 1 < argument.size()) {
        apply(conf, *option, argument.substr(at + 1));
      } else if (i + 1 < arguments.size()) {
        apply(conf, *option, arguments[++i]);
      }
      // An option with an argument has used up the rest of the cluster, so no further letters are
      // read.
      break;
    }
  }
  conf.startMode = startModeOf(rest);
  return conf;
}

const std::string& usageText() {
  // Built once on first use, so the returned reference stays valid. The first loop finds the
  // column widths, the second pads to them: "--port=number" is 13 wide, so "--dev=Path" gets 3
  // spaces.
  static const std::string text = [] {
    std::vector<std::string> shortColumn, longColumn;
    size_t shortWidth = 0, longWidth = 0;
    for (const OptionSpec& option : kOptions) {
      std::string shortForm, longForm = "--" + std::string(option.longName);
      if (option.shortName != 0) {
        shortForm = std::string("-") + option.shortName;
        if (takesArgument(option)) shortForm += " " + std::string(option.argumentName);
      }
      if (takesArgument(option)) longForm += "=" + std::string(option.argumentName);
      shortWidth = std::max(shortWidth, shortForm.size());
      longWidth = std::max(longWidth, longForm.size());
      shortColumn.push_back(shortForm);
      longColumn.push_back(longForm);
    }
    std::string out(kUsageHeader);
    out += '\n';
    for (size_t row = 0; row < kOptions.size(); ++row) {
      out += "  " + shortColumn[row] + std::string(shortWidth - shortColumn[row].size(), ' ');
      out += "  " + longColumn[row] + std::string(longWidth - longColumn[row].size(), ' ');
      out += "  " + std::string(kOptions[row].description) + "\n";
    }
    return out;
  }();
  return text;
}

std::string usageLineOf(std::string_view word) {
  std::string_view rest = kUsageHeader;
  std::string first;
  // The bracket and the spaces make the word match only as a whole command right after the
  // options, not inside another word.
  const std::string needle = "] " + std::string(word) + " ";
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The usage lines: the first says "usage: ", the others are indented under it.
    size_t program = line.find("kelvora [options]");
    if (program == std::string_view::npos) continue;
    std::string usage = std::string(kUsageWord) + std::string(line.substr(program));
    if (first.empty()) first = usage;
    if (usage.find(needle) != std::string::npos) return usage;
  }
  return first;
}

namespace {

constexpr int64_t kMaxPort = 65535;
// Beyond any port: stops the digits from overflowing while still reading them all.
constexpr int64_t kTooLarge = int64_t{1} << 40;

// One literal lexer over the port text; blanks may stand between lexemes.
class PortLexer {
 public:
  // Keeps only a view, so the text must outlive the lexer.
  explicit PortLexer(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool eat(char c) {
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    skipBlanks();
    return at_ == text_.size();
  }

  // An unsigned decimal, 0x/0X hexadecimal or 0o/0O octal literal.
  std::optional<int64_t> number() {
    skipBlanks();
    int base = 10;
    // A prefix counts only with a valid digit after it. Otherwise the base stays 10, the 0 is read
    // alone and the letter behind it makes the literal fail, as in "0x". A plain leading zero is
    // still decimal: "010" is 10.
    if (at_ + 2 < text_.size() && text_[at_] == '0') {
      char marker = text_[at_ + 1];
      if ((marker == 'x' || marker == 'X') && digit(text_[at_ + 2], 16)) base = 16;
      if ((marker == 'o' || marker == 'O') && digit(text_[at_ + 2], 8)) base = 8;
      if (base != 10) at_ += 2;
    }
    size_t start = at_;
    int64_t value = 0;
    while (at_ < text_.size() && digit(text_[at_], base)) {
      // Capping at each step keeps the product far below the 64-bit limit, and a capped value
      // still fails the port range.
      value = std::min(kTooLarge, value * base + digitValue(text_[at_]));
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    // A literal runs into no letter or digit (e.g. "12ab", "1e3").
    if (at_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[at_]))) return std::nullopt;
    return value;
  }

  // expression := "(" expression ")" | "-" number | number
  std::optional<int64_t> expression() {
    // Counting the parentheses avoids recursion, so deep nesting costs no stack. The minus belongs
    // inside them: "(-5)" parses, "-(5)" does not.
    size_t opened = 0;
    while (eat('(')) ++opened;
    bool negative = eat('-');
    std::optional<int64_t> value = number();
    if (!value) return std::nullopt;
    for (; opened > 0; --opened)
      if (!eat(')')) return std::nullopt;
    return negative ? -*value : *value;
  }

 private:
  static int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
  }
  // The isxdigit test must come first, since digitValue is meaningful only for hexadecimal digits.
  static bool digit(char c, int base) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return digitValue(c) < base;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<int> portFromText(std::string_view text) {
  PortLexer lexer(text);
  std::optional<int64_t> value = lexer.expression();
  // atEnd rejects leftovers such as "80 81" or "(80))". Negative numbers parse but fail the range
  // here, which also makes the cast to int lossless.
  if (!value || !lexer.atEnd() || *value < 1 || *value > kMaxPort) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace kelvora::web
