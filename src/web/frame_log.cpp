/*
 * Formats the error and request records and writes them to one stream. Each record is built as a
 * string before the lock is taken, so the lock covers only the write and the flush. Targets lose
 * their token in withoutToken() before printable() escapes them.
 */
#include "web/frame_log.h"

#include <chrono>
#include <ctime>
#include <string>

#include "web/access_token.h"

namespace kelvora::web {
namespace {

constexpr std::size_t kStdoutBuffer = 4096;

// Request texts come from the network: control bytes never reach the terminal raw.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    // A line feed becomes %0A, so a request text cannot break its record into further lines. Bytes
    // from 0x80 up pass unchanged, which leaves UTF-8 text readable.
    if (byte < 0x20 || byte == 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string timestamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  // Fills this call's own struct; gmtime would share one between the threads that log.
  gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return buffer;
}

}  // namespace

// setvbuf must come before any other operation on the stream; given a null buffer, the library
// provides its own.
FrameLog::FrameLog(std::FILE* out) : out_(out) { std::setvbuf(out_, nullptr, _IOFBF, kStdoutBuffer); }

void FrameLog::error(std::string_view method, std::string_view target, std::string_view what) {
  std::string line = timestamp() + " [Error] " + printable(method) + " " + printable(withoutToken(target)) + ": " +
                     printable(what) + " @(kelvora:web/frame)\n";
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void FrameLog::request(std::string_view method, std::string_view target, std::string_view accept, int status,
                       double seconds) {
  char took[32];
  std::snprintf(took, sizeof took, "%.6fs", seconds);
  std::string record = printable(method) + " " + printable(withoutToken(target)) + "\n  Accept: " + printable(accept) +
                       "\n  Status: " + std::to_string(status) + " " + std::string(statusReason(status)) + " " +
                       took + "\n";
  std::lock_guard lock(mutex_);
  std::fwrite(record.data(), 1, record.size(), out_);
  std::fflush(out_);
}

std::string_view statusReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    // A status not listed gives an empty phrase, so its record shows the number, two spaces and
    // the time.
    default: return "";
  }
}

}  // namespace kelvora::web
