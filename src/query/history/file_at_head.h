// The file view of the start page in file mode: the file in the commit HEAD
// names, with the line diff from its version in HEAD's first parent.
#pragma once

#include <string_view>

#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/core/result.h"

namespace kelvora::query {

// The ParentFile of `path` at HEAD, its path list holding HEAD alone. When
// HEAD is a root commit or added the file, the previous version is empty.
Result<ParentFile> fileAtHead(git::Git& git, std::string_view path);

}  // namespace kelvora::query
