#include "pictures/file_url.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tessavo {
namespace {

struct UrlCase {
  const char* path;
  bool isFolder;
  const char* url;
};

// GoogleTest finds this overload through the type's namespace and uses it to describe the
// parameter, so a failure shows the path instead of raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.path << (c.isFolder ? " (folder)" : ""); }

class FileUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FileUrlTest, EncodesAbsolutePathAsUrlPath) {
  EXPECT_EQ(fileUrl(GetParam().path, GetParam().isFolder), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileUrlTest,
    ::testing::Values(UrlCase{"/data/sozai4_S/flowers/a.png", false, "file:///data/sozai4_S/flowers/a.png"},
                      UrlCase{"/data/my pictures/a b.png", false, "file:///data/my%20pictures/a%20b.png"},
                      // Each UTF-8 byte is encoded on its own, upper-case hex.
                      UrlCase{"/data/sozai4_S/\xE6\xB1\x8E\xE7\x94\xA8\xE7\xB4\xA0\xE6\x9D\x90/x.png", false,
                              "file:///data/sozai4_S/%E6%B1%8E%E7%94%A8%E7%B4%A0%E6%9D%90/x.png"},
                      // Unreserved, ":" and the sub-delimiters but "&" and "=" stay; the rest is encoded.
                      UrlCase{"/a-._~!$'()*+,;:b", false, "file:///a-._~!$'()*+,;:b"},
                      // What would split a request path, end the address or start an escape.
                      UrlCase{"/x/icon@2x.png", false, "file:///x/icon%402x.png"},
                      UrlCase{"/x/R&B.png", false, "file:///x/R%26B.png"},
                      UrlCase{"/x/x=y.png", false, "file:///x/x%3Dy.png"},
                      UrlCase{"/x/a#1 100%.png", false, "file:///x/a%231%20100%25.png"},
                      UrlCase{"/a%b#c?d[e]f\"g<h>i\\j^k`l{m}n|o", false,
                              "file:///a%25b%23c%3Fd%5Be%5Df%22g%3Ch%3Ei%5Cj%5Ek%60l%7Bm%7Dn%7Co"},
                      UrlCase{"/a\tb\x7F", false, "file:///a%09b%7F"},
                      // A folder's address ends with one "/".
                      UrlCase{"/data/sozai4_S/sub", true, "file:///data/sozai4_S/sub/"},
                      UrlCase{"/data/sozai4_S/", true, "file:///data/sozai4_S/"},
                      UrlCase{"/data/v1.2", true, "file:///data/v1.2/"}));

TEST(ListedAddressTest, RecordedFileUrlsGetTheListingsFormAndOtherAddressesStay) {
  EXPECT_EQ(listedAddress("file:///x/a#1 R&B=@2x 100%.png"), "file:///x/a%231%20R%26B%3D%402x%20100%25.png");
  EXPECT_EQ(listedAddress("file:///x/\xE6\xA1\x9C.png"), "file:///x/%E6%A1%9C.png");
  EXPECT_EQ(listedAddress("file:///x/plain.png"), "file:///x/plain.png");
  EXPECT_EQ(listedAddress("https://example.com/a b.png"), "https://example.com/a b.png");
  EXPECT_EQ(listedAddress("thumb-1"), "thumb-1");
}

}  // namespace
}  // namespace tessavo
