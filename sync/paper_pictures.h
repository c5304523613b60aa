// Paper product pictures of the catalogue update.
//
// A paper record names up to nine pictures, each as a server path beginning
// with "/"; a picture is fetched from the catalogue server base URL plus
// that path and stored at the product data folder plus the same path. The
// first three fields are optional. Only paths that stay inside the data
// folder are fetched and stored. Callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "store/record.h"

namespace tessavo {

// The picture fields of a paper record, in fetch order.
inline constexpr const char* kPaperPictureFields[] = {
    "goodsPictMask",     "goodsPictPartsCut",   "goodsPictPartsBending", "goodsThumbName",        "goodsThumbName2",
    "goodsPictFileName", "goodsPictPartsLabel", "goodsPictPartsDesign1", "goodsPictPartsDesign2",
};
inline constexpr size_t kPaperPictureFieldCount = 9;
// Fields 0 to 2 are fetched only when their value begins with "/".
inline constexpr size_t kOptionalPictureFieldCount = 3;

// The value of picture field `index` of `paper` ("" when missing); a view
// into `paper`, valid while the record is.
std::string_view pictureFieldValue(const Record& paper, size_t index);

// True when `path` may be fetched and stored: it begins with "/", has no
// ".." segment and no NUL. Logs why a non-empty path is refused.
bool fetchablePicturePath(std::string_view path);

// Stores `bytes` at `dataFolder` + `path` (folders created, earlier file
// replaced through a temporary file and a rename). Refuses (logged,
// invalidArgument) a path that is not fetchable or leads out of the data
// folder through a link. ioError without a data folder, and when the disk
// does not take the file (logged): the picture is not stored.
Status storePaperPicture(const std::optional<std::string>& dataFolder, const std::string& path,
                         const std::string& bytes);

}  // namespace tessavo
