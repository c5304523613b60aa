/*
 * Feeds an HTTP request head to the parser one line at a time, without line ends, and checks the
 * verdict each line brings. The verdict kNeedMore asks for the next line, kComplete comes with the
 * empty line that ends the head, and kRejected marks a malformed one. The parsed head is read once
 * kComplete has been returned. A parameterised suite covers malformed lines, and the last test
 * covers case-free searching.
 */
#include "http/request_head.h"

#include <gtest/gtest.h>

namespace tessavo {
namespace {

using Result = RequestHeadParser::Result;

TEST(RequestHeadTest, KeepsTargetAsSentAndMatchesFieldNamesInAnyCase) {
  RequestHeadParser parser;
  EXPECT_EQ(parser.addLine(""), Result::kNeedMore);  // a stray empty line before the request is skipped
  EXPECT_EQ(parser.addLine("GET /dbAccess/SEARCH@a=%E7&b HTTP/1.1"), Result::kNeedMore);
  EXPECT_EQ(parser.addLine("Content-Length:  12 "), Result::kNeedMore);
  EXPECT_EQ(parser.addLine("X-Twice: a"), Result::kNeedMore);
  // Repeated fields are joined in order of arrival, even when the names differ in case: "a" then
  // "b" reads back as "a, b".
  EXPECT_EQ(parser.addLine("x-twice: b"), Result::kNeedMore);
  EXPECT_EQ(parser.addLine("Empty:"), Result::kNeedMore);
  EXPECT_EQ(parser.addLine(""), Result::kComplete);
  const RequestHead& head = parser.head();
  EXPECT_EQ(head.method, "GET");
  EXPECT_EQ(head.target, "/dbAccess/SEARCH@a=%E7&b");
  EXPECT_EQ(head.version, "HTTP/1.1");
  EXPECT_EQ(head.field("CONTENT-LENGTH"), "12");
  EXPECT_EQ(head.field("X-Twice"), "a, b");
  EXPECT_EQ(head.field("empty"), "");
  // An absent field converts to false, which keeps it distinct from "Empty:", present with an
  // empty value.
  EXPECT_FALSE(head.field("Host"));
}

// The pair holds a request line and a field line; a null second member means the request line
// itself must be refused.
class RejectedLineTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(RejectedLineTest, MalformedLineIsRejected) {
  RequestHeadParser parser;
  const auto& [requestLine, fieldLine] = GetParam();
  Result result = parser.addLine(requestLine);
  if (result == Result::kNeedMore && fieldLine) result = parser.addLine(fieldLine);
  EXPECT_EQ(result, Result::kRejected);
}

// In the third case the doubled space breaks the single-space separation of the three parts. The
// space after \x01 also ends the hex escape.
INSTANTIATE_TEST_SUITE_P(Lines, RejectedLineTest,
                         ::testing::Values(std::pair<const char*, const char*>{"GET /", nullptr},
                                           std::pair<const char*, const char*>{"GET / HTTP/1.1 extra", nullptr},
                                           std::pair<const char*, const char*>{"GET  / HTTP/1.1", nullptr},
                                           std::pair<const char*, const char*>{"GET / FTP/1.0", nullptr},
                                           std::pair<const char*, const char*>{"G(T / HTTP/1.1", nullptr},
                                           std::pair<const char*, const char*>{"GET /\x01 HTTP/1.1", nullptr},
                                           std::pair<const char*, const char*>{"GET / HTTP/1.1", "No colon"},
                                           std::pair<const char*, const char*>{"GET / HTTP/1.1", " Folded: value"},
                                           std::pair<const char*, const char*>{"GET / HTTP/1.1", "Name : value"},
                                           std::pair<const char*, const char*>{"GET / HTTP/1.1", ": value"},
                                           std::pair<const char*, const char*>{"GET / HTTP/1.1", "Bad: va\nlue"}));

TEST(RequestHeadTest, CaseFreeComparisons) {
  EXPECT_TRUE(containsIgnoringCase("keep-alive, UPGRADE", "Upgrade"));
  EXPECT_FALSE(containsIgnoringCase("keep-alive", "Upgrade"));
}

}  // namespace
}  // namespace tessavo
