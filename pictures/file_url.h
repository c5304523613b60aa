// File URLs of picture material.
//
// The picture lists give each listed file or folder as an absolute file URL:
// "file://" followed by the absolute path, percent-encoded as a path that a
// browser loads and sends back inside a request (route/path_pieces.h:
// appendPercentEncodedPath), so "@", "&", "=", "#", "%" and blanks in file
// names are encoded. Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessavo {

// "file://" + the percent-encoded absolutePath, with one "/" appended for a
// folder whose path does not already end in "/".
std::string fileUrl(std::string_view absolutePath, bool isFolder);

// Appends fileUrl(absolutePath, isFolder) to `out`.
void appendFileUrl(std::string& out, std::string_view absolutePath, bool isFolder);

// A recorded picture address (stored decoded) in the listings' form: a file
// URL has its path percent-encoded as fileUrl does; any other address is
// given back as recorded.
std::string listedAddress(std::string_view recorded);

}  // namespace tessavo
