// The handlers of the query routes: each turns the route's pieces into one
// query on the application's repository and answers its whole JSON body, a
// failed query as the error reply (status 200 all the same). Nothing is
// caught: a fatal error leaves the handler and the frame answers its 500.
#pragma once

#include <string>
#include <vector>

#include "web/application.h"

namespace kelvora::web {

// /blame/<commit>/<path…>: the blame of the file at that commit (40 hex digits).
std::string getBlameR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path);

// /ask_parent/<commit or __WORKING_DIR__>/<path…>: one version of a file and the one before it.
std::string getFileParentR(const Kelvora& app, const std::string& commit, const std::vector<std::string>& path);

// /compare_files/<rev1>/<path1>/<rev2>/<path2…>: two files side by side;
// the first path is one piece, the second one piece per name.
std::string getFileComparisonR(const Kelvora& app, const std::string& firstRevision, const std::string& firstPath,
                               const std::string& secondRevision, const std::vector<std::string>& secondPath);

}  // namespace kelvora::web
