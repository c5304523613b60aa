#include "download/template_infos.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/log.h"
#include "route/path_pieces.h"
#include "store/catalogue.h"
#include "store/catalogue_tables.h"
#include "store/record_import.h"

namespace tessavo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kListOpen = "<templateList>\n";
constexpr const char* kListClose = "  </templateList>\n";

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
    const auto byte = static_cast<unsigned char>(ch);
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

std::optional<std::string> TemplateInfos::localFilePath(std::string_view url) const {
  const auto& folder = catalogue_.dataFolder();
  if (!folder) return std::nullopt;
  return *folder + "/" + kTemplateFolderName + "/" + decodeEscapes(lastPathComponent(url), Escapes::kAll);
}

Status TemplateInfos::importData(const RecordList& records) {
  return importRecords(catalogue_.database(), kTemplateTable, records).fault;
}

std::string TemplateInfos::list(const std::optional<std::string>& partsNo) {
  std::string reply = kListOpen;
  if (!partsNo) {
    logLine("TEMPLATE_LIST request without a part number");
    return reply + kListClose;
  }
  // The template and thumbnail addresses are answered as their local files.
  constexpr size_t kFirstFileColumn = 3;
  long pno = 0;
  for (const TemplateRow& row : catalogue_.templateRows().ofPart(*partsNo)) {
    reply += "  <templateInfo>\n";
    reply += "    <pno>" + std::to_string(pno++) + "</pno>\n";
    for (size_t column = 0; column < row.size(); ++column) {
      if (!row[column]) continue;
      std::string text = *row[column];
      if (column >= kFirstFileColumn) {
        auto local = localFilePath(text);
        std::error_code ec;
        text = local && fs::is_regular_file(*local, ec) ? *local : kNoTemplateFile;
      }
      const char* name = kTemplateRowColumns[column];
      reply += std::string("    <") + name + ">" + text + "</" + name + ">\n";
    }
    reply += "  </templateInfo>\n";
  }
  return reply + kListClose;
}

std::string TemplateInfos::getData(const std::optional<std::string>& path) {
  if (!path || path->empty()) return {};
  const auto& folder = catalogue_.dataFolder();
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
