// The access token that lets only the owner's browser in: any other user of
// the machine can connect to 127.0.0.1 too. Made at start (or given by the
// environment, for scripts), handed to the browser in the opened address,
// kept by it as a cookie named for the port, or sent by a script as a header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::web {

// The environment variable a script sets to choose the token itself.
inline constexpr std::string_view kTokenVariable = "KELVORA_TOKEN";
// The request header a script sends the token in.
inline constexpr std::string_view kTokenHeader = "X-Kelvora-Token";
// The query parameter of the opened address.
inline constexpr std::string_view kTokenParameter = "token";

// 32 bytes of the system's random source as unpadded base64url text;
// absent when the source fails (errno tells why).
std::optional<std::string> randomToken();

// Whether a given token can stand in an address and a cookie unescaped:
// letters, digits and "-_.~", at least one.
bool isUrlSafeToken(std::string_view token);

// The token of this run: the environment's `given` when set and not
// empty, a random one otherwise. On failure `failure` says why.
std::optional<std::string> startToken(const char* given, std::string& failure);

// Equality whose time depends on the lengths only, never on where the texts differ.
bool sameToken(std::string_view a, std::string_view b);

// "kelvora-PORT": two servers on two ports keep one cookie each.
std::string tokenCookieName(int port);

// The Set-Cookie value that keeps the token in the browser.
std::string tokenCookie(int port, std::string_view token);

// Whether one of the Cookie headers holds a cookie of that name whose value is the token.
bool cookiesCarryToken(const std::vector<std::string_view>& cookieHeaders, std::string_view name,
                       std::string_view token);

// The value of the token parameter in the target's query, absent when it has none.
std::optional<std::string_view> queryToken(std::string_view target);

// The target with the value of every token parameter replaced by "*", for the logs.
std::string withoutToken(std::string_view target);

}  // namespace kelvora::web
