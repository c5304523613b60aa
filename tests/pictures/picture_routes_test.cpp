// The picture routes of the dispatcher answered by the picture library.
#include "app/service_routes.h"

#include <gtest/gtest.h>

#include "http/dispatcher.h"
#include "pictures/pict_group_top_level_infos.h"
#include "route/path_pieces.h"
#include "tests/pictures/picture_fixture.h"

namespace tessavo {
namespace {
using namespace tessavo::testing;

class PictureRoutesTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    dispatcher_.setPictureRoutes(&routes_);
  }
  std::string get(const std::string& path) {
    // The request must be finished before the reply text is fetched. Inside a single call
    // expression the order of the two would be unspecified.
    const int64_t code = dispatcher_.recvUriData(path);
    return std::string(replyBody(code, dispatcher_.getResponseString()));
  }

  ServiceRoutes routes_{home_.catalogue()};
  Dispatcher dispatcher_{home_.mainLoop()};
};

TEST_F(PictureRoutesTest, TopGroupValueArrivesDecodedAndMissingPiecesGetTheEmptyList) {
  PictGroupTopLevelInfos(catalogue())
      .importData({{{"id", "1"}, {"topLevelId", "3"}, {"paperGroupId", "10"}, {"folder", "\xE8\x8A\xB1"}}});
  touch(material() + "/\xE8\x8A\xB1/a.png");
  EXPECT_EQ(get("/dbAccess/TOP_GROUP@0&folder=%E8%8A%B1"),
            "<pictInfoList>\n" + pictInfoLines(0, dataUrl() + "/sozai4_S/%E8%8A%B1/a.png") + "  </pictInfoList>\n");
  EXPECT_EQ(get("/dbAccess/TOP_GROUP"), kEmptyPictList);
  EXPECT_EQ(get("/dbAccess/TOP_GROUP@0&folder=%ZZ"), kEmptyPictList);
  EXPECT_EQ(get("/dbAccess/TOP_GROUP_list"), "<pictGroupTopLevelInfos>\n  </pictGroupTopLevelInfos>\n");
}

TEST_F(PictureRoutesTest, EveryPictureRouteAnswersItsEmptyListOnAnEmptyCatalogue) {
  struct Case {
    const char* path;
    const char* reply;
  };
  // All paths go through one dispatcher in this order. The last case relies on that: the request
  // before it leaves a reply that is not empty, which must not come back.
  for (const Case& c :
       {Case{"/dbAccess/SUB_GROUP_list@0&topLevelId=4", "<pictGroupSubLevelInfos>\n</pictGroupSubLevelInfos>\n"},
        Case{"/dbAccess/SUB_GROUP@0&topLevelId=4&subLevelId=2", "<pictInfoList>\n  </pictInfoList>\n"},
        Case{"/dbAccess/GENERIC_GROUP_list@0&level=0", "<genGroupList>\n</genGroupList>\n"},
        Case{"/dbAccess/GENERIC_GROUP_backlist@0", "<genGroupList>\n</genGroupList>\n"},
        Case{"/dbAccess/GENERIC_GROUP_images@0&slevel=12", "<pictInfoList>\n  </pictInfoList>\n"},
        Case{"/dbAccess/GENERIC_GROUP_backimages@0&slevel=12", "<pictInfoList>\n  </pictInfoList>\n"},
        Case{"/dbAccess/PICT_RECENT@topLevelId=0", "<pictInfoList>\n  </pictInfoList>\n"},
        // No keyword: nothing is listed and no earlier reply is repeated.
        Case{"/dbAccess/GENERIC_GROUP@0&slevel=12", ""}}) {
    EXPECT_EQ(get(c.path), c.reply) << c.path;
  }
}

TEST_F(PictureRoutesTest, RecordedPictureIsListedByTheRecentRoute) {
  EXPECT_EQ(get("/dbAccess/PICT_HISTORY@t=file:///a%20b.png&i=file:///c.png"), "");
  EXPECT_EQ(get("/dbAccess/PICT_RECENT@topLevelId=0"),
            "<pictInfoList>\n  <pictInfo>\n    <pno>99</pno>\n    <thumbUrl>file:///a%20b.png</thumbUrl>\n"
            "    <imageUrl>file:///c.png</imageUrl>\n  </pictInfo>\n  </pictInfoList>\n");
}

// File names of material as people name them, listed, recorded by the
// editor with the addresses exactly as listed (a browser sends "%XX" in a
// path as it stands), and listed again as recently used.
TEST_F(PictureRoutesTest, PictureNamesSurviveListingRecordingAndTheRecentList) {
  const std::string folder = "花 素材";
  PictGroupTopLevelInfos(catalogue())
      .importData({{{"id", "1"}, {"topLevelId", "3"}, {"paperGroupId", "10"}, {"folder", folder}}});
  const std::vector<std::string> names = {"桜.png",  "icon@2x.png", "R&B.png",
                                          "x=y.png", "a#1.png",     "100%.png",
                                          "a+b.png", "why?.png",    "年賀 状 2027 (1) @&=#%+?.png"};
  for (const std::string& name : names) {
    touch(material() + "/" + folder + "/" + name);
    const std::string listing = get("/dbAccess/TOP_GROUP@0&topLevelId=3");
    // The listed address of this file: a URL whose path decodes to the file.
    std::string address;
    for (size_t at = listing.find("<imageUrl>\n"); at != std::string::npos; at = listing.find("<imageUrl>\n", at + 1)) {
      const size_t from = at + 11;
      const std::string candidate = listing.substr(from, listing.find("  </imageUrl>", from) - from);
      if (decodeEscapes(candidate, Escapes::kAll) == "file://" + material() + "/" + folder + "/" + name) {
        address = candidate;
      }
    }
    ASSERT_FALSE(address.empty()) << name << " not listed in " << listing;
    EXPECT_EQ(address.find_first_of("@&=# ?"), std::string::npos) << address;
    EXPECT_TRUE(fs::exists(decodeEscapes(address.substr(7), Escapes::kAll))) << address;

    ASSERT_TRUE(execute("DELETE FROM pict_generic_history_infos"));
    EXPECT_EQ(get("/dbAccess/PICT_HISTORY@thumbUrl=" + address + "&imageUrl=" + address), "");
    EXPECT_EQ(queryRows("SELECT thumbUrl, imageUrl FROM pict_generic_history_infos"),
              (std::vector<Row>{{"file://" + material() + "/" + folder + "/" + name,
                                 "file://" + material() + "/" + folder + "/" + name}}))
        << name;
    EXPECT_EQ(get("/dbAccess/PICT_RECENT@topLevelId=0"),
              "<pictInfoList>\n  <pictInfo>\n    <pno>99</pno>\n    <thumbUrl>" + address +
                  "</thumbUrl>\n    <imageUrl>" + address + "</imageUrl>\n  </pictInfo>\n  </pictInfoList>\n")
        << name;
    fs::remove(material() + "/" + folder + "/" + name);
  }
}

}  // namespace
}  // namespace tessavo
