/*
 * Checks the option parser against glibc's getopt_long, run on the same arguments, and then
 * against written-out results. Separate tables cover how the remaining arguments choose the start
 * page and which texts count as a port. The help screen is held to its exact bytes by size, line
 * count and hash prefix.
 */
#include "web/command_line.h"

#include <getopt.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>

namespace kelvora::web {
namespace {

// What glibc's getopt_long makes of the same arguments: the oracle for the
// option rules (permutation, abbreviations, clusters, "--").
Conf getoptOracle(const std::vector<std::string>& arguments) {
  // getopt_long takes writable strings, reorders the pointers and starts reading at index 1, so it
  // gets a copy with a program name in front.
  std::vector<std::string> storage = arguments;
  storage.insert(storage.begin(), "kelvora");
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  // 'H' is missing from the short options below, so help is reachable only by the long name or an
  // abbreviation of it; "-h" is an unknown option.
  static const option longOptions[] = {{"port", required_argument, nullptr, 'p'},
                                       {"help", no_argument, nullptr, 'H'},
                                       {"dev", required_argument, nullptr, 'd'},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {nullptr, 0, nullptr, 0}};
  Conf conf;
  // Zero makes glibc reset its scanning state, which is needed because this function runs once per
  // case in the same process.
  optind = 0;
  opterr = 0;
  int argc = static_cast<int>(storage.size());
  // Unknown options and missing values come back as '?', which none of the branches take, so they
  // are skipped. A repeated option overwrites the earlier value: "-p 1 -p 2" leaves "2".
  for (int c; (c = getopt_long(argc, argv.data(), "p:d:q", longOptions, nullptr)) != -1;) {
    if (c == 'p') conf.serverPort = optarg;
    if (c == 'H') conf.wantHelp = true;
    if (c == 'd') conf.devFolder = optarg;
    if (c == 'q') conf.logRequests = false;
  }
  std::vector<std::string> rest;
  // By now the non-option arguments have been moved to the end: "file -q" becomes "-q file", with
  // optind at 2.
  for (int i = optind; i < argc; ++i) rest.push_back(argv[i]);
  conf.startMode = startModeOf(rest);
  return conf;
}

TEST(CommandLine, OptionsReadAsGetoptLongReadsThem) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--help"},
      {"--he"},
      {"--h"},
      {"-h"},
      {"--help=yes"},
      {"--help", "--port=abc"},
      {"--po", "8080"},
      {"--port", "-q"},
      {"-p8080"},
      {"-p", "1", "-p", "2"},
      {"-p"},
      {"--dev"},
      {"-qd", "web"},
      {"-xq", "file"},
      {"--unknown", "file"},
      {"--", "-q"},
      {"-", "x"},
      {"file", "-q"},
      {"--=x", "a"},
      {"--qu", "--dev=one", "--dev", "two"},
      {"compare", "a", "-q", "b", "c"},
      {"blame", "--port=7", "src/a.c"},
  };
  for (const auto& arguments : cases) {
    std::string shown;
    for (const auto& a : arguments) shown += "[" + a + "]";
    EXPECT_EQ(parseCommandLine(arguments), getoptOracle(arguments)) << shown;
  }
}

TEST(CommandLine, OptionsSetTheConfiguration) {
  Conf conf = parseCommandLine({"-qd", "web", "--port=0x1F90", "x.c"});
  EXPECT_FALSE(conf.logRequests);
  EXPECT_EQ(conf.devFolder, "web");
  EXPECT_EQ(conf.serverPort, "0x1F90");
  EXPECT_EQ(conf.startMode, StartPageMode(DiffFile{"x.c"}));
  // --help takes no value, so giving it one is an error and the option is not set.
  EXPECT_FALSE(parseCommandLine({"--help=1"}).wantHelp);
  EXPECT_TRUE(parseCommandLine({"--he"}).wantHelp);
}

TEST(StartMode, ChosenByTheNonOptionArguments) {
  struct Case {
    std::vector<std::string> arguments;
    StartPageMode mode;
  };
  // "blame" needs one argument after it and "compare" needs two; with fewer, the word itself is
  // taken as a file name. Extra arguments are ignored, and case matters.
  const Case cases[] = {
      {{}, DiffWorking{}},
      {{"blame"}, DiffFile{"blame"}},
      {{"blame", "a.c", "more"}, DiffBlame{"a.c"}},
      {{"compare"}, DiffFile{"compare"}},
      {{"compare", "a"}, DiffFile{"compare"}},
      {{"compare", "a", "b", "c"}, DiffCompare{"a", "b"}},
      {{"Blame", "x"}, DiffFile{"Blame"}},
      {{"src/main.c", "ignored"}, DiffFile{"src/main.c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(startModeOf(c.arguments), c.mode) << c.arguments.size();
}

std::string sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char buffer[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
    hex += buffer;
  }
  return hex;
}

TEST(CommandLine, HelpScreenIsTheFixedTwentyTwoLines) {
  // The added line break is included in the size, the count and the hash, so a change to the help
  // text means updating all three together.
  std::string printed = usageText() + "\n";
  EXPECT_EQ(printed.size(), 633u);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 22);
  EXPECT_TRUE(sha256Hex(printed).starts_with("157042057fc0199e")) << sha256Hex(printed);
  EXPECT_NE(printed.find("       kelvora [options] blame file\n"), std::string::npos);
  EXPECT_NE(printed.find("  -p number  --port=number  Server port number (random by default)\n"), std::string::npos);
  EXPECT_NE(printed.find("             --help         Show help (this screen)\n"), std::string::npos);
}

TEST(CommandLine, PortTextsInTheAcceptedLiteralForms) {
  struct Case {
    std::string text;
    std::optional<int> port;
  };
  // Spaces and nested parentheses may surround a number, and hex and octal prefixes are read:
  // 0x1F90 and 0o17620 are both 8080. The result must lie in 1 to 65535. The value 4294975376 is
  // 2^32 + 8080, which would pass as 8080 if it were cut to 32 bits before the range check.
  const Case cases[] = {
      {"8080", 8080},    {" 8080 ", 8080},   {"(8080)", 8080},  {"( (8080) )", 8080}, {"0x1F90", 8080},
      {"0X1f90", 8080},  {"0o17620", 8080},  {"007", 7},        {"65535", 65535},     {"1", 1},
      {"0", {}},         {"65536", {}},      {"70000", {}},     {"-1", {}},           {"(-5)", {}},
      {"abc", {}},       {"", {}},           {"80 80", {}},     {"12ab", {}},         {"1e3", {}},
      {"(8080", {}},     {"8080)", {}},      {"0x", {}},        {"-(5)", {}},         {"99999999999999999999", {}},
      {"4294975376", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(portFromText(c.text), c.port) << "[" << c.text << "]";
}

}  // namespace
}  // namespace kelvora::web
