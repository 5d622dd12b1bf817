// The file the browser is opened on: a page that forwards to the start
// address. The address holds the access token, and a program's command
// line is readable by every user of the machine (the opener's while it
// runs, the browser's for as long as it runs), so the command lines get
// the file's name and the token stays in the file: mode 600, in a folder
// only this user may enter, removed when the program ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::web {

// The page's bytes: an HTML refresh to `address`, and a link to it.
std::string forwardingHtml(std::string_view address);

// `path` as a file:// address, every byte outside letters, digits, "/" and
// "-._~" percent-encoded.
std::string fileAddress(std::string_view path);

// The private folder for this user's run-time files, made when missing
// with mode 700 (and set to it when it is this user's with a wider one):
// "kelvora" in `runtimeFolder` ($XDG_RUNTIME_DIR) when that is given and
// serves, else ".cache/kelvora" in `home`. Absent when neither serves (a
// folder of another user, a link); `failure` says why.
std::optional<std::string> privateFolder(const char* runtimeFolder, const char* home, std::string& failure);

class ForwardingPage {
 public:
  // Writes the page forwarding to `address` as "start-PORT.html" in
  // `folder` (a file of an earlier run on that port is replaced): a new
  // file, mode 600, never one reached through a link. Absent on failure,
  // `failure` saying why.
  static std::unique_ptr<ForwardingPage> write(const std::string& folder, int port, std::string_view address,
                                               std::string& failure);
  ~ForwardingPage() { remove(); }
  ForwardingPage(const ForwardingPage&) = delete;
  ForwardingPage& operator=(const ForwardingPage&) = delete;

  const std::string& path() const { return path_; }
  // What the browser is opened on.
  std::string address() const { return fileAddress(path_); }
  // Removes the file (again: nothing). Also before the process ends on
  // SIGINT, SIGTERM or SIGHUP, once removeOnSignals() was called.
  void remove() const noexcept;
  // From now on those signals remove the file, then end the process as
  // they would have. For one page of the process only.
  void removeOnSignals() const;

 private:
  explicit ForwardingPage(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace kelvora::web
