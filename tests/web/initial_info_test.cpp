/*
 * Builds start scripts from a scratch repository and checks both their text and what they do when
 * run. The StartState fixture prepares the commits and branches, and its script() turns a mode
 * into a script for the repository as it stands at that moment. Tests either compare that text
 * directly or collect Expectation records for expectUnderNode, which runs them all in one Node
 * process. Many expected values are computed by the query and reply functions on the same
 * repository, so edits to it must come before both sides are evaluated.
 */
#include "web/initial_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "closure/json_string.h"
#include "query/history/file_at_head.h"
#include "query/trees/revision_comparison.h"
#include "support/fixture_repo.h"
#include "support/node_script.h"
#include "text/fatal_error.h"
#include "web/handlers.h"
#include "web/json_reply.h"

namespace kelvora::web {
namespace {

using testing::FixtureRepo;

// What one script must do when run: call exactly one function, with a
// first_state equal to `equalTo` (JSON text) or holding exactly `keys`, or
// alert exactly "Error " + `message`.
struct Expectation {
  std::string name;
  std::string script;
  std::string call;  // "start_commit", "start_comparison", "start_file", "start_blame" or "alert"
  // Left empty, this skips the comparison, as an empty `keys` does for the key check; the checks
  // on the call and its argument still run.
  std::string equalTo;
  std::vector<std::string> keys;
  std::string message;
  // The default lets cases without further arguments leave this out. For a comparison the list
  // must match exactly, order included.
  std::vector<std::string> revisions = {};  // the comparison's further arguments
};

// Both sides are sorted before comparing, so order is free here, but a missing or an additional
// key fails the case.
const std::vector<std::string> kDetailKeys = {"message", "parents_sha", "key", "author",
                                              "file_changes", "timestamp", "timezone"};
const std::vector<std::string> kParentFileKeys = {"data",         "binary", "filekey", "filename",  "parent_commit",
                                                  "message",      "diff",   "path",    "path_omitted", "key",
                                                  "author",       "timestamp", "timezone"};
const std::vector<std::string> kBlameKeys = {"data", "ranges", "filename", "earliest", "latest"};

// The result carries its own quotes, so callers splice it straight into JSON text.
std::string jsonString(std::string_view text) {
  std::string out;
  closure::appendJsonString(text, out);
  return out;
}

// Runs every script in its own context with the client's start functions and
// alert stubbed; prints "ok" or the names of the cases that failed and why.
void expectUnderNode(const std::vector<Expectation>& cases) {
  std::string manifest = "[";
  std::vector<testing::NodeFile> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Expectation& c = cases[i];
    // The file is named by index because case names hold spaces and quotes; script0.js belongs to
    // cases[0].
    const std::string file = "script" + std::to_string(i) + ".js";
    files.push_back({file, c.script});
    std::string keys = "[";
    // The text starts as "[", of length 1, so a comma goes in before the second and later keys: a
    // and b give ["a","b"].
    for (const auto& key : c.keys) keys += (keys.size() > 1 ? "," : "") + jsonString(key);
    keys += "]";
    std::string revisions = "[";
    for (const auto& revision : c.revisions) revisions += (revisions.size() > 1 ? "," : "") + jsonString(revision);
    revisions += "]";
    // `equalTo` travels as a string holding JSON, so it is parsed twice: once with the manifest,
    // then by itself in the comparison.
    manifest += std::string(i ? "," : "") + "{\"name\":" + jsonString(c.name) + ",\"file\":" + jsonString(file) +
                ",\"call\":" + jsonString(c.call) + ",\"equalTo\":" + jsonString(c.equalTo) + ",\"keys\":" + keys +
                ",\"message\":" + jsonString(c.message) + ",\"revisions\":" + revisions + "}";
  }
  manifest += "]";
  files.push_back({"manifest.json", manifest});
  // A script's top-level `first_state` becomes a property of its context, which is how the runner
  // checks that the very same object was passed on. Objects made in another context have other
  // prototypes, and deepStrictEqual compares prototypes, hence the JSON round trip. Each case has
  // its own try block, so one failure does not hide the rest.
  const auto result = testing::runNodeScript(R"js(
const fs = require('fs');
const vm = require('vm');
const assert = require('assert');
const failures = [];
for (const c of JSON.parse(fs.readFileSync('manifest.json', 'utf8'))) {
  const calls = [];
  const record = (name) => (arg, ...more) => calls.push([name, arg, ...more]);
  const context = { Project: { state: { start_commit: record('start_commit'), start_file: record('start_file'),
                                        start_blame: record('start_blame'),
                                        start_comparison: record('start_comparison') } },
                    alert: record('alert') };
  try {
    vm.runInNewContext(fs.readFileSync(c.file, 'utf8'), context);
    assert.strictEqual(calls.length, 1, 'calls: ' + JSON.stringify(calls));
    const [name, arg, ...more] = calls[0];
    assert.strictEqual(name, c.call);
    if (c.call === 'start_comparison') assert.deepStrictEqual(more, c.revisions);
    else assert.strictEqual(more.length, 0);
    if (c.call === 'alert') {
      assert.strictEqual(arg, 'Error ' + c.message);
    } else {
      assert.strictEqual(arg, context.first_state);
      const state = JSON.parse(JSON.stringify(arg));  // out of the script's realm
      if (c.equalTo) assert.deepStrictEqual(state, JSON.parse(c.equalTo));
      if (c.keys.length) assert.deepStrictEqual(Object.keys(state).sort(), c.keys.slice().sort());
    }
  } catch (e) {
    failures.push(c.name + ': ' + e.message);
  }
}
process.stdout.write(failures.length ? failures.join('\n') : 'ok');
)js",
                                             files);
  // Failed cases still exit with 0 and show up in the output; the status catches Node itself
  // breaking down, for example on a malformed manifest.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "ok");
}

