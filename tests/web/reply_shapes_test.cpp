// Every reply type as the routes write it from a real repository, checked
// under node against the shape the client reads: the key set of every
// object and the JSON type of every member, nested types included.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "closure/json_string.h"
#include "support/fixture_repo.h"
#include "support/node_script.h"
#include "web/handlers.h"
#include "web/json_reply.h"

namespace kelvora::web {
namespace {

using testing::FixtureRepo;

// `json` is the reply's text exactly as the route returned it. `list` defaults to false, so
// entries that are single objects can leave it out.
struct Reply {
  std::string name;
  std::string type;  // the reply's type, or its elements' for a list
  std::string json;
  bool list = false;
};

// In the schema a string names a type, a one-element array means a list of it, and two nested
// arrays a list of lists. `check` walks value and schema together, noting each type it meets and
// collecting problems instead of stopping at the first. An object's keys must equal the schema's
// exactly, so an extra member fails as much as a missing one. An empty list shows nothing about
// its elements, so at the end each type must have been met at least once. The output is "ok" or
// the problems, one to a line.
const char* const kShapeChecker = R"js(
const fs = require('fs');
const schema = {
  ErrorReturn: { error: 'string' },
  CommitOverview: { parent_commit: ['Ref'], message: 'string', key: 'Ref', author: 'string', timestamp: 'number' },
  BlameRangeSource: { idx: 'number', size: 'number', orig_idx: 'number', tag: 'CommitOverview' },
  SubModification: { beg: 'number', end: 'number' },
  BranchInfo: { name: 'string', key: 'Ref' },
  RemoteBranches: { name: 'string', branches: ['BranchInfo'] },
  BlameInfo: { data: 'string', ranges: ['BlameRangeSource'], filename: 'string', earliest: 'number', latest: 'number' },
  CommitPath: { commit: 'Ref', parent_commit: ['Ref'], message: 'string', author: 'string', timestamp: 'number',
                timezone: 'number' },
  DiffCommand: { way: 'DiffAction', orig_idx: 'number', dest_idx: 'number', size: 'number', sub: [['SubModification']] },
  DiffWithContext: { way: 'DiffAction', orig_idx: 'number', dest_idx: 'number', size: 'number',
                     sub: [['SubModification']], data: ['string'] },
  ParentFile: { data: 'string', binary: 'boolean', filekey: 'Ref', filename: 'string', parent_commit: ['CommitOverview'],
                message: 'string', diff: ['DiffCommand'], path: ['CommitPath'], path_omitted: 'number', key: 'Ref',
                author: 'string', timestamp: 'number', timezone: 'number' },
  FileComparison: { data_orig: 'string', ref_orig: 'Ref', data_dest: 'string', ref_dest: 'Ref', diff: ['DiffCommand'] },
  CommitTreeDiff: { kind: 'string', name: 'string', hash: 'Ref', binary: 'boolean', children: ['CommitTreeDiff'],
                    diff: ['DiffWithContext'], too_large: 'number' },
  CommitDetail: { message: 'string', parents_sha: ['CommitOverview'], key: 'Ref', author: 'string',
                  file_changes: ['CommitTreeDiff'], timestamp: 'number', timezone: 'number' },
};
const leaves = {
  string: (v) => typeof v === 'string',
  number: (v) => Number.isInteger(v),
  boolean: (v) => typeof v === 'boolean',
  Ref: (v) => typeof v === 'string' && /^[0-9a-f]{40}$/.test(v),
  DiffAction: (v) => v === '+' || v === '-' || v === '=',
};
const seen = new Set();
const problems = [];
function check(value, type, at) {
  if (Array.isArray(type)) {
    if (!Array.isArray(value)) return problems.push(at + ': not an array');
    value.forEach((v, i) => check(v, type[0], at + '[' + i + ']'));
    return;
  }
  seen.add(type);
  if (leaves[type]) {
    if (!leaves[type](value)) problems.push(at + ': not a ' + type + ': ' + JSON.stringify(value));
    return;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return problems.push(at + ': not an object');
  const want = Object.keys(schema[type]).sort().join(',');
  const got = Object.keys(value).sort().join(',');
  if (want !== got) problems.push(at + ': ' + type + ' has keys ' + got);
  for (const key of Object.keys(schema[type])) check(value[key], schema[type][key], at + '.' + key);
}
for (const reply of JSON.parse(fs.readFileSync('replies.json', 'utf8'))) {
  check(JSON.parse(reply.json), reply.list ? [reply.type] : reply.type, reply.name);
}
const all = Object.keys(schema).concat(['Ref', 'DiffAction']);
const unseen = all.filter((t) => !seen.has(t));
if (unseen.length) problems.push('never met: ' + unseen.join(','));
process.stdout.write(problems.length ? problems.join('\n') : 'ok');
)js";

// Writes the replies as one JSON array for the script. The reply's own text goes in as an escaped
// string, not as a nested value, so the script parses it separately, just as a client would parse
// the body.
std::string manifest(const std::vector<Reply>& replies) {
  std::string out = "[";
  for (const auto& reply : replies) {
    // Anything beyond the opening bracket means an element is already there and needs a comma
    // after it; an empty list of replies gives "[]".
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    closure::appendJsonString(reply.name, out);
    out += ",\"type\":";
    closure::appendJsonString(reply.type, out);
    out += ",\"json\":";
    closure::appendJsonString(reply.json, out);
    out += reply.list ? ",\"list\":true}" : ",\"list\":false}";
  }
  return out + "]";
}

// A history small enough to reason about, yet with a root commit, a text change, a binary change,
// an added file and enough commits to list.
class ReplyShapes : public ::testing::Test {
 protected:
  ReplyShapes() {
    repo_.write("f.txt", "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta\neta\ntheta\n");
    // The length is given because the content starts with a zero byte, at which a plain C string
    // would end and leave the file empty. That byte also makes git take the file as binary.
    repo_.write("bin.dat", std::string("\0\1\2", 3));
    repo_.write("dir/g.txt", "g\n");
    root_ = repo_.commit("root");
    // One line of eight changes, and slightly: "epsilon" becomes "Epsilon!". The rest gives
    // unchanged stretches, and the changed line is close enough to be refined into ranges within
    // the line.
    repo_.write("f.txt", "alpha\nbeta\ngamma\ndelta\nEpsilon!\nzeta\neta\ntheta\n");
    repo_.write("bin.dat", std::string("\0\1\3", 3));
    // A new file in a folder, so that the commit's tree holds an addition below the top level
    // beside the two modifications.
    repo_.write("dir/h.txt", "new\n");
    second_ = repo_.commit("second");
    // Nine more commits, each with different content so that git has something to record. With the
    // two before them there are eleven, enough to fill a list of nine; `head_` ends as the last
    // one's hash.
    for (int i = 0; i < 9; ++i) {
      repo_.write("count.txt", std::to_string(i) + "\n");
      head_ = repo_.commit("commit " + std::to_string(i));
    }
    repo_.git("branch side " + second_);
    // Writes a remote-tracking ref directly, so the branches reply has a remote to show without
    // one being set up or fetched from.
    repo_.git("update-ref refs/remotes/origin/master " + second_);
  }

