/*
 * Builds a small HTML page that redirects to an address, and keeps it on disk in a folder checked
 * to belong to the effective user. privateFolder() picks the folder; write() opens it again
 * through ownFolder(), creates the file relative to that descriptor and returns an object that
 * unlinks the file when destroyed. removeOnSignals() copies the path into a static buffer so that
 * a signal handler can do the same unlink, since destructors do not run when a signal ends the
 * process.
 */
#include "web/forwarding_page.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvora::web {
namespace {

constexpr const char* kFolderName = "kelvora";
constexpr const char* kCacheName = ".cache";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthersBits = 077;
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The page a signal removes: written once before the handlers are set,
// only read by them (a handler may use nothing that allocates or locks).
char signalledPath[PATH_MAX];

// Restores the default action before raising the signal again, so that the process ends by that
// signal and its parent can see which one it was. The signal is blocked while its handler runs, so
// the raised one takes effect when the handler returns.
void removeAndEnd(int signal) {
  ::unlink(signalledPath);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::string failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Opens `path` as a folder of this user's that no one else may enter,
// making it when missing; -1 on failure with `failure` set.
int ownFolder(const std::string& path, std::string& failure) {
  // Anything that already exists under this name passes here; the open and the fstat below decide
  // whether it serves.
  if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    failure = failed("cannot make " + path, errno);
    return -1;
  }
  // O_NOFOLLOW refuses a link as the last component. The later checks use the descriptor rather
  // than the path, so they hold for the very folder that was opened.
  int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    failure = failed("cannot open the folder " + path, errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid()) {
    failure = path + " belongs to another user";
    ::close(folder);
    return -1;
  }
  // A folder of mode 755 is set to 700; one that already shuts the others out keeps its mode.
  if ((status.st_mode & kOthersBits) != 0 && ::fchmod(folder, kFolderMode) != 0) {
    failure = failed("cannot make " + path + " private", errno);
    ::close(folder);
    return -1;
  }
  return folder;
}

bool servesAsFolder(const std::string& path, std::string& failure) {
  int folder = ownFolder(path, failure);
  if (folder < 0) return false;
  ::close(folder);
  return true;
}

std::string homeFolder(const char* home) {
  // A home that is null, empty or relative is passed over for the one in the user database.
  if (home != nullptr && *home == '/') return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return {};
}

}  // namespace

std::string forwardingHtml(std::string_view address) {
  std::string to;
  for (char c : address) {
    // The address goes only into double-quoted attributes, where a raw quote would end the value
    // and a raw ampersand could start an entity.
    if (c == '&')
      to += "&amp;";
    else if (c == '"')
      to += "&quot;";
    else if (c == '<')
      to += "&lt;";
    else
      to += c;
  }
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0;url=" + to +
         "\">\n<title>Kelvora</title></head>\n<body><a href=\"" + to + "\">Kelvora</a></body></html>\n";
}

std::string fileAddress(std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (char c : path) {
    // Where char is signed, the cast keeps the shift below from giving a negative index: byte 0xE9
    // becomes %E9, and a space becomes %20.
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::optional<std::string> privateFolder(const char* runtimeFolder, const char* home, std::string& failure) {
  std::string reasons;
  if (runtimeFolder != nullptr && *runtimeFolder == '/') {
    std::string path = std::string(runtimeFolder) + "/" + kFolderName;
    if (servesAsFolder(path, failure)) return path;
    // Kept so that, when the home folder fails as well, the message gives both reasons.
    reasons = failure + "; ";
  }
  std::string base = homeFolder(home);
  if (base.empty()) {
    failure = reasons + "no home folder";
    return std::nullopt;
  }
  // The cache folder is made as the user's programs make it, for the user alone.
  std::string cache = base + "/" + kCacheName;
  if (::mkdir(cache.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    failure = reasons + failed("cannot make " + cache, errno);
    return std::nullopt;
  }
  std::string path = cache + "/" + kFolderName;
  if (servesAsFolder(path, failure)) return path;
  failure = reasons + failure;
  return std::nullopt;
}

std::unique_ptr<ForwardingPage> ForwardingPage::write(const std::string& folder, int port, std::string_view address,
                                                      std::string& failure) {
  int directory = ownFolder(folder, failure);
  if (directory < 0) return nullptr;
  const std::string name = "start-" + std::to_string(port) + ".html";
  // Only this user can have put a file there: one left by a run that was
  // killed on this port is this run's name now.
  ::unlinkat(directory, name.c_str(), 0);
  // O_EXCL fails if something has taken the name again since the unlink, so the address is written
  // only to a file created here with mode 600.
  int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  // Saved at once, because closing the directory may change errno before the message is built.
  int openError = errno;
  ::close(directory);
  std::string path = folder + "/" + name;
  if (file < 0) {
    failure = failed("cannot make " + path, openError);
    return nullptr;
  }
  std::unique_ptr<ForwardingPage> page(new ForwardingPage(path));
  const std::string bytes = forwardingHtml(address);
  std::string_view left = bytes;
  while (!left.empty()) {
    ssize_t written = ::write(file, left.data(), left.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      failure = failed("cannot write " + path, written < 0 ? errno : ENOSPC);
      ::close(file);
      return nullptr;  // the page's destructor removes the file
    }
    left.remove_prefix(static_cast<std::size_t>(written));
  }
  // The last close can still report a write error that no write() returned, so success is answered
  // only after it.
  if (::close(file) != 0) {
    failure = failed("cannot write " + path, errno);
    return nullptr;
  }
  return page;
}

void ForwardingPage::remove() const noexcept { ::unlink(path_.c_str()); }

void ForwardingPage::removeOnSignals() const {
  // The path needs room for its terminating null; when it has none, no handler is set and the
  // signals keep their actions.
  if (path_.size() >= sizeof signalledPath) return;
  std::memcpy(signalledPath, path_.c_str(), path_.size() + 1);
  struct sigaction action {};
  action.sa_handler = removeAndEnd;
  sigemptyset(&action.sa_mask);
  for (int signal : kRemovingSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace kelvora::web
