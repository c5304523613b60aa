// Who the service answers and for whom the no-panel modes act.
//
// Two settings, read once at start-up:
// - "listen": "all" (every interface, the default) or "loopback" (127.0.0.1
//   and ::1 only, no DNS-SD). Under "loopback" a request whose Host field is
//   not this computer's own name (localhost, 127.0.0.1 or [::1], with or
//   without a port) is refused before routing: a page of another site whose
//   name now leads to 127.0.0.1 (DNS rebinding) must not reach the service.
// - "allowed_origins": comma-separated origins ("scheme://host[:port]"); unset
//   or empty, any origin. When set, only replies to a listed Origin carry the
//   CORS field.
// The no-panel modes ("confirm", "folder:DIR") stand in for the person's
// answer, so they act only for a request from a loopback peer whose origin is
// allowed. Plain values; functions are pure apart from fromSettings.
#pragma once

#include <asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_source.h"

namespace tessavo {

inline constexpr const char* kSettingListen = "listen";
inline constexpr const char* kSettingAllowedOrigins = "allowed_origins";
inline constexpr const char* kListenAll = "all";
inline constexpr const char* kListenLoopback = "loopback";

// True for an address of this computer's loopback: 127.0.0.0/8, ::1, and
// IPv4-mapped 127.0.0.0/8 (IPv4 clients of the dual-stack socket).
bool isLoopbackPeer(const asio::ip::address& peer);

// True when `host` (a Host field) names this computer's loopback:
// "localhost" (any letter case), "127.0.0.1" or "[::1]", each alone or with
// ":" and a decimal port.
bool isLoopbackHostField(std::string_view host);

// The origins of an "allowed_origins" value: split at ",", blanks around each
// trimmed, empty items dropped. Empty when none is left.
std::vector<std::string> parseOriginList(std::string_view text);

class Settings;

struct AccessPolicy {
  bool loopbackOnly = false;                               // listen=loopback
  std::optional<std::vector<std::string>> allowedOrigins;  // absent: any origin

  // The policy of `settings` as the service starts with them. An unknown
  // "listen" value is logged and taken as "loopback", the safer of the two.
  static AccessPolicy fromSettings(const Settings& settings);

  // False only under loopbackOnly, for a Host field that is absent or not
  // this computer's loopback name.
  bool hostAllowed(const std::optional<std::string>& host) const;

  // True when any origin is allowed, or `origin` is one of the listed ones
  // (compared without regard to ASCII letter case).
  bool originAllowed(const std::optional<std::string>& origin) const;

  // Why a request from `source` may not use the no-panel modes; absent when
  // it may.
  std::optional<std::string> unseenActionRefusal(const RequestSource& source) const;
};

// "peer ADDRESS with origin "ORIGIN"" (or "without origin") for log lines.
std::string describeSource(const RequestSource& source);

}  // namespace tessavo
