/*
 * Holds the generated JavaScript externs to an exact text, has Node parse them, and tests the type
 * printer on small types made for it. A Describe specialization gives the printer a type's kind,
 * name and members; a ClosureEnvironment carries declared names and finished declarations from one
 * call to the next. That state decides the output: a nested type prints as its name when that is
 * declared or is just being spelled out, and is otherwise written out in place, so the order of
 * calls matters.
 */
#include "closure/externs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "closure/reply_descriptions.h"
#include "closure/type_printer.h"
#include "support/node_script.h"

namespace kelvora::closure {
namespace {

// The externs as the client's annotations were written against: any change to
// a description, its order or the declaration order shows here.
const char* const kExpectedExterns = R"js(/** @typedef {{ error: string }} */
var ErrorReturn;

/** @typedef {string} */
var Ref;

/** @typedef {{ beg: number,
                end: number }} */
var SubModification;

/** @typedef {{ way: string,
                orig_idx: number,
                dest_idx: number,
                size: number,
                sub: Array.<Array.<SubModification>> }} */
var DiffCommand;

/** @typedef {{ line: number,
                bytes: number }} */
var LineCut;

/** @typedef {{ way: string,
                orig_idx: number,
                dest_idx: number,
                size: number,
                sub: Array.<Array.<SubModification>>,
                data: Array.<string>,
                cut: (Array.<LineCut>|undefined) }} */
var DiffWithContext;

/** @typedef {{ kind: string,
                name: string,
                hash: Ref,
                binary: boolean,
                children: Array.<CommitTreeDiff>,
                diff: Array.<DiffWithContext>,
                too_large: number }} */
var CommitTreeDiff;

/** @typedef {{ message: string,
                parents_sha: Array.<{ parent_commit: Array.<Ref>,
                message: string,
                key: Ref,
                author: string,
                timestamp: number }>,
                key: Ref,
                author: string,
                file_changes: Array.<CommitTreeDiff>,
                timestamp: number,
                timezone: number }} */
var CommitDetail;

/** @enum {string} */
var DiffAction = {
   DiffAddition: "+",
   DiffDeletion: "-",
   DiffNeutral: "="
};

/** @typedef {{ commit: Ref,
                parent_commit: Array.<Ref>,
                message: string,
                author: string,
                timestamp: number,
                timezone: number }} */
var CommitPath;

/** @typedef {{ data: string,
                binary: boolean,
                filekey: Ref,
                filename: string,
                parent_commit: Array.<{ parent_commit: Array.<Ref>,
                message: string,
                key: Ref,
                author: string,
                timestamp: number }>,
                message: string,
                diff: Array.<DiffCommand>,
                path: Array.<CommitPath>,
                path_omitted: number,
                key: Ref,
                author: string,
                timestamp: number,
                timezone: number }} */
var ParentFile;

/** @typedef {{ parent_commit: Array.<Ref>,
                message: string,
                key: Ref,
                author: string,
                timestamp: number }} */
var CommitOverview;

/** @typedef {{ name: string,
                key: Ref }} */
var BranchInfo;

/** @typedef {{ name: string,
                branches: Array.<BranchInfo> }} */
var RemoteBranches;

/** @typedef {{ data_orig: string,
                ref_orig: Ref,
                data_dest: string,
                ref_dest: Ref,
                diff: Array.<DiffCommand> }} */
var FileComparison;

/** @typedef {{ idx: number,
                size: number,
                orig_idx: number,
                tag: CommitOverview }} */
var BlameRangeSource;

/** @typedef {{ data: string,
                ranges: Array.<BlameRangeSource>,
                filename: string,
                earliest: number,
                latest: number }} */
var BlameInfo;

)js";

// The order of declarations shows inside the entries: CommitDetail precedes CommitOverview and
// spells out a record with the same fields, while BlameRangeSource follows it and writes the name.
// Moving a declaration can therefore change other entries too.
TEST(Externs, AreTheSeventeenDeclarationsByteForByte) {
  const std::string& text = externsFile();
  EXPECT_EQ(text, kExpectedExterns);
  EXPECT_EQ(text.size(), 3368u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 121);
  EXPECT_TRUE(text.ends_with("\n\n"));
  EXPECT_EQ(&externsFile(), &text) << "built once and shared";
}

TEST(Externs, ParseAsJavaScript) {
  // The outer script starts the same Node binary with --check, which parses the file without
  // running it. A syntax error makes that child exit nonzero, execFileSync throws, and "ok" is
  // never written.
  const auto result = testing::runNodeScript(
      "const { execFileSync } = require('child_process');\n"
      "execFileSync(process.execPath, ['--check', 'kelvora.extern.js'], { stdio: 'inherit' });\n"
      "process.stdout.write('ok');\n",
      {{"kelvora.extern.js", externsFile()}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "ok");
}

// --- The printer on small types of its own ------------------------------------

struct Empty {};
struct One {
  std::int32_t n;
};
// Refers to itself through a vector, so a printer that expanded it without a stop would not end.
struct Node {
  std::vector<Node> kids;
};
// Reaches Node from a record with another name, so Node is still undeclared when its expansion
// begins.
struct HoldsNode {
  Node node;
};
enum class Color { Red, Blue };
struct UsesColor {
  Color color;
  std::vector<Color> more;
};
struct UsesRef {
  git::Ref ref;
  One one;
};

}  // namespace

// The specializations must stand in the namespace of the primary template, so the unnamed
// namespace is closed before them; its types stay visible here. They must also come before the
// first use that would instantiate them.
template <>
struct Describe<Empty> {
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "Empty";
  // No members leave nothing between the opening "{ " and the closing " }", hence the two spaces
  // in the expected "{  }".
  static constexpr auto members = std::tuple{};
};
template <>
struct Describe<One> {
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "One";
  static constexpr auto members = std::tuple{member<One>("n", &One::n)};
};
template <>
struct Describe<Node> {
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "Node";
  static constexpr auto members = std::tuple{member<Node>("kids", &Node::kids)};
};
template <>
struct Describe<HoldsNode> {
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "HoldsNode";
  static constexpr auto members = std::tuple{member<HoldsNode>("node", &HoldsNode::node)};
};
// Representation is the type the enum prints as while Color is undeclared; in the declaration,
// entryName gives the key and convert the value of each entry, in the order of values.
template <>
struct Describe<Color> {
  static constexpr Kind kind = Kind::Enum;
  static constexpr std::string_view name = "Color";
  using Representation = std::string_view;
  static constexpr std::array values{Color::Red, Color::Blue};
  static constexpr std::string_view entryName(Color c) { return c == Color::Red ? "Red" : "Blue"; }
  // The quote inside Red's value checks escaping: the declaration must write it with a backslash
  // before it.
  static constexpr std::string_view convert(Color c) { return c == Color::Red ? "r\"" : "b"; }
};
template <>
struct Describe<UsesColor> {
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "UsesColor";
  static constexpr auto members =
      std::tuple{member<UsesColor>("color", &UsesColor::color), member<UsesColor>("more", &UsesColor::more)};
};
template <>
struct Describe<UsesRef> {
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "UsesRef";
  // The %s in the member name would be damaged if the printer passed names through a printf-style
  // format.
  static constexpr auto members = std::tuple{member<UsesRef>("ref%s", &UsesRef::ref), member<UsesRef>("one", &UsesRef::one)};
};

namespace {

// steps prepares the environment and returns the rendered text. declaredAfter lists the names
// declared by then in sorted order, capitals before small letters, so "Ref" follows "One" even
// when it was declared first.
struct PrinterCase {
  const char* name;
  std::function<std::string(ClosureEnvironment&)> steps;
  std::string expected;
  std::vector<std::string> declaredAfter;
};

TEST(TypePrinter, SpellsOutOrNamesNestedTypesByWhatIsDeclared) {
  const std::string sep(memberSeparator);
  // renderNamedType adds the name of the type it is asked for, but not those of records spelled
  // out inside it; renderTypeRef leaves no name for UsesRef. Plain string and number members add
  // none either, while an enum's representation does, which is where "string" comes from.
  const PrinterCase cases[] = {
      {"record without members", [](auto& env) { return renderNamedType<Empty>(env); }, "{  }", {"Empty"}},
      {"one member, no separator", [](auto& env) { return renderNamedType<One>(env); }, "{ n: number }", {"One"}},
      {"declared name prints bare and changes nothing",
       [](auto& env) {
         // Only the name is planted, with no declaration behind it; that alone makes the printer
         // write the bare name.
         env.declaredNames.emplace("One");
         return renderNamedType<One>(env);
       },
       "One",
       {"One"}},
      {"self-reference by name inside its own declaration", [](auto& env) { return renderNamedType<Node>(env); },
       "{ kids: Array.<Node> }", {"Node"}},
      {"self-reference spelled out undeclared stops at its name",
       [](auto& env) { return renderNamedType<HoldsNode>(env); }, "{ node: { kids: Array.<Node> } }", {"HoldsNode"}},
      {"enum before its declaration is its representation, which it declares",
       [](auto& env) { return renderNamedType<UsesColor>(env); }, "{ color: string" + sep + "more: Array.<string> }",
       {"UsesColor", "string"}},
      {"enum after its declaration by name",
       [](auto& env) {
         declareType<Color>(env);
         return renderNamedType<UsesColor>(env);
       },
       "{ color: Color" + sep + "more: Array.<Color> }",
       {"Color", "UsesColor", "string"}},
      {"typedef and record nested before their declarations; % copied as is",
       [](auto& env) { return renderTypeRef<UsesRef>(env); }, "{ ref%s: string" + sep + "one: { n: number } }", {}},
      {"typedef and record nested after their declarations",
       [](auto& env) {
         declareType<git::Ref>(env);
         declareType<One>(env);
         return renderTypeRef<UsesRef>(env);
       },
       "{ ref%s: Ref" + sep + "one: One }",
       {"One", "Ref"}},
  };
  for (const auto& c : cases) {
    // Each row needs a fresh environment, since names left by one row would change what the next
    // one prints.
    ClosureEnvironment env;
    EXPECT_EQ(c.steps(env), c.expected) << c.name;
    EXPECT_EQ(std::vector<std::string>(env.declaredNames.begin(), env.declaredNames.end()), c.declaredAfter) << c.name;
    // What is marked as being expanded must be cleared again when rendering returns, after the
    // self-referring rows too.
    EXPECT_TRUE(env.expanding.empty()) << c.name;
  }
}

TEST(TypePrinter, DeclarationsOfEnumsTypedefsAndRepeats) {
  ClosureEnvironment env;
  declareType<Color>(env);
  declareType<git::Ref>(env);
  // The second call is not dropped: it appends another declaration, and since Ref is taken by
  // then, the typedef names itself.
  declareType<git::Ref>(env);
  ASSERT_EQ(env.declarations.size(), 3u);
  EXPECT_EQ(env.declarations[0], "/** @enum {string} */\nvar Color = {\n   Red: \"r\\\"\",\n   Blue: \"b\"\n};\n\n");
  EXPECT_EQ(env.declarations[1], "/** @typedef {string} */\nvar Ref;\n\n");
  EXPECT_EQ(env.declarations[2], "/** @typedef {Ref} */\nvar Ref;\n\n") << "a taken name declares its bare name";
  EXPECT_EQ(renderDeclarations<>(), "");
}

}  // namespace
}  // namespace kelvora::closure
