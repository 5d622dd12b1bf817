// A whole folder as tree-diff elements, for an entry that only one side of a
// comparison holds (the tree diff, the working-copy diff) and for a folder
// that is the same on both sides (the commit tree shows it whole).
// What an entry is comes from its mode: a folder's tree is read (through the
// repository's tree cache), a submodule's commit is never read (it lives in
// another repository), a file is not read at all. A folder whose tree cannot
// be read is shown as a leaf like a file, so nothing fails and nothing
// vanishes. Names are made text by text::nameText.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "git/repository/read_object.h"
#include "git/repository/repository.h"
#include "query/core/records.h"

namespace kelvora::query {

// makeAddElement or makeDelElement: what a leaf of a one-sided folder says.
using ElementBuilder = CommitTreeDiff (*)(std::string name, Ref ref);

// The element of an entry only one side holds: the builder's leaf for a
// file, a submodule or an unreadable folder; else treeElementsOf its tree.
CommitTreeDiff wholeEntryElement(git::Git& git, ElementBuilder builder, const git::TreeEntry& entry);

// TreeElement(name, ref, ...) holding every entry of `tree` at every depth,
// in stored order; folders carry their own ref, every other entry is the
// builder's leaf.
CommitTreeDiff treeElementsOf(git::Git& git, ElementBuilder builder, std::string name, const Ref& ref,
                              const git::ParsedTree& tree);

// The element of a folder equal on both sides, as walking both would give
// it: TreeElement(name, null ref, ...) with the entries in name order, files
// and submodules as NeutralElement, folders alike at every depth.
CommitTreeDiff unchangedTreeElement(git::Git& git, std::string name, const git::ParsedTree& tree);

// What wholeEntryElement of `entry`, standing in the folder `folderPath`
// ("" for the root), gives to a change list: its leaves, each named by its
// full path, appended to `out`.
void appendWholeEntryChanges(git::Git& git, ElementBuilder builder, std::string_view folderPath,
                             const git::TreeEntry& entry, std::vector<CommitTreeDiff>& out);

}  // namespace kelvora::query
