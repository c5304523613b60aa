// Fuzzes the catalogue store's request handlers (search, recently used,
// detail, usage log, SVG data) with any bytes after the "@", on a real
// database file in a temporary data folder. The first input byte picks the
// handler. Besides memory safety it checks that every product reply keeps
// its opening and closing lines and that no request changes the catalogue
// tables or their schema: request keys never reach a statement's text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/folders.h"
#include "store/catalogue_database.h"
#include "store/database_bracket.h"
#include "store/logs.h"
#include "store/paper_infos.h"
#include "store/reference_tables.h"
#include "store/svg_data.h"

namespace {

namespace fs = std::filesystem;
using tessavo::Record;

void require(bool condition) {
  if (!condition) std::abort();
}

// Rows of the catalogue tables and the schema text: must never change.
std::string catalogueState(tessavo::CatalogueDatabase& database) {
  tessavo::DatabaseBracket db(database);
  return db
      .select(
          "SELECT (SELECT count(*) FROM paper_infos) || '/' || (SELECT count(*) FROM categories) || '/' ||"
          " (SELECT group_concat(sql) FROM sqlite_master)")
      .value_or("unreadable");
}

std::string g_state;
// The run's temporary home, its catalogue and its SVG files; the folder is
// removed at exit.
struct FuzzHome {
  const fs::path root = fs::temp_directory_path() / ("tessavo-fuzz-catalogue-" + std::to_string(::getpid()));
  const tessavo::Folders folders = tessavo::Folders::under(root.string());
  tessavo::CatalogueDatabase database{tessavo::productDataFolderIn(folders)};
  const tessavo::SvgData svgData{tessavo::productDataFolderIn(folders)};
  ~FuzzHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

FuzzHome& home() {
  static FuzzHome instance;
  return instance;
}

bool startsAndEnds(const std::string& text, std::string_view head, std::string_view tail) {
  return text.size() >= head.size() + tail.size() - 1 && text.compare(0, head.size(), head) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path data = *tessavo::productDataFolderIn(home().folders);
  fs::create_directories(data / "svg");
  home().database.createTableData();
  tessavo::Categories(home().database).importData({{{"id", "1"}, {"categoryId", "3"}, {"name", "Cards"}}});
  tessavo::PaperSizeInfos(home().database).importData({{{"id", "1"}, {"paperSizeId", "1"}, {"name", "A4"}}});
  Record part{{"id", "1"},          {"paperInfoId", "1"},       {"category_id", "3"},  {"paperSizeInfo_id", "1"},
              {"goods", "Card"},    {"goodsPartsNo", "P1"},     {"searchSelNo", "S1"}, {"goodsBackFront", "表"},
              {"jan_code", "4901"}, {"create_at", "2024-01-01"}};
  tessavo::PaperInfos(home().database).importData({part});
  std::ofstream(data / "svg/a.svg") << "<svg/>";
  // The first search and the first recently-used list make the indexes they
  // read (a part of the schema from then on); the state is taken after them.
  tessavo::PaperInfos(home().database).srch(tessavo::searchItems("/dbAccess/SEARCH@usage=Card"));
  tessavo::PaperInfos(home().database).getRecent(tessavo::decodedItems("/dbAccess/RECENT@mac_address=x"));
  g_state = catalogueState(home().database);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      const std::string reply =
          tessavo::PaperInfos(home().database).srch(tessavo::searchItems("/dbAccess/SEARCH@" + rest));
      require(startsAndEnds(reply, "<PAPER_INFO>\n", "  </PAPER_INFO>\n"));
      break;
    }
    case 1: {
      const std::string reply =
          tessavo::PaperInfos(home().database).getRecent(tessavo::decodedItems("/dbAccess/RECENT@" + rest));
      require(startsAndEnds(reply, "<PAPER_INFO>\n", "  </PAPER_INFO>\n"));
      break;
    }
    case 2: {
      const std::string reply =
          tessavo::PaperInfos(home().database).getDetail(tessavo::decodedItems("/dbAccess/DETAIL@" + rest));
      require(startsAndEnds(reply, "<PAPER_INFO>\n", "  </PAPER_INFO>\n"));
      break;
    }
    case 3:
      if (auto use = tessavo::productUse("/dbAccess/LOG@" + rest)) tessavo::Logs(home().database).setLog(*use);
      break;
    default: {
      auto text = home().svgData.getSVG(*tessavo::svgPaths("/dbAccess/SVG_DATA@" + rest));
      // Only files inside the data folder: the sample SVG or the database file itself.
      require(!text || *text == "<svg/>" || text->rfind("SQLite format 3", 0) == 0);
      break;
    }
  }
  require(catalogueState(home().database) == g_state);
  return 0;
}
