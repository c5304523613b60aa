// The access policy: loopback peers, Host fields of this computer, allowed
// origins, and the settings it is read from.
#include "http/access_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/platform/temp_home.h"
#include "tests/support/log_capture.h"

namespace tessavo {
namespace {

TEST(AccessPolicy, LoopbackPeersAreThoseOfThisComputerInEitherFamily) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},        {"127.255.3.4", true},  {"::1", true},        {"::ffff:127.0.0.1", true},
      {"::ffff:127.9.9.9", true}, {"10.0.0.5", false},    {"192.0.2.7", false}, {"::ffff:192.0.2.7", false},
      {"::ffff:10.0.0.1", false}, {"0.0.0.0", false},     {"::", false},        {"fe80::1", false},
      {"2001:db8::1", false},     {"::127.0.0.1", false}, {"128.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLoopbackPeer(asio::ip::make_address(c.address)), c.loopback) << c.address;
}

TEST(AccessPolicy, HostFieldsOfThisComputerAreItsLoopbackNamesWithAnyPort) {
  struct Case {
    const char* host;
    bool local;
  };
  const Case cases[] = {
      {"localhost", true},
      {"localhost:3210", true},
      {"LocalHost:80", true},
      {"127.0.0.1", true},
      {"127.0.0.1:3210", true},
      {"[::1]", true},
      {"[::1]:3210", true},
      {"", false},
      {"localhost:", false},
      {"localhost:32x", false},
      {"localhost:3210:1", false},
      {"localhost.", false},
      {"localhost.evil.example", false},
      {"evil.example", false},
      {"evil.example:3210", false},
      {"127.0.0.1.nip.io", false},
      {"127.0.0.2", false},
      {"::1", false},
      {"[::1]x", false},
      {"[::2]:3210", false},
      {" localhost", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLoopbackHostField(c.host), c.local) << '"' << c.host << '"';
}

TEST(AccessPolicy, OriginListIsTrimmedAndEmptyItemsDropped) {
  // The double comma and the tab after the last comma each yield an empty item, which must not end
  // up in the list as an origin.
  EXPECT_EQ(parseOriginList(" https://editor.example , http://127.0.0.1:8080,,\t"),
            (std::vector<std::string>{"https://editor.example", "http://127.0.0.1:8080"}));
  EXPECT_TRUE(parseOriginList(" , ").empty());
}

TEST(AccessPolicy, ListedOriginsAloneAreAllowedAndAnyWithoutAList) {
  // A default policy holds no list, which allows every origin and also a request without one.
  AccessPolicy any;
  EXPECT_TRUE(any.originAllowed(std::nullopt));
  EXPECT_TRUE(any.originAllowed("http://anything.example"));
  AccessPolicy listed;
  listed.allowedOrigins = std::vector<std::string>{"https://editor.example"};
  EXPECT_TRUE(listed.originAllowed("https://editor.example"));
  // Letter case is ignored, but the rest must be equal: the port is part of an origin, so :8443
  // makes a different one, and a listed origin that is merely a prefix does not match.
  EXPECT_TRUE(listed.originAllowed("HTTPS://Editor.Example"));
  EXPECT_FALSE(listed.originAllowed("https://editor.example:8443"));
  EXPECT_FALSE(listed.originAllowed("https://editor.example.evil.example"));
  // Browsers send the text "null" for an opaque origin; it is compared like any other and is not
  // taken for a missing field.
  EXPECT_FALSE(listed.originAllowed("null"));
  EXPECT_FALSE(listed.originAllowed("https://editor.example, https://evil.example"));  // two Origin fields
  // Once there is a list, a request without an Origin is refused too.
  EXPECT_FALSE(listed.originAllowed(std::nullopt));
}

TEST(AccessPolicy, NoPanelModesActForLoopbackPeersOfAnAllowedOriginOnly) {
  AccessPolicy policy;
  policy.allowedOrigins = std::vector<std::string>{"http://127.0.0.1:5000"};
  struct Case {
    const char* peer;
    std::optional<std::string> origin;
    std::optional<std::string> refusal;
  };
  // The last row fails on both counts, having a remote peer and no origin, and expects the peer's
  // reason: the peer is checked before the origin.
  const Case cases[] = {
      {"127.0.0.1", "http://127.0.0.1:5000", std::nullopt},
      {"::ffff:127.0.0.1", "http://127.0.0.1:5000", std::nullopt},
      {"::1", "http://127.0.0.1:5000", std::nullopt},
      {"127.0.0.1", "http://evil.example", "origin not in allowed_origins"},
      {"127.0.0.1", std::nullopt, "origin not in allowed_origins"},
      {"192.0.2.7", "http://127.0.0.1:5000", "not from this computer"},
      {"::ffff:192.0.2.7", std::nullopt, "not from this computer"},
  };
  for (const Case& c : cases) {
    // The host is the same in every row, so the peer and the origin alone decide the results.
    const RequestSource source{asio::ip::make_address(c.peer), c.origin, std::string("localhost")};
    EXPECT_EQ(policy.unseenActionRefusal(source), c.refusal) << c.peer;
  }
  EXPECT_EQ(describeSource({asio::ip::make_address("192.0.2.7"), std::string("http://x.example"), std::nullopt}),
            "peer 192.0.2.7 with origin \"http://x.example\"");
  EXPECT_EQ(describeSource({asio::ip::make_address("::1"), std::nullopt, std::nullopt}), "peer ::1 without origin");
}

TEST(AccessPolicy, HostIsCheckedUnderLoopbackOnly) {
  // Without loopbackOnly the Host field is not held against a request, even when it is missing;
  // with it, a missing field is refused like a foreign one.
  AccessPolicy all;
  EXPECT_TRUE(all.hostAllowed(std::string("evil.example")));
  EXPECT_TRUE(all.hostAllowed(std::nullopt));
  AccessPolicy loopback;
  loopback.loopbackOnly = true;
  EXPECT_TRUE(loopback.hostAllowed(std::string("localhost:3210")));
  EXPECT_FALSE(loopback.hostAllowed(std::string("evil.example")));
  EXPECT_FALSE(loopback.hostAllowed(std::nullopt));
}

TEST(AccessPolicy, SettingsGiveListenAndOriginsAndAnUnknownListenMeansLoopback) {
  testing::TempHome home;
  testing::LogCapture log;
  struct Case {
    const char* listen;   // null: not set
    const char* origins;  // null: not set
    bool loopbackOnly;
    std::optional<std::vector<std::string>> allowed;
    size_t logLines;
  };
  const Case cases[] = {
      {nullptr, nullptr, false, std::nullopt, 0},
      {"all", "", false, std::nullopt, 0},
      {"", " , ", false, std::nullopt, 0},
      {"loopback", "http://a.example, http://b.example:8080", true,
       std::vector<std::string>{"http://a.example", "http://b.example:8080"}, 0},
      {"local", nullptr, true, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    log.clear();
    std::map<std::string, std::string> variables;
    if (c.listen) variables["TESSAVO_LISTEN"] = c.listen;
    if (c.origins) variables["TESSAVO_ALLOWED_ORIGINS"] = c.origins;
    const Settings settings(home.folders(), Environment(std::move(variables)));
    const AccessPolicy policy = AccessPolicy::fromSettings(settings);
    EXPECT_EQ(policy.loopbackOnly, c.loopbackOnly) << (c.listen ? c.listen : "unset");
    EXPECT_EQ(policy.allowedOrigins, c.allowed) << (c.origins ? c.origins : "unset");
    EXPECT_EQ(log.lines().size(), c.logLines);
  }
  EXPECT_EQ(log.lines().back(), "Unknown listen setting \"local\"; the service listens on loopback only");
}

}  // namespace
}  // namespace tessavo
