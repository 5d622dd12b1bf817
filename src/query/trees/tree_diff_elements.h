// What the browser receives of a tree diff. The diff answers one folder
// tree: the root (empty name) whose elements carry plain entry names. A
// change list ("file_changes" of every CommitDetail) is that tree flattened
// to its leaves, each named by its full path ("/" before every folder name
// and before the leaf's own name: /src/main.c), keeping only changed files.
// Walks use an explicit stack: folder depth comes from the data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "query/core/records.h"

namespace kelvora::query {

// True for additions, deletions and modifications (binary ones too); false
// for unchanged files and folders.
bool isFileChange(const CommitTreeDiff& element);

// `prefix`, "/", `name`; the separator is added even to an empty prefix.
std::string joinTreePath(std::string_view prefix, std::string_view name);

// The leaves below `element` in tree order, each renamed to its path; a
// folder's own name starts the paths (the root's empty name gives the
// leading "/"). A leaf given alone comes back unchanged.
std::vector<CommitTreeDiff> flattenTreeDiff(const CommitTreeDiff& element);
// The leaves of `element` as if it stood in the folder `prefix`: a leaf
// named x comes back named prefix + "/x".
std::vector<CommitTreeDiff> flattenUnderPath(std::string_view prefix, const CommitTreeDiff& element);

// The change list of a CommitDetail: flattenTreeDiff(root) keeping only
// isFileChange, in order. Takes the tree to move line diffs, not copy them.
std::vector<CommitTreeDiff> changedFiles(CommitTreeDiff root);

// The element seen from the other side: additions and deletions swap at
// every depth, line diffs read backwards (swapCommandSides, lines kept).
CommitTreeDiff invertTreeDiff(CommitTreeDiff element);

}  // namespace kelvora::query
