/*
 * Judges names by their text alone, without looking at the disk; the path check applies the
 * lock-name test to folder pieces as well as the last one.
 */
#include "git/refs/ref_names.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kSeparators = "/\\";
// What git names the file it writes a reference through; never a reference itself.
constexpr std::string_view kLockSuffix = ".lock";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7f;

bool isControl(char c) {
  // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass for a control
  // character without this cast.
  auto u = static_cast<unsigned char>(c);
  return u < kFirstPrintable || u == kDelete;
}

}  // namespace

bool isAcceptedRefName(std::string_view name) {
  if (name.empty() || kSeparators.find(name.front()) != std::string_view::npos) return false;
  if (name.find(':') != std::string_view::npos) return false;
  for (char c : name) {
    if (isControl(c)) return false;
  }
  size_t start = 0;
  // For "a/b" the last piece ends at 3, so start becomes 4, past the size, and the loop stops.
  while (start <= name.size()) {
    size_t end = name.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    // Only a whole ".." piece is refused, so "v1..2" passes.
    if (piece == ".." || isLockName(piece)) return false;
    start = end + 1;
  }
  return true;
}

// An empty name gives true, and front() is never called on it.
bool isNotDotEntry(std::string_view name) { return name.empty() || name.front() != '.'; }

bool isLockName(std::string_view name) { return name.ends_with(kLockSuffix); }

}  // namespace kelvora::git
