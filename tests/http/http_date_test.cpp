#include "http/http_date.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tessavo {
namespace {

TEST(HttpDateTest, FormatsInGmtWithEnglishNamesWhateverTheLocale) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // no effect on the names when unavailable or set
  EXPECT_EQ(httpDate(1709647389), "Tue, 05 Mar 2024 14:03:09 GMT");
  EXPECT_EQ(httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(httpDate(1735689599), "Tue, 31 Dec 2024 23:59:59 GMT");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace tessavo
