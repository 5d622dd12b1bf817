// The handlers of the query routes: each turns the route's pieces into one
// query on the application's repository and answers its whole JSON body, a
// failed query as the error reply (status 200 all the same). Nothing is
// caught: a fatal error leaves the handler and the frame answers its 500.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "web/application.h"

namespace kelvora::web {

// /ask_commit/<commit>: the files the commit changed, without line diffs.
std::string getCommitOverviewR(const Kelvora& app, const std::string& commit);
// /commit/<commit>: the commit with its line diffs (3 lines of context).
std::string getCommitR(const Kelvora& app, const std::string& commit);
// /ask_commit_tree/<commit>: the whole tree against the first parent's, as one element.
std::string getCommitTreeR(const Kelvora& app, const std::string& commit);
// /commit_list/<count>/<commit>: `count` overviews along first parents; the
// commit piece is not read for a count of 0 or less.
std::string getCommitListR(const Kelvora& app, std::int32_t count, const std::string& commit);
// /branches_list: the branches grouped by remote.
std::string getBranchesR(const Kelvora& app);

// /compare_branches/<source>/<destination>: two revisions, or a revision and
// the working copy (either side "__WORKING_DIR__"), as one CommitDetail
// whose changes lead from the source to the destination.
std::string getBranchComparisonR(const Kelvora& app, const std::string& source, const std::string& destination);

// /blame/<commit>/<path…>: the blame of the file at that commit (40 hex digits).
std::string getBlameR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path);

// /ask_parent/<commit or __WORKING_DIR__>/<path…>: one version of a file and the one before it.
std::string getFileParentR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path);

// /compare_files/<rev1>/<path1>/<rev2>/<path2…>: two files side by side;
// the first path is one piece, the second one piece per name.
std::string getFileComparisonR(const Kelvora& app, const std::string& firstRevision, const std::string& firstPath,
                               const std::string& secondRevision, const std::vector<std::string>& secondPath);

}  // namespace kelvora::web
