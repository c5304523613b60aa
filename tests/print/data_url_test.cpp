/*
 * Runs decodeDataUrl over a table of URLs and compares each result with the expected bytes, or
 * with nullopt where the URL has to be refused. The table covers both forms of the data part,
 * base64 and percent-encoded text, and what each of them tolerates.
 */
#include "print/data_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace tessavo {
namespace {

struct DataUrlCase {
  const char* name;
  std::string url;
  // nullopt means refused; an empty string means a valid URL that carries no data, as in "data:,".
  std::optional<std::string> bytes;
};

void PrintTo(const DataUrlCase& c, std::ostream* os) { *os << c.name; }

class DataUrlDecoding : public ::testing::TestWithParam<DataUrlCase> {};

TEST_P(DataUrlDecoding, GivesTheCarriedBytes) {
  const DataUrlCase& c = GetParam();
  EXPECT_EQ(decodeDataUrl(c.url), c.bytes);
}

const std::string kPngHead("\x89PNG\r\n\x1a\n", 8);

// "+/+/" is the sextets 62, 63, 62, 63, which join to the bytes fb ff bf. "YWI" has 18 bits,
// enough for two bytes without padding, but the fifth character of "YWJjZ" leaves 6 bits, too few
// for a byte. Expected values with a zero byte need the explicit length, or the string would end
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataUrlDecoding,
    ::testing::Values(
        DataUrlCase{"PngBase64", "data:image/png;base64,iVBORw0KGgo=", kPngHead},
        DataUrlCase{"PlusStaysPlusInBase64", "data:image/png;base64,+/+/", std::string("\xfb\xff\xbf", 3)},
        DataUrlCase{"PercentEncodedBase64Characters", "data:image/png;base64,%2B%2F%2B%2F",
                    std::string("\xfb\xff\xbf", 3)},
        DataUrlCase{"MissingPaddingIsAccepted", "data:;base64,YWI", std::string("ab")},
        DataUrlCase{"LineBreaksInBase64AreIgnored", "data:text/plain;base64,YWJj\r\nZGVm\n", std::string("abcdef")},
        DataUrlCase{"SchemeAndMarkerInAnyCase", "DATA:image/png;BASE64,YWJj", std::string("abc")},
        DataUrlCase{"PercentForm", "data:text/plain,a%20b%E3%81%82+c", std::string("a b\xe3\x81\x82+c")},
        DataUrlCase{"PercentFormKeepsLoneSign", "data:,100%", std::string("100%")},
        DataUrlCase{"PercentFormBinaryBytes", "data:application/octet-stream,%00%FF", std::string("\0\xff", 2)},
        DataUrlCase{"EmptyData", "data:,", std::string()},
        DataUrlCase{"MediaTypeWithParameters", "data:image/png;name=a.png;base64,YQ==", std::string("a")},
        DataUrlCase{"NotADataUrl", "http://example.invalid/a.png", std::nullopt},
        DataUrlCase{"NoComma", "data:image/png;base64", std::nullopt},
        DataUrlCase{"BadBase64Character", "data:image/png;base64,YW*j", std::nullopt},
        DataUrlCase{"Base64OfImpossibleLength", "data:image/png;base64,YWJjZ", std::nullopt},
        DataUrlCase{"PaddingInTheMiddle", "data:image/png;base64,YQ==YQ==", std::nullopt},
        DataUrlCase{"EmptyText", "", std::nullopt}),
    [](const ::testing::TestParamInfo<DataUrlCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo
