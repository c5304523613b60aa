#include "download/template_infos.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/folders.h"
#include "route/catalogue_requests.h"
#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "tests/store/catalogue_home.h"
#include "tests/sync/sync_test_support.h"

namespace tessavo {
namespace {

Record templateRecord(const std::string& id, const std::string& name, const std::string& thumbName,
                      const std::string& file, std::optional<std::string> thumb, const std::string& created) {
  Record r = {{"id", id},
              {"templateInfoId", id},
              {"templateName", name},
              {"goodsThumbName", thumbName},
              {"templateUrl", file},
              {"create_at", created},
              {"update_at", created}};
  if (thumb) r["thumbnailUrl"] = *thumb;
  return r;
}

class TemplateInfosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = home_.dataFolder();
    std::filesystem::create_directories(data_ + "/template");
    database().createTableData();
    DatabaseBracket db(database());
    db.insert(
        "INSERT INTO paper_infos (id, goodsPartsNo, goodsThumbName) VALUES (1, 'P-1', '/t/a.png'), "
        "(2, 'P-2', '/t/b.png')");
  }
  std::optional<std::string> column(const std::string& sql) {
    DatabaseBracket db(database());
    return db.select(sql);
  }
  CatalogueDatabase& database() { return home_.database(); }
  Catalogue& catalogue() { return home_.catalogue(); }

  testing::CatalogueHome home_;
  std::string data_;
};

TEST_F(TemplateInfosTest, ReimportUpdatesTheRowAndKeepsItsFirstCreateAt) {
  TemplateInfos(catalogue())
      .importData({templateRecord("1", "old", "/t/a.png", "/x/a.tsv", std::nullopt, "2020-01-01 00:00:00")});
  TemplateInfos(catalogue())
      .importData({templateRecord("1", "new", "/t/a.png", "/x/a.tsv", std::nullopt, "2024-01-01 00:00:00"), Record{},
                   templateRecord("2", "after empty", "/t/a.png", "/x/b.tsv", std::nullopt, "")});
  EXPECT_EQ(column("SELECT count(*) FROM template_infos"), "1");  // stops at the empty record
  EXPECT_EQ(column("SELECT templateName FROM template_infos WHERE id = 1"), "new");
  EXPECT_EQ(column("SELECT create_at FROM template_infos WHERE id = 1"), "2020-01-01 00:00:00");
  EXPECT_EQ(column("SELECT update_at FROM template_infos WHERE id = 1"), "2024-01-01 00:00:00");
}

TEST_F(TemplateInfosTest, ListShowsLocalPathsOfDownloadedFilesAndNoDataForTheOthers) {
  TemplateInfos(catalogue())
      .importData({
          templateRecord("2", "B & <b>", "/t/a.png", "http://h/template/b.tsv", std::string("/template/b.png"), "x"),
          templateRecord("1", "A", "/t/a.png", "/template/a.tsv", std::nullopt, "x"),
          templateRecord("3", "other", "/t/b.png", "/template/c.tsv", std::string("/template/c.png"), "x"),
      });
  testing::writeFile(data_, "template/b.tsv", "b");
  testing::writeFile(data_, "template/a.tsv", "a");
  const std::string folder = data_ + "/template/";
  EXPECT_EQ(TemplateInfos(catalogue()).list(templatePartNumber(std::string("partsNo=P-1&x=y"))),
            "<templateList>\n"
            "  <templateInfo>\n"
            "    <pno>0</pno>\n"
            "    <templateInfoId>1</templateInfoId>\n"
            "    <templateName>A</templateName>\n"
            "    <goodsThumbName>/t/a.png</goodsThumbName>\n"
            "    <templateUrl>" +
                folder +
                "a.tsv</templateUrl>\n"
                "  </templateInfo>\n"
                "  <templateInfo>\n"
                "    <pno>1</pno>\n"
                "    <templateInfoId>2</templateInfoId>\n"
                "    <templateName>B & <b></templateName>\n"
                "    <goodsThumbName>/t/a.png</goodsThumbName>\n"
                "    <templateUrl>" +
                folder +
                "b.tsv</templateUrl>\n"
                "    <thumbnailUrl>NO_DATA</thumbnailUrl>\n"
                "  </templateInfo>\n"
                "  </templateList>\n");
}

TEST_F(TemplateInfosTest, ListWithoutAMatchingPartNumberIsEmpty) {
  const std::string empty = "<templateList>\n  </templateList>\n";
  for (const std::optional<std::string>& arg :
       {std::optional<std::string>("partsNo=NONE"), std::optional<std::string>("noequals"),
        std::optional<std::string>(), std::optional<std::string>("partsNo=' OR 1=1 --")}) {
    EXPECT_EQ(TemplateInfos(catalogue()).list(templatePartNumber(arg)), empty) << arg.value_or("(absent)");
  }
}

TEST_F(TemplateInfosTest, GetDataReadsOnlyFilesInsideTheTemplateFolder) {
  testing::writeFile(data_, "template/t.bin", std::string("\x00\xAB\x10", 3));
  testing::writeFile(data_, "secret.txt", "s");
  std::filesystem::create_symlink(data_ + "/secret.txt", data_ + "/template/link.txt");
  struct Case {
    std::optional<std::string> path;
    std::string expected;
  };
  const Case cases[] = {
      {data_ + "/template/t.bin", "00AB10"},
      {data_ + "/template/../template/t.bin", "00AB10"},
      {data_ + "/template/../secret.txt", ""},
      {data_ + "/template/link.txt", ""},  // a link leading out
      {data_ + "/template", ""},
      {data_ + "/template/missing", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TemplateInfos(catalogue()).getData(c.path), c.expected) << c.path.value_or("(absent)");
  EXPECT_EQ(serializeDeviceToken("abc"), "616263");
}

}  // namespace
}  // namespace tessavo
