#include "sync/template_infos.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/log.h"
#include "route/path_pieces.h"
#include "store/catalogue_tables.h"
#include "store/database_bracket.h"
#include "store/record_import.h"

namespace tessavo {
namespace fs = std::filesystem;
namespace {

// The condition on `p` drops templates without a matching paper, despite the LEFT JOIN. A template
// comes back once for each matching paper row.
constexpr const char* kListSql =
    "SELECT t.templateInfoId, t.templateName, t.goodsThumbName, t.templateUrl, t.thumbnailUrl "
    "FROM template_infos t LEFT JOIN paper_infos p ON t.goodsThumbName = p.goodsThumbName "
    "WHERE p.goodsPartsNo = ? ORDER BY t.templateInfoId ASC";
constexpr const char* kListOpen = "<templateList>\n";
constexpr const char* kListClose = "  </templateList>\n";

// "/a/b.zip" gives "b.zip"; text without a slash is returned whole, and a trailing slash gives "".
std::string lastPathComponent(std::string_view url) {
  const size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace

std::string serializeDeviceToken(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // A plain char may be signed; without the cast a byte such as 0xE3 could give a negative index
    // into kHex.
    const auto byte = static_cast<unsigned char>(ch);
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

std::optional<std::string> TemplateInfos::localFilePath(std::string_view url) const {
  if (!dataFolder_) return std::nullopt;
  return *dataFolder_ + "/" + kTemplateFolderName + "/" + decodeEscapes(lastPathComponent(url), Escapes::kAll);
}

Status TemplateInfos::importData(const RecordList& records) {
  return importRecords(database_, kTemplateTable, records).fault;
}

std::string TemplateInfos::list(const std::optional<std::string>& argument) {
  std::string reply = kListOpen;
  std::optional<std::string> partsNo;
  if (argument) {
    auto items = pathItems(*argument);
    if (!items.empty()) partsNo = itemValue(items[0]);
  }
  if (!partsNo) {
    logLine("TEMPLATE_LIST request without a part number");
    return reply + kListClose;
  }
  DatabaseBracket db(database_);
  {
    Statement query(db.connection(), kListSql);
    if (query.ok() && query.bindAll({*partsNo})) {
      static constexpr const char* kNames[] = {"templateInfoId", "templateName", "goodsThumbName", "templateUrl",
                                               "thumbnailUrl"};
      for (long row = 0; query.nextRow(); ++row) {
        reply += "  <templateInfo>\n";
        reply += "    <pno>" + std::to_string(row) + "</pno>\n";
        for (int column = 0; column < 5; ++column) {
          auto value = query.columnText(column);
          if (!value) continue;
          std::string text = *value;
          if (column >= 3) {
            auto local = localFilePath(*value);
            std::error_code ec;
            text = local && fs::is_regular_file(*local, ec) ? *local : kNoTemplateFile;
          }
          reply += std::string("    <") + kNames[column] + ">" + text + "</" + kNames[column] + ">\n";
        }
        reply += "  </templateInfo>\n";
      }
    }
  }
  return reply + kListClose;
}

std::string TemplateInfos::getData(const std::optional<std::string>& path) {
  if (!path || path->empty()) return {};
  const auto& folder = dataFolder_;
  if (!folder) return {};
  std::error_code ec;
  const fs::path templates = fs::canonical(fs::path(*folder) / kTemplateFolderName, ec);
  if (ec) return {};
  const fs::path file = fs::canonical(fs::absolute(*path, ec), ec);
  if (ec) return {};
  auto rel = file.lexically_relative(templates);
  if (rel.empty() || *rel.begin() == ".." || rel == ".") {
    logLine("TEMPLATE_DATA path outside the template folder refused");
    return {};
  }
  if (!fs::is_regular_file(file, ec)) return {};
  auto bytes = readWholeFile(file.string());
  return bytes ? serializeDeviceToken(*bytes) : std::string();
}

}  // namespace tessavo
