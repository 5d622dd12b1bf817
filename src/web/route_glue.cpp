#include "web/route_glue.h"

#include "web/embedded_files.h"
#include "web/static_files.h"

namespace kelvora::web {
namespace {

struct ClientFile {
  RouteKind route;
  std::string_view name;  // in the development folder and in the embedded table
  std::string_view contentType;
};

constexpr ClientFile kClientFiles[] = {
    {RouteKind::RootR, "base_page.html", kHtmlType},
    {RouteKind::Composed, "composed.js", kPlainType},
    {RouteKind::KelvoraCss, "kelvora.css", kCssType},
    {RouteKind::KelvoraJs, "kelvora.js", kPlainType},
    {RouteKind::Favicon, "favicon.ico", kPlainType},
    {RouteKind::Syntax_highlight, "syntax-highlight.css", kCssType},
    {RouteKind::Hilitra, "hilitra.js", kPlainType},
    {RouteKind::ThirdParty, "third_party.js", kPlainType},
};

Reply clientFileReply(const Kelvora& app, const ClientFile& file) {
  return Reply{200, std::string(file.contentType),
               serveEmbeddedFile(app.devFolder, file.name, embeddedFile(file.name))};
}

Reply iconReply() {
  std::optional<std::string> icon = readRegularFile(std::string(kIconFile));
  if (!icon) return errorReply(404);
  return Reply{200, std::string(kIconType), std::move(*icon)};
}

}  // namespace

Reply runRoute(const Kelvora& app, const AppRoute& route) {
  for (const ClientFile& file : kClientFiles)
    if (file.route == route.kind) return clientFileReply(app, file);
  switch (route.kind) {
    case RouteKind::FaviconR: return iconReply();
    case RouteKind::QuitR: throw NormalExit();
    default: return errorReply(404);
  }
}

}  // namespace kelvora::web
