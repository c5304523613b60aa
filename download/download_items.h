// Download queue items of the material and template downloads.
//
// A queue item is a server path beginning with "/", decoded: fetched from
// the catalogue server base URL + the item percent-encoded once, and stored
// at the product data folder + item. This file holds the fixed names and server paths of the downloads
// and the pure helpers that build and check items and log lines. Pure
// functions, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/record.h"

namespace tessavo {

// Material folders of the product data folder and the archive of a group.
inline constexpr const char* kMaterialFolder = "sozai4";
inline constexpr const char* kSmallMaterialFolder = "sozai4_S";
inline constexpr const char* kMaterialArchiveName = "image.zip";
// Queue item prefix of template files ("/template/" + file name).
inline constexpr const char* kTemplateItemPrefix = "/template/";

// Server lists (base URL + path + argument).
inline constexpr const char* kGenericLevelListPath = "/generic_group_infos/list2?level=";
inline constexpr const char* kGenericImagesPath = "/generic_group_infos/images2?level=";
inline constexpr const char* kBackImagesPath = "/generic_group_infos/backimages?level=";
inline constexpr const char* kTemplateListPath = "/template_infos/list?partsNo=";
// Condition of the local sub-level list of a top-level group.
inline constexpr const char* kTopLevelCondition = "topLevelId=";

// Download kinds: what a download request fetches.
namespace download_kind {
inline constexpr int64_t kAll = 0;
inline constexpr int64_t kGeneric = 1;
inline constexpr int64_t kMaterial = 2;
inline constexpr int64_t kBackImage = 3;
inline constexpr int64_t kTemplate = 99;
}  // namespace download_kind

// The small twin of a generic material item: every "sozai4" replaced by
// "sozai4_S".
std::string smallMaterialTwin(std::string_view item);

// The two archives of a material folder: "/sozai4/" + folder + "/image.zip"
// (small = false) or the same under "/sozai4_S/" (small = true).
std::string materialArchiveItem(std::string_view folder, bool small);

// "/template/" + the last path component of a template's path or URL;
// absent when that component is empty.
std::optional<std::string> templateItem(std::string_view pathOrUrl);

// The queue item of an address a server list gave: its path decoded once,
// whether the list gave it percent-encoded or not (a "%" without two
// hexadecimal digits stays); the fetch encodes it exactly once again.
std::string listedItemPath(std::string_view address);

// True when `item` is "/" followed by a relative path that stays inside the
// folder it is joined to (see isSafeEntryName: no "..", "\\", ":" or NUL)
// and names a file (no trailing "/").
bool isSafeQueueItem(std::string_view item);

// `value` percent-encoded as a query value: every byte but A-Z a-z 0-9 - . _ ~
// becomes %XX (upper-case), so a level or part number cannot add query
// items or a fragment to a server list request.
std::string encodeQueryValue(std::string_view value);

// Log form of a list fetch's result: the text, or "(null)" when absent.
std::string describeText(const std::optional<std::string>& text);

// Log form of a record list: ({key = "value"; ...}, {...}).
std::string describeRecords(const RecordList& records);

}  // namespace tessavo