class StartState : public ::testing::Test {
 protected:
  StartState() {
    repo_.write("f.txt", "one\ntwo\nthree\n");
    // The explicit length is needed because the text begins with a NUL, which would otherwise make
    // an empty string.
    repo_.write("bin.dat", std::string("\0\1\2", 3));
    repo_.write("dir/g.txt", "g\n");
    repo_.commit("first");
    // Branch a is made between the commits and stays on the first, while b is made after the
    // second. Comparing a with b therefore shows "two" becoming "2" in f.txt.
    repo_.git("branch a");
    repo_.write("f.txt", "one\n2\nthree\n");
    repo_.commit("second");
    repo_.git("branch b");
  }

  std::string script(const StartPageMode& mode) {
    return initialInfoScript(git_, repo_.dir().string(), ignored_, mode);
  }

  // HEAD on a branch that does not exist: it resolves to nothing.
  void unbornHead() { repo_.git("symbolic-ref HEAD refs/heads/nowhere"); }

  // Must stay declared before git_, whose initialiser asks it for the folder. Both are built
  // before the constructor body makes the commits.
  FixtureRepo repo_;
  git::Git git_{repo_.gitDir().string()};
  query::IgnoreRules ignored_;
};

TEST_F(StartState, EachModeHandsItsRecordOrItsMessageToTheClient) {
  const std::string head = testing::trimmed(repo_.git("rev-parse HEAD"));
  // A second git::Git on the same folder, so the expected comparison and blame come from the reply
  // functions and not from the script under test.
  Kelvora app{FrameConfig{}, std::nullopt, std::make_unique<git::Git>(repo_.gitDir().string()), repo_.dir().string(),
              DiffWorking{}, {}};
  // This edit stays uncommitted: it gives the working mode a change to report, while the file mode
  // must still show the text at HEAD.
  repo_.write("f.txt", "one\n2\nthree\nfour\n");
  // Scripts and expected values are evaluated as the list is built, after the edit above. "a~5"
  // fails because a sits on the root commit, which has no ancestors.
  std::vector<Expectation> cases = {
      {"working", script(DiffWorking{}), "start_commit", "", kDetailKeys, ""},
      {"compare", script(DiffCompare{"a", "b"}), "start_comparison", getBranchComparisonR(app, "a", "b"), kDetailKeys, "",
       {"a", "b"}},
      {"blame", script(DiffBlame{"f.txt"}), "start_blame", getBlameR(app, head, {"f.txt"}), kBlameKeys, ""},
      {"file", script(DiffFile{"f.txt"}), "start_file", "", kParentFileKeys, ""},
      {"a backslash is part of a name", script(DiffFile{"dir\\g.txt"}), "alert", "", {},
       query::fileAtHead(git_, "dir\\g.txt").error()},
      {"file written with doubled separators", script(DiffFile{"dir//g.txt"}), "start_file",
       resultToValue(query::fileAtHead(git_, "dir/g.txt")), kParentFileKeys, ""},
      {"compare of a name that resolves to nothing", script(DiffCompare{"a", "a~5"}), "alert", "", {},
       query::compareRevisions(git_, 3, "a", "a~5").error()},
      {"compare of a name that is no reference", script(DiffCompare{"a", "nosuch"}), "alert", "", {},
       "Can't resolve revision: nosuch"},
      {"compare from a bare \"~\", one parent back", script(DiffCompare{"b~", "b"}), "start_comparison", "", kDetailKeys, "",
       {"b~", "b"}},
      {"compare of HEAD and its parent, as git names them", script(DiffCompare{"HEAD~1", "@"}), "start_comparison", "",
       kDetailKeys, "", {"HEAD~1", "@"}},
      {"blame of a binary file", script(DiffBlame{"bin.dat"}), "alert", "", {}, "Can't perform blame on a binary file"},
      {"file that is not there", script(DiffFile{"missing.txt"}), "alert", "", {},
       query::fileAtHead(git_, "missing.txt").error()},
  };
  // These checks pick cases by position, so a case inserted earlier shifts them; index 10 is the
  // blame of the binary file. Commit and comparison scripts end in a newline, the others do not.
  EXPECT_TRUE(cases[0].script.ends_with(";\n"));
  EXPECT_TRUE(cases[1].script.ends_with("Project.state.start_comparison( first_state, \"a\", \"b\" );\n"));
  EXPECT_TRUE(cases[2].script.ends_with("Project.state.start_blame( first_state );"));
  EXPECT_TRUE(cases[3].script.ends_with("Project.state.start_file( first_state );"));
  EXPECT_TRUE(cases[10].script.ends_with("\");"));
  // The closing quote right after the third line proves that the uncommitted "four" is absent.
  EXPECT_NE(cases[3].script.find("\"data\":\"one\\n2\\nthree\\n\""), std::string::npos) << "the file at HEAD";
  expectUnderNode(cases);
}

