/*
 * Judges a request by its Host field, its peer address and its origin. fromSettings turns the
 * settings text into a policy, and the const checks then only read it. A policy left at its
 * defaults lets every Host and origin pass, so a setting can only narrow it. The peer check in
 * unseenActionRefusal does not depend on the settings.
 */
#include "http/access_policy.h"

#include "http/request_head.h"
#include "platform/ascii.h"
#include "platform/log.h"
#include "platform/settings.h"

namespace tessavo {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool isPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool isLoopbackPeer(const asio::ip::address& peer) {
  if (peer.is_v4()) return peer.to_v4().is_loopback();
  const asio::ip::address_v6 v6 = peer.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
  return v6.is_loopback();
}

bool isLoopbackHostField(std::string_view host) {
  std::string_view name = host;
  // "[::1]:3210": the port follows the bracket; "localhost:3210": the colon.
  const size_t colon = host.rfind(':');
  const size_t bracket = host.rfind(']');
  // A colon before the last bracket belongs to the address: in "[::1]" the colon is at 3 and the
  // bracket at 4, so no port is cut off. A bare "::1" has no bracket, is split into ":" and port
  // "1", and is refused.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    if (!isPort(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  return equalsIgnoringCase(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

std::vector<std::string> parseOriginList(std::string_view text) {
  std::vector<std::string> origins;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = trimmed(text.substr(start, end - start));
    if (!item.empty()) origins.emplace_back(item);
    start = end + 1;
  }
  return origins;
}

AccessPolicy AccessPolicy::fromSettings(const Settings& settings) {
  AccessPolicy policy;
  const auto listen = settings.get(kSettingListen);
  if (listen && !listen->empty() && *listen != kListenAll) {
    if (*listen != kListenLoopback) {
      logFormat("Unknown listen setting \"%s\"; the service listens on loopback only", listen->c_str());
    }
    policy.loopbackOnly = true;
  }
  if (const auto origins = settings.get(kSettingAllowedOrigins)) {
    auto list = parseOriginList(*origins);
    // A value such as " , " yields no items and leaves the list absent, which allows any origin;
    // storing the empty list would refuse them all.
    if (!list.empty()) policy.allowedOrigins = std::move(list);
  }
  return policy;
}

bool AccessPolicy::hostAllowed(const std::optional<std::string>& host) const {
  return !loopbackOnly || (host && isLoopbackHostField(*host));
}

bool AccessPolicy::originAllowed(const std::optional<std::string>& origin) const {
  if (!allowedOrigins) return true;
  // Once a list is set, a request without an origin is refused too.
  if (!origin) return false;
  for (const std::string& allowed : *allowedOrigins) {
    if (equalsIgnoringCase(allowed, *origin)) return true;
  }
  return false;
}

std::optional<std::string> AccessPolicy::unseenActionRefusal(const RequestSource& source) const {
  if (!isLoopbackPeer(source.peer)) return std::string("not from this computer");
  if (!originAllowed(source.origin)) return std::string("origin not in allowed_origins");
  return std::nullopt;
}

std::string describeSource(const RequestSource& source) {
  std::string text = "peer " + source.peer.to_string();
  text += source.origin ? " with origin \"" + *source.origin + "\"" : " without origin";
  return text;
}

}  // namespace tessavo
