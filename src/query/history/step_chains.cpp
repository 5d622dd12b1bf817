#include "query/history/step_chains.h"

#include "text/fatal_error.h"

namespace kelvora::query {

ChainLink<GraphChain::Id> GraphChain::step(Id at) const {
  ChainLink<Id> out;
  out.parent = graph_->firstParentAt(at);
  if (out.parent && (keys_.empty() || graph_->mayChangePath(at, keys_))) {
    out.looksUp = true;
    out.tree = graph_->treeAt(*out.parent);
  }
  return out;
}

bool GraphChain::agrees(Id row, const git::ReadCommit& read) const {
  if (read.info.commitTree != graph_->treeAt(row)) return false;
  const std::vector<Ref>& parents = read.info.commitParents;
  const std::optional<uint32_t> parent = graph_->firstParentAt(row);
  return parents.empty() == !parent && (!parent || parents.front() == graph_->commitAt(*parent));
}

LinkChain::Last LinkChain::lastOf(const Ref& commit, const git::ReadCommit& read) {
  const std::vector<Ref>& parents = read.info.commitParents;
  return Last{commit, parents.empty() ? std::nullopt : std::optional<Ref>(parents.front())};
}

ChainLink<LinkChain::Id> LinkChain::step(const Ref& at) {
  ChainLink<Id> out;
  // The commit stepped to last is where the walk goes on from; any other
  // is read again for its first parent.
  if (!last_ || last_->commit != at) {
    last_.reset();
    const std::optional<git::ReadCommit> read = commits_.readFirstParentLinks(at);
    // The walk stands on it: it was read a moment ago.
    if (!read) throw FatalError("can't read commit " + git::refToHexString(at));
    last_ = lastOf(at, *read);
  }
  out.parent = last_->parent;
  if (!out.parent) return out;
  out.looksUp = true;
  try {
    std::optional<git::ReadCommit> read =
        wholeSteps_ > 0 ? commits_.read(*out.parent) : commits_.readFirstParentLinks(*out.parent);
    if (!read) {
      out.status = PathInCommit::Status::NoCommit;
      return out;
    }
    out.tree = read->info.commitTree;
    last_ = lastOf(*out.parent, *read);
    if (wholeSteps_ > 0) {
      --wholeSteps_;
      whole_.emplace(*out.parent, std::move(*read));
    }
  } catch (...) {
    out.failure = std::current_exception();
  }
  return out;
}

void LinkChain::readWhole(const git::ReadCommit& start, size_t steps) {
  whole_.clear();
  wholeSteps_ = steps;
  // The walk's first step goes on from the start without reading it again.
  if (steps > 0) last_ = lastOf(start.ref, start);
}

std::optional<git::ReadCommit> LinkChain::takeWhole(const Ref& commit) {
  auto at = whole_.find(commit);
  if (at == whole_.end()) return std::nullopt;
  std::optional<git::ReadCommit> out(std::move(at->second));
  whole_.erase(at);
  return out;
}

size_t LinkChain::helpers(size_t count) {
  if (count < kReadAheadFrom || !last_ || noReadAhead_) return 0;
  if (!readAhead_) {
    // A pack that cannot be looked into for the read-ahead is read by the
    // walk's own steps, which fail as they should if it comes to that.
    try {
      readAhead_.reset(new ReadAhead{git::CommitReadAhead(commits_.git(), last_->commit)});
    } catch (const FatalError&) {
      noReadAhead_ = true;
      return 0;
    }
  }
  readAhead_->budget.store(static_cast<int64_t>(count));
  return kReadAheadThreads;
}

}  // namespace kelvora::query
