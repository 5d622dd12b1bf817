// The one binary test of the system: a content is binary when its first
// 8192 bytes hold a zero byte. Nothing else counts (control bytes, invalid
// UTF-8, the name or the size), so every query classes a file alike.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvora::query {

// How many leading bytes the test looks at.
inline constexpr std::int64_t binaryProbeSize = 8 * 1024;

// True when any byte of the content, given as chunks in order, is zero.
bool hasNulByte(std::span<const std::string_view> chunks);
bool hasNulByte(std::string_view content);

// hasNulByte of the first binaryProbeSize bytes; the chunks past them are not looked at.
bool isBinaryContent(std::span<const std::string_view> chunks);
bool isBinaryContent(std::string_view content);

}  // namespace kelvora::query
