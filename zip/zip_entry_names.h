// The names of zip entries: how they are read and which may be unpacked.
//
// An entry's name is the UTF-8 name of its Info-ZIP Unicode Path field
// (extra field 0x7075: version 1, the CRC-32 of the header's name, the name),
// which Windows tools and Info-ZIP write beside a name in a legacy code page.
// The field counts only when its CRC-32 is that of the header's name bytes (a
// tool that renamed the entry and left the field stale makes it not match),
// its version is 1 and its name is not empty and valid UTF-8; a malformed
// field, or one running past the extra field, is ignored. Without such a
// field the header's name is UTF-8 when the UTF-8 flag is set or when its
// bytes are valid UTF-8 anyway (Info-ZIP on Linux and macOS writes such names
// without the flag); else, when its bytes are valid CP932 (Shift_JIS with the
// Windows extensions, what a Japanese Windows computer writes), it is CP932;
// any other name is CP437, the zip format's own code page. Both are converted. Wherever a name comes from, it may be
// joined to a target folder unless it could lead out of it; every other character Linux allows in a name is kept. Pure
// functions (but for one log line when the system has no CP932 conversion); any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessavo {

// The name in UTF-8 (see above) of an entry whose header holds the name
// `raw`, the UTF-8 flag `utf8Flag` and the extra field `extra` (the central
// directory record's, which is authoritative).
std::string entryNameAsUtf8(std::string_view raw, bool utf8Flag, std::string_view extra);

// True when an entry name may be joined to a target folder: not empty, not
// absolute, and free of "\\", NUL and any ".." component.
bool isSafeEntryName(std::string_view name);

// True for the metadata that macOS adds to archives it makes: everything in
// a "__MACOSX" folder and AppleDouble files ("._" + the name of the file).
bool isMacMetadataName(std::string_view name);

}  // namespace tessavo
