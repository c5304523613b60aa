// The picture list reply shared by the picture group classes.
//
// "<pictInfoList>", one pictInfo block per listed file or folder of the
// matching groups' folders, "  </pictInfoList>". Each block carries its
// number within its folder and the entry's absolute file URL twice. The
// group folders are listed here: one level deep for the picture groups of a
// paper product, depth first with a name-extension filter for the generic
// material. The append functions list folders only; groupFolderImages
// reads the group folders through the store (store/table_rows.h). Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "route/catalogue_requests.h"

namespace tessavo {

class Catalogue;

// First and last line of a picture list.
inline constexpr std::string_view kPictInfoListOpen = "<pictInfoList>\n";
inline constexpr std::string_view kPictInfoListClose = "  </pictInfoList>\n";

// Material folder of the picture groups, inside the product data folder.
inline constexpr std::string_view kGroupMaterialFolderName = "sozai4_S";

// Appends the eight lines of one picture: number `pno` and `address` as
// thumbnail and image address, each value followed directly by two blanks
// and its closing tag.
void appendPictInfo(std::string& reply, size_t pno, std::string_view address);

// `dataFolder` joined with "sozai4_S"; absent without a data folder.
std::optional<std::string> groupMaterialFolder(const std::optional<std::string>& dataFolder);

// The group folder of a `folder` value: `materialFolder` joined with it as a
// path component ("" gives the material folder itself).
std::string joinPathComponent(const std::string& materialFolder, std::string_view folder);

// Appends the pictures of `groupFolder`, listed one level deep (subfolders
// are entries, hidden entries left out, directory order), numbered from 0;
// logs the listing as "DDD = (address, ...)". A folder that is missing,
// unreadable or outside `materialFolder` adds nothing.
void appendGroupFolderPictures(std::string& reply, const std::string& materialFolder, const std::string& groupFolder);

// Appends the pictures found by walking `groupFolder` depth first, keeping
// only the entries whose last path component has a non-empty name
// extension, numbered from 0. A folder that is missing, unreadable or
// outside `materialFolder` adds nothing.
void appendWalkedPictures(std::string& reply, const std::string& materialFolder, const std::string& groupFolder);

// True when the last path component of `address` (a trailing "/" ignored)
// holds a "." followed by at least one character after the last ".".
bool hasNameExtension(std::string_view address);

// The picture list of the group folders (under "sozai4_S" of the catalogue's data folder)
// of the rows of `table` that match every item of `conditions`,
// taken in the order `orderBy` (a fixed clause of the caller). One database
// bracket; the folders are listed while it is open. Absent or malformed
// conditions, a name that is not a column of `table`, or no data folder: the
// empty picture list.
std::string groupFolderImages(Catalogue& catalogue, std::string_view table, std::string_view orderBy,
                              const std::optional<RequestItems>& conditions);

}  // namespace tessavo
