// The JSON writer on replies shaped like the big ones of a real repository:
// a commit touching many source files (line diffs with context and refined
// ranges) and the blame of a 10 MB file. Throughput is of JSON written.
//
// With BENCH_JSON_REPO set to a git directory, also the commit route's two
// halves on one of its commits (BENCH_JSON_COMMIT, default "shape-merge" of
// the query corpus): the commit-detail query alone, query and JSON as the
// handler runs them, and the JSON of an answer kept across iterations.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "closure/json_string.h"
#include "closure/json_writer.h"
#include "closure/reply_descriptions.h"
#include "diff/refined_diff.h"
#include "git/repository/repository.h"
#include "query/trees/commit_detail.h"
#include "query/core/commit_queries.h"

namespace {

using namespace kelvora;

const char* const kWords[] = {"int",   "return", "value", "index", "buffer", "(",     ")",      "{",     "}",
                              "if",    "else",   "for",   "auto",  "const",  "std::", "string", "size_t", "=",
                              "+= 1;", "->",     "//",    "a",     "\"x\"",  "<",     ">",      "\t"};

std::string sourceLine(std::mt19937& rng) {
  std::string line;
  const int words = 3 + static_cast<int>(rng() % 10);
  for (int i = 0; i < words; ++i) {
    if (i) line += ' ';
    line += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
  }
  return line;
}

std::string sourceFile(std::mt19937& rng, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += sourceLine(rng) + "\n";
  return text;
}

// The same file with a few lines replaced, inserted and deleted.
std::string edited(const std::string& text, std::mt19937& rng) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  for (int i = 0; i < 12; ++i) {
    const std::size_t at = rng() % lines.size();
    switch (rng() % 3) {
      case 0: lines[at] += " changed"; break;
      case 1: lines.insert(lines.begin() + static_cast<long>(at), sourceLine(rng)); break;
      default: lines.erase(lines.begin() + static_cast<long>(at));
    }
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

query::CommitOverview overview(std::mt19937& rng) {
  query::CommitOverview o;
  for (auto& b : o.overviewRef.bytes) b = static_cast<std::uint8_t>(rng());
  o.overviewParents.push_back(o.overviewRef);
  o.overviewMessage = "Fix the parser when a line ends without a newline\n\nLonger explanation of the change.";
  o.overviewAuthor = "A U Thor";
  o.overviewTimestamp = 1600000000 + static_cast<std::int64_t>(rng() % 100000000);
  return o;
}

const query::CommitDetail& bigCommit() {
  static const query::CommitDetail detail = [] {
    std::mt19937 rng(7);
    query::CommitDetail d;
    d.detailMessage = "Rename the buffer helpers across the tree";
    d.detailParents.push_back(overview(rng));
    d.detailAuthor = "A U Thor";
    for (int f = 0; f < 1500; ++f) {
      const std::string before = sourceFile(rng, 300);
      git::Ref ref;
      ref.bytes[0] = static_cast<std::uint8_t>(f);
      d.detailChanges.push_back(query::makeModifyElement("src/module" + std::to_string(f / 40) + "/file" +
                                                             std::to_string(f) + ".cpp",
                                                         ref, diff::refinedDiff(3, before, edited(before, rng))));
    }
    return d;
  }();
  return detail;
}

const query::BlameInfo& bigBlame() {
  static const query::BlameInfo blame = [] {
    std::mt19937 rng(11);
    query::BlameInfo b;
    b.blameFilename = "src/generated/tables.cpp";
    std::vector<query::CommitOverview> commits;
    for (int i = 0; i < 500; ++i) commits.push_back(overview(rng));
    std::int32_t line = 0;
    while (b.blameData.size() < 10'000'000) {
      const std::int32_t size = 1 + static_cast<std::int32_t>(rng() % 8);
      for (std::int32_t i = 0; i < size; ++i) b.blameData += sourceLine(rng) + "\n";
      b.blameRanges.push_back({line, size, line / 2, commits[rng() % commits.size()]});
      line += size;
    }
    b.blameEarliest = 1600000000;
    b.blameLatest = 1700000000;
    return b;
  }();
  return blame;
}

template <class T>
void writeReply(benchmark::State& state, const T& value) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = closure::toJson(value);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["json_MB"] = static_cast<double>(bytes) / 1e6;
}

// The same into one buffer kept across iterations: the writer without the
// cost of fresh memory (the page faults of a new multi-megabyte body) and
// without the final copy into the reply's string.
template <class T>
void writeReused(benchmark::State& state, const T& value) {
  closure::JsonOutput output;
  for (auto _ : state) {
    output.clear();
    closure::appendJson(value, output);
    benchmark::DoNotOptimize(output.text().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.text().size()));
}

void BM_CommitDetailJson(benchmark::State& state) { writeReply(state, bigCommit()); }
void BM_BlameInfoJson(benchmark::State& state) { writeReply(state, bigBlame()); }
void BM_CommitDetailJsonReusedOutput(benchmark::State& state) { writeReused(state, bigCommit()); }
void BM_BlameInfoJsonReusedOutput(benchmark::State& state) { writeReused(state, bigBlame()); }

void escape(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::string out;
    closure::appendJsonString(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EscapeSourceText(benchmark::State& state) { escape(state, bigBlame().blameData); }
void BM_EscapeNonAsciiText(benchmark::State& state) {
  std::string text;
  while (text.size() < 10'000'000) text += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE2\x82\xAC 5 \xF0\x9F\x98\x80\n";
  escape(state, text);
}

// --- The commit route on a real repository -----------------------------------

struct CorpusCommit {
  std::unique_ptr<git::Git> git;
  git::Ref commit;
};

CorpusCommit& corpusCommit() {
  static CorpusCommit corpus = [] {
    const char* commit = std::getenv("BENCH_JSON_COMMIT");
    CorpusCommit c{std::make_unique<git::Git>(std::getenv("BENCH_JSON_REPO")), {}};
    query::Result<git::Ref> ref = query::resolveRevision(*c.git, commit ? commit : "shape-merge");
    if (!ref) throw std::runtime_error(ref.error());
    c.commit = *ref;
    return c;
  }();
  return corpus;
}

// The commit route's query as its handler calls it: 3 lines of context, line diffs.
query::CommitDetail corpusDetail() {
  CorpusCommit& c = corpusCommit();
  query::Result<query::CommitDetail> detail = query::commitDetail(*c.git, 3, true, c.commit);
  if (!detail) throw std::runtime_error(detail.error());
  return std::move(*detail);
}

void BM_CorpusCommitQuery(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corpusDetail());
}
// The route as its handler runs it: the query, then the JSON of its answer
// while the answer is fresh in the caches. Route minus query is JSON's share.
void BM_CorpusCommitRoute(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(closure::toJson(corpusDetail()));
}
void BM_CorpusCommitJson(benchmark::State& state) {
  static const query::CommitDetail detail = corpusDetail();
  writeReply(state, detail);
  state.counters["files"] = static_cast<double>(detail.detailChanges.size());
}

BENCHMARK(BM_CommitDetailJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlameInfoJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitDetailJsonReusedOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlameInfoJsonReusedOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeSourceText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeNonAsciiText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("BENCH_JSON_REPO") != nullptr) {
    benchmark::RegisterBenchmark("BM_CorpusCommitQuery", BM_CorpusCommitQuery)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CorpusCommitRoute", BM_CorpusCommitRoute)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CorpusCommitJson", BM_CorpusCommitJson)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
