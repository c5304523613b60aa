#include "pictures/pict_group_generic_history_infos.h"

#include "pictures/file_url.h"
#include "pictures/picture_list.h"
#include "platform/log.h"
#include "sqlite/statement.h"
#include "store/catalogue.h"
#include "store/catalogue_tables.h"

namespace tessavo {
namespace {

constexpr std::string_view kTable = kPictHistoryTable;

// The recorded pictures as listed, oldest recording first; every one carries
// the number 99, the recently used pictures' sub-level key.
constexpr XmlElement kHistoryElements[] = {
    {"thumbUrl", "thumbUrl", WhenNull::kEmptyElement},
    {"imageUrl", "imageUrl", WhenNull::kEmptyElement},
};
constexpr XmlRowFrame kHistoryFrame{"  <pictInfo>\n    <pno>99</pno>\n", "  </pictInfo>\n", "    ", false};

}  // namespace

void PictGroupGenericHistoryInfos::importData(const PictureUse& use) {
  // A thumbnail address already recorded fails the insert for its own sake: no line.
  const Status recorded = catalogue_.pictureHistory().recordUse(use.thumbUrl, use.imageUrl);
  if (isDatabaseFault(recorded)) {
    logLine("Picture use not recorded: the database could not store it (" + recorded.message() + ")");
  }
}

std::string PictGroupGenericHistoryInfos::images(const std::optional<RequestItem>& item) {
  std::string reply(kPictInfoListOpen);
  if (item && isColumnOf(kTable, item->key)) {
    // Oldest recording first: the table's row order.
    constexpr std::string_view kRecordingOrder = "rowid";
    // The addresses were stored decoded; they go back in the listings' form.
    for (const XmlRow& row :
         catalogue_.tableRows().rowsWhere(kTable, kHistoryElements, {{item->key, item->value}}, kRecordingOrder)) {
      reply += kHistoryFrame.open;
      for (size_t column = 0; column < row.size(); ++column) {
        appendElement(reply, kHistoryFrame.indent, kHistoryElements[column].name,
                      listedAddress(row[column].value_or("")));
      }
      reply += kHistoryFrame.close;
    }
  }
  reply += kPictInfoListClose;
  return reply;
}

}  // namespace tessavo
