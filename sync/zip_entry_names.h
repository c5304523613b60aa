// The names of zip entries: how they are read and which may be unpacked.
//
// An entry name is UTF-8 when its UTF-8 flag is set or when its bytes are
// valid UTF-8 anyway (Info-ZIP on Linux and macOS writes such names without
// the flag); any other name is CP437, the zip format's own code page, and is
// converted. A name may be joined to a target folder unless it could lead out
// of it; every other character Linux allows in a name is kept. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessavo {

// The entry name `raw` as UTF-8 (see above).
std::string entryNameAsUtf8(std::string_view raw, bool utf8Flag);

// True when an entry name may be joined to a target folder: not empty, not
// absolute, and free of "\\", NUL and any ".." component.
bool isSafeEntryName(std::string_view name);

// True for the metadata that macOS adds to archives it makes: everything in
// a "__MACOSX" folder and AppleDouble files ("._" + the name of the file).
bool isMacMetadataName(std::string_view name);

}  // namespace tessavo
