// File URLs of picture material.
//
// The picture lists give each listed file or folder as an absolute file URL:
// "file://" followed by the absolute path, percent-encoded as a URL path.
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessavo {

// The URL-path form of `path`: every byte outside the unreserved characters,
// the sub-delimiters, ":", "@" and "/" becomes "%" and two upper-case
// hexadecimal digits (so a blank is "%20", each UTF-8 byte of a Japanese
// name is encoded on its own).
std::string encodeUrlPath(std::string_view path);

// Appends encodeUrlPath(path) to `out`.
void appendEncodedUrlPath(std::string& out, std::string_view path);

// "file://" + encodeUrlPath(absolutePath), with one "/" appended for a
// folder whose path does not already end in "/".
std::string fileUrl(std::string_view absolutePath, bool isFolder);

// Appends fileUrl(absolutePath, isFolder) to `out`.
void appendFileUrl(std::string& out, std::string_view absolutePath, bool isFolder);

}  // namespace tessavo
