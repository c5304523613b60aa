#include "http/body_framing.h"

#include <gtest/gtest.h>

#include <string>

#include "http/chunked_body.h"
#include "http/http_limits.h"

namespace tessavo {
namespace {

using Kind = BodyPlan::Kind;

// A null value leaves the field out, an empty string adds the field with an empty value: POST
// without a length is kMissingLength, POST with an empty one is kUnreadableLength.
struct PlanCase {
  const char* method;
  const char* transferEncoding;  // nullptr: absent
  const char* contentLength;     // nullptr: absent
  Kind kind;
  uint64_t length;
};

class BodyPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BodyPlanTest, MethodAndFieldsDecideTheFraming) {
  const PlanCase& c = GetParam();
  RequestHead head;
  head.method = c.method;
  if (c.transferEncoding) head.fields.emplace_back("Transfer-Encoding", c.transferEncoding);
  // This name is in lower case and the one above in mixed case, so the table holds only if letter
  // case in field names does not matter.
  if (c.contentLength) head.fields.emplace_back("content-length", c.contentLength);
  const BodyPlan plan = planBody(head);
  EXPECT_EQ(plan.kind, c.kind);
  EXPECT_EQ(plan.length, c.length);
}

// The method changes which refusal wins: chunked with length 0 is kConflictingFraming for POST but
// kUnexpectedCoding for GET. A length of 2^63 is still counted, while 2^64 - 1 is refused although
// it fits uint64_t.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyPlanTest,
    ::testing::Values(PlanCase{"POST", nullptr, "40", Kind::kCounted, 40},
                      PlanCase{"PUT", nullptr, "9223372036854775808", Kind::kCounted, 9223372036854775808ull},
                      PlanCase{"POST", nullptr, "0", Kind::kNone, 0},
                      PlanCase{"POST", "chunked", nullptr, Kind::kChunked, kChunkedLength},
                      PlanCase{"POST", "Chunked", "12", Kind::kConflictingFraming, 0},
                      PlanCase{"PUT", "gzip", "12", Kind::kConflictingFraming, 0},
                      PlanCase{"POST", "chunked", "0", Kind::kConflictingFraming, 0},
                      PlanCase{"POST", nullptr, nullptr, Kind::kMissingLength, 0},
                      PlanCase{"POST", "gzip", nullptr, Kind::kMissingLength, 0},
                      PlanCase{"POST", nullptr, "1e3", Kind::kUnreadableLength, 0},
                      PlanCase{"POST", nullptr, "", Kind::kUnreadableLength, 0},
                      PlanCase{"POST", nullptr, "18446744073709551616", Kind::kUnreadableLength, 0},
                      PlanCase{"POST", nullptr, "18446744073709551615", Kind::kUnreadableLength, 0},
                      PlanCase{"post", nullptr, "5", Kind::kUnexpectedBody, 0},
                      PlanCase{"GET", nullptr, nullptr, Kind::kNone, 0}, PlanCase{"GET", nullptr, "0", Kind::kNone, 0},
                      PlanCase{"GET", nullptr, "5", Kind::kUnexpectedBody, 0},
                      PlanCase{"OPTIONS", nullptr, "x", Kind::kUnreadableLength, 0},
                      PlanCase{"DELETE", "chunked", nullptr, Kind::kUnexpectedCoding, 0},
                      PlanCase{"GET", "chunked", "0", Kind::kUnexpectedCoding, 0},
                      PlanCase{"get", "identity", nullptr, Kind::kUnexpectedCoding, 0}));

TEST(ChunkSizeTest, ReadsHexadecimalWithOptionalExtensions) {
  EXPECT_EQ(parseChunkSize("0"), 0u);
  EXPECT_EQ(parseChunkSize("1a"), 26u);
  EXPECT_EQ(parseChunkSize("FFFF;name=value"), 65535u);
  // Sixteen digits fill all 64 bits; the seventeen-digit value below is 2^64 and has to be
  // refused, not wrapped to 0.
  EXPECT_EQ(parseChunkSize("ffffffffffffffff"), ~uint64_t{0});
  EXPECT_FALSE(parseChunkSize(""));
  EXPECT_FALSE(parseChunkSize("zz"));
  EXPECT_FALSE(parseChunkSize("-1"));
  EXPECT_FALSE(parseChunkSize("0x10"));
  EXPECT_FALSE(parseChunkSize("10000000000000000"));
}

// Feeds `bytes` one at a time; the step after the last byte, and what is left.
ChunkedBody::Step feedByteByByte(ChunkedBody& body, const std::string& bytes, InputBuffer& input) {
  ChunkedBody::Step step = ChunkedBody::Step::kNeedMore;
  for (char byte : bytes) {
    EXPECT_EQ(step, ChunkedBody::Step::kNeedMore);
    input.append(&byte, 1);
    step = body.take(input);
  }
  return step;
}

struct ChunkedCase {
  const char* name;
  std::string bytes;
  uint32_t headLines;
  ChunkedBody::Step step;
};

class ChunkedBodyTest : public ::testing::TestWithParam<ChunkedCase> {};

TEST_P(ChunkedBodyTest, StepsAlikeWhetherBytesArriveWholeOrOneByOne) {
  const ChunkedCase& c = GetParam();
  const std::string next = "GET / HTTP/1.1\r\n";  // a pipelined request after the body
  InputBuffer whole;
  whole.append(c.bytes.data(), c.bytes.size());
  whole.append(next.data(), next.size());
  ChunkedBody body(c.headLines);
  EXPECT_EQ(body.take(whole), c.step);
  if (c.step == ChunkedBody::Step::kEnd) {
    EXPECT_EQ(whole.size(), next.size());  // the next request's bytes are left
  }
  InputBuffer pieces;
  ChunkedBody again(c.headLines);
  EXPECT_EQ(feedByteByByte(again, c.bytes, pieces), c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkedBodyTest,
    ::testing::Values(ChunkedCase{"ChunksThenEmptyFooter",
                                  "3;x=y\r\nabc\r\n1A\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\n", 0,
                                  ChunkedBody::Step::kEnd},
                      ChunkedCase{"FooterFieldsBeforeTheEnd", "0\r\nX-Sum: 1\r\n\r\n", 0, ChunkedBody::Step::kEnd},
                      ChunkedCase{"FooterLinesCountOnFromTheHead", "0\r\nX-Sum: 1\r\n\r\n",
                                  http_limits::kMaxHeaderLines - 2, ChunkedBody::Step::kOverLimit},
                      ChunkedCase{"SizeLineTooLong", std::string(http_limits::kMaxChunkSizeLineBytes, '0'), 0,
                                  ChunkedBody::Step::kOverLimit},
                      ChunkedCase{"SizeNotHexadecimal", "zz\r\n", 0, ChunkedBody::Step::kBadSize},
                      ChunkedCase{"DataWithoutCrLf", "3\r\nabcXY", 0, ChunkedBody::Step::kBadTrailer}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo
