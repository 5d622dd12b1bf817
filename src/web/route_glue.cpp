/*
 * Turns a matched route into a finished reply. `runRoute` first looks the route up in the table of
 * client files, which come from the development folder or the embedded bytes, and only then
 * switches over the other routes. Query handlers run inside `json`, which turns two kinds of
 * repository error into an ordinary body; other exceptions pass through to the caller. The
 * browser's icon route tries the working copy before the embedded icon.
 */
#include "web/route_glue.h"

#include "git/repository/missing_object.h"
#include "query/paths/working_dir_listing.h"
#include "text/fatal_error.h"
#include "web/embedded_files.h"
#include "web/handlers.h"
#include "web/initial_info.h"
#include "web/json_reply.h"
#include "web/static_files.h"

namespace kelvora::web {
namespace {

struct ClientFile {
  RouteKind route;
  std::string_view name;  // in the development folder and in the embedded table
  std::string_view contentType;
};

// A row here is enough to serve a route, because `runRoute` searches this table before its switch;
// a case for the same kind there would never be reached.
constexpr ClientFile kClientFiles[] = {
    {RouteKind::RootR, "base_page.html", kHtmlType},
    {RouteKind::Composed, "composed.js", scriptContentType},
    {RouteKind::KelvoraCss, "kelvora.css", cssContentType},
    {RouteKind::KelvoraJs, "kelvora.js", scriptContentType},
    {RouteKind::Favicon, "favicon.ico", kPlainTextType},
    {RouteKind::Syntax_highlight, "syntax-highlight.css", cssContentType},
    {RouteKind::Hilitra, "hilitra.js", scriptContentType},
    {RouteKind::ThirdParty, "third_party.js", scriptContentType},
};

Reply clientFileReply(const Kelvora& app, const ClientFile& file) {
  // The embedded bytes are looked up as an argument of the call, so this happens even when the
  // development folder's file wins.
  return serveEmbeddedFile(app.devFolder, file.name, embeddedFile(file.name), file.contentType);
}

// The reply of a query route. An object the repository lacks, or one too
// large to show, is the query's error, as the browser shows any other; the rest of a failure is the frame's.
template <class Query>
Reply json(Query query) {
  std::string body;
  try {
    body = query();
  } catch (const git::MissingObject& missing) {
    body = errorToValue(missing.what());
  } catch (const git::TooLargeObject& tooLarge) {
    body = errorToValue(tooLarge.what());
  }
  // Also reached after a caught error, so the client must tell an error by the body, not by the
  // status.
  return Reply{200, std::string(jsonContentType), std::move(body), std::nullopt};
}

// The working copy's icon file, read like every working-copy file: from the
// root's descriptor, no symlink followed on the way or at the end.
std::optional<std::string> workingCopyIcon(const std::string& workingCopy) {
  const std::string shown = workingCopy + "/" + std::string(kIconFolder) + "/" + std::string(kIconName);
  query::Fd root = query::openRoot(workingCopy);
  query::DiskKind kind = query::DiskKind::Missing;
  query::Fd folder = query::openFolderAt(root.get(), std::string(kIconFolder), shown, kind);
  // Whatever `kind` says, no folder means no icon of its own, and `iconReply` falls back to the
  // embedded one.
  if (!folder) return std::nullopt;
  return readRegularFileAt(folder.get(), std::string(kIconName), shown);
}

Reply iconReply(const Kelvora& app) {
  // Absent also covers a symlink or a file above the size bound; an icon that exists but cannot be
  // read throws instead of falling back.
  std::optional<std::string> icon = workingCopyIcon(app.workingCopy);
  if (!icon) return Reply{200, std::string(kIconType), {}, embeddedFile(kIconName)};
  return Reply{200, std::string(kIconType), std::move(*icon), std::nullopt};
}

}  // namespace

Reply runRoute(const Kelvora& app, const AppRoute& route) {
  for (const ClientFile& file : kClientFiles)
    if (file.route == route.kind) return clientFileReply(app, file);
  switch (route.kind) {
    case RouteKind::FaviconR: return iconReply(app);
    case RouteKind::CommitOverviewR: return json([&] { return getCommitOverviewR(app, route.texts[0]); });
    case RouteKind::CommitTreeR: return json([&] { return getCommitTreeR(app, route.texts[0]); });
    case RouteKind::BranchComparisonR: return json([&] { return getBranchComparisonR(app, route.texts[0], route.texts[1]); });
    case RouteKind::BranchesR: return json([&] { return getBranchesR(app); });
    case RouteKind::CommitR: return json([&] { return getCommitR(app, route.texts[0]); });
    case RouteKind::CommitListR: return json([&] { return getCommitListR(app, route.count, route.texts[0]); });
    case RouteKind::BlameR: return json([&] { return getBlameR(app, route.texts[0], route.rest); });
    case RouteKind::FileParentR: return json([&] { return getFileParentR(app, route.texts[0], route.rest); });
    case RouteKind::FileComparisonR:
      return json([&] { return getFileComparisonR(app, route.texts[0], route.texts[1], route.texts[2], route.rest); });
    case RouteKind::QuitR: throw NormalExit();
    // Not run through `json`: the body is a script, so a missing object here is left to the
    // caller.
    case RouteKind::InitialInfoR: return Reply{200, std::string(scriptContentType), getInitialInfoR(app), std::nullopt};
    case RouteKind::JSONExternR: return Reply{200, std::string(scriptContentType), {}, getJSONExternR()};
    default: break;
  }
  // Reached by a kind that has neither a table row nor a case. The `default` keeps compilers from
  // warning about a new kind in the switch, so a forgotten one shows up only when requested.
  throw FatalError("Invariant violated");
}

}  // namespace kelvora::web
