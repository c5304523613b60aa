// The picture routes of the dispatcher answered by the picture library.
#include "app/service_routes.h"

#include <gtest/gtest.h>

#include "http/dispatcher.h"
#include "pictures/pict_group_top_level_infos.h"
#include "tests/pictures/picture_fixture.h"

namespace tessavo {
namespace {
using namespace tessavo::testing;

// Sends a path through the dispatcher to the picture routes and gives back the body a client would
// get. The catalogue starts out empty; tests import what they need.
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

  // Declared ahead of the dispatcher, which is given a pointer to it, so that it is destroyed
  // after the dispatcher.
  ServiceRoutes routes_;
  tsPrint dispatcher_{home_.mainLoop()};
};

TEST_F(PictureRoutesTest, TopGroupValueArrivesDecodedAndMissingPiecesGetTheEmptyList) {
  PictGroupTopLevelInfos().importData(
      {{{"id", "1"}, {"topLevelId", "3"}, {"paperGroupId", "10"}, {"folder", "\xE8\x8A\xB1"}}});
  touch(material() + "/\xE8\x8A\xB1/a.png");
  // The escaped value has to be decoded to match the raw bytes in the row, and the address in the
  // reply is escaped again.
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
  // The escaped blank comes back decoded, and unlike in the folder lists the address is not
  // escaped again. The layout and the number differ too, so pictInfoLines does not fit here.
  EXPECT_EQ(get("/dbAccess/PICT_RECENT@topLevelId=0"),
            "<pictInfoList>\n  <pictInfo>\n    <pno>99</pno>\n    <thumbUrl>file:///a b.png</thumbUrl>\n"
            "    <imageUrl>file:///c.png</imageUrl>\n  </pictInfo>\n  </pictInfoList>\n");
}

}  // namespace
}  // namespace tessavo