  FixtureRepo repo_;
  std::string root_, second_, head_;
};

TEST_F(ReplyShapes, EveryReplyTypeHasTheKeysAndTypesTheClientReads) {
  // The routes are called as plain functions on an application built here, with no server or
  // socket between, so a failure points at the reply itself.
  Kelvora app{FrameConfig{}, std::nullopt, std::make_unique<git::Git>(repo_.gitDir().string()), repo_.dir().string(),
              DiffWorking{}, {}};
  // The order is part of the test: later checks pick replies 0, 1, 6 and 8 by index and treat
  // everything from 10 on as commit lists. A new entry belongs after the loop below or needs those
  // indexes moved. Forty 'e's form a well-shaped name that no object here has, which yields the
  // error reply.
  std::vector<Reply> replies = {
      {"commit", "CommitDetail", getCommitR(app, second_)},
      {"root commit", "CommitDetail", getCommitR(app, root_)},
      {"ask_commit", "CommitTreeDiff", getCommitOverviewR(app, second_), true},
      {"commit tree", "CommitTreeDiff", getCommitTreeR(app, second_)},
      {"branches", "RemoteBranches", getBranchesR(app), true},
      {"parent file", "ParentFile", getFileParentR(app, second_, {"f.txt"})},
      {"parent file at the root", "ParentFile", getFileParentR(app, root_, {"f.txt"})},
      {"compare files", "FileComparison", getFileComparisonR(app, root_, "f.txt", second_, {"f.txt"})},
      {"blame", "BlameInfo", getBlameR(app, second_, {"f.txt"})},
      {"error", "ErrorReturn", getCommitR(app, std::string(40, 'e'))},
  };
  // Zero asks for an empty list and nine stays within the eleven commits, so each list must have
  // exactly the length asked for. The number ends the name and is read back from there further
  // down.
  for (int n : {0, 1, 2, 9}) {
    replies.push_back({"commit list of " + std::to_string(n), "CommitOverview", getCommitListR(app, n, head_), true});
  }
  const auto result = testing::runNodeScript(kShapeChecker, {{"replies.json", manifest(replies)}});
  // The two checks catch different failures: a reply that is not JSON makes the script throw and
  // exit non-zero, while a wrong shape exits 0 and is listed in the output.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "ok");

  // Facts the client leans on, from the same replies.
  EXPECT_NE(replies[1].json.find("\"parents_sha\":[]"), std::string::npos) << "a root commit has no parents";
  EXPECT_NE(replies[6].json.find("\"parent_commit\":[]"), std::string::npos);
  // These are searches in the text, so they also depend on the order in which members are written:
  // here `parent_commit` has to be the first one inside `tag`.
  EXPECT_NE(replies[8].json.find("\"tag\":{\"parent_commit\":[],"), std::string::npos) << "lines of the root commit";
  // The blob of the file as the second commit has it, which is the new side of the modification.
  // The trim drops the newline git prints after the hash.
  const std::string binaryHash = testing::trimmed(repo_.git("rev-parse " + second_ + ":bin.dat"));
  EXPECT_NE(replies[0].json.find("{\"kind\":\"modification\",\"name\":\"/bin.dat\",\"hash\":\"" + binaryHash +
                                 "\",\"binary\":true,\"children\":[],\"diff\":[],\"too_large\":0}"),
            std::string::npos)
      << "a binary modification carries no line diff";
  EXPECT_NE(replies[0].json.find("\"way\":\"=\",\"orig_idx\":"), std::string::npos);
  EXPECT_NE(replies[0].json.find(",\"sub\":[],\"data\":["), std::string::npos) << "an unrefined command has sub []";
  // "epsilon" and "Epsilon!" differ from the first character, so the first range of a refined line
  // begins at 0.
  EXPECT_NE(replies[0].json.find("[{\"beg\":0,\"end\":"), std::string::npos) << "the refined line has its ranges";
  // Ten single replies come first, indexes 0 to 9; the commit lists follow.
  for (std::size_t i = 10; i < replies.size(); ++i) {
    // Takes what stands after the last space: "commit list of 9" gives 9.
    const std::size_t n = std::stoul(replies[i].name.substr(replies[i].name.rfind(' ') + 1));
    std::size_t keys = 0;
    // Counts commits without parsing. Each overview opens with this key and its parents are bare
    // hashes, so one match is one commit; stepping on by one character finds the next.
    for (std::size_t p = replies[i].json.find("{\"parent_commit\":"); p != std::string::npos;
         p = replies[i].json.find("{\"parent_commit\":", p + 1)) {
      ++keys;
    }
    EXPECT_EQ(keys, n) << replies[i].name;
  }
}

}  // namespace
}  // namespace kelvora::web