TEST_F(StartState, AnUnbornBranchSaysThereAreNoCommitsYetButComparesStill) {
  unbornHead();
  const std::string none =
      "alert(\"Error The repository has no commits yet (HEAD names the branch \\\"nowhere\\\", which has none)\");";
  EXPECT_EQ(script(DiffWorking{}), none);
  EXPECT_EQ(script(DiffBlame{"f.txt"}), none);
  EXPECT_EQ(script(DiffFile{"f.txt"}), none);
  // Moving HEAD leaves the branch master in place, and comparing it with itself still starts a
  // comparison.
  EXPECT_NE(script(DiffCompare{"master", "master"}).find("start_comparison"), std::string::npos);
}

TEST_F(StartState, AnUnresolvableHeadGivesEachModeItsMessageButComparesStill) {
  // The target lies outside refs/heads, so this is not treated as a branch without commits, and
  // each mode answers in its own wording.
  repo_.write(".git/HEAD", "ref: refs/tags/nowhere\n");
  const std::vector<Expectation> cases = {
      {"working", script(DiffWorking{}), "alert", "", {}, "Problem reading HEAD ref"},
      {"blame", script(DiffBlame{"f.txt"}), "alert", "", {}, "can't read HEAD ref"},
      {"file", script(DiffFile{"f.txt"}), "alert", "", {}, "Can't read HEAD"},
      {"compare", script(DiffCompare{"a", "b"}), "start_comparison",
       resultToValue(query::compareRevisions(git_, 3, "a", "b")), kDetailKeys, "", {"a", "b"}},
  };
  EXPECT_EQ(cases[0].script, "alert(\"Error Problem reading HEAD ref\");");
  EXPECT_EQ(cases[1].script, "alert(\"Error can't read HEAD ref\");");
  EXPECT_EQ(cases[2].script, "alert(\"Error Can't read HEAD\");");
  expectUnderNode(cases);
}

TEST_F(StartState, AHeadNamingNoCommitFailsTheWorkingCopyQuery) {
  // Forty hex digits form a valid object name, so HEAD still resolves; the failure comes later,
  // when no such commit is found.
  repo_.write(".git/refs/heads/master", std::string(40, 'e') + "\n");
  const std::string body = script(DiffWorking{});
  EXPECT_EQ(body, "alert(\"Error Invalid parent: " + std::string(40, 'e') + "\");");
}

TEST_F(StartState, AnyMessageMakesAnAlertThatParsesAndSaysIt) {
  // Covers quotes, a backslash, a newline, a closing script tag and UTF-8 sequences of two, three
  // and four bytes.
  const std::string hostile = "a \"quote\" \\ back\nslash </script> \xE2\x80\xA8 caf\xC3\xA9 \xF0\x9F\x98\x80";
  // Failed results go straight to startStateScript, so no repository state is needed to produce
  // the text. The empty message must still alert "Error " with its trailing space.
  std::vector<Expectation> cases = {
      {"direct", startStateScript(query::Result<query::CommitDetail>(query::fail(hostile)), startCommitCall), "alert",
       "", {}, hostile},
      {"empty", startStateScript(query::Result<query::BlameInfo>(query::fail("")), startBlameCall), "alert", "", {}, ""},
  };
  // A revision typed on the command line reaches the message as it was typed
  // (a branch name may hold quotes, "<" and non-ASCII; going past its root fails).
  const std::string branch = "x\"</script>caf\xC3\xA9";
  // The name holds a quote and angle brackets, which the shell would otherwise interpret.
  repo_.git("branch " + testing::shellQuote(branch));
  const std::string typed = script(DiffCompare{branch + "~9", "b"});
  const std::string message = query::compareRevisions(git_, 3, branch + "~9", "b").error();
  cases.push_back({"typed revision", typed, "alert", "", {}, message});
  // The message holds the tag but the script text must not, since it would end an enclosing script
  // element. The Node run then shows that the escaped form reads back unchanged.
  EXPECT_NE(message.find("</script>"), std::string::npos);
  EXPECT_EQ(typed.find("</script>"), std::string::npos);
  expectUnderNode(cases);
}

// Both scripts come from the same git_ and ignored_ objects, so a result kept from the first
// request would show up in the second.
TEST_F(StartState, EachRequestSeesTheWorkingCopyAsItIsThen) {
  repo_.write("f.txt", "one\nfirst edit\nthree\n");
  const std::string before = script(DiffWorking{});
  repo_.write("f.txt", "one\nsecond edit\nthree\n");
  const std::string after = script(DiffWorking{});
  EXPECT_NE(before.find("first edit"), std::string::npos);
  EXPECT_EQ(after.find("first edit"), std::string::npos);
  EXPECT_NE(after.find("second edit"), std::string::npos);
}

TEST_F(StartState, AnUnreadableHeadFailsTheRequestInsteadOfMakingAScript) {
  // With no target after "ref: ", HEAD raises an exception instead of yielding a failed result, so
  // there is no alert script to compare.
  repo_.write(".git/HEAD", "ref: ");
  EXPECT_THROW(script(DiffWorking{}), FatalError);
  EXPECT_THROW(script(DiffBlame{"f.txt"}), FatalError);
  EXPECT_NO_THROW(script(DiffCompare{"a", "b"})) << "the comparison never reads HEAD";
}

}  // namespace
}  // namespace kelvora::web
