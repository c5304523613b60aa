// Pieces of a request path.
//
// The @-part is the text between the first "@" and the next "@" (or the
// end); items are the @-part split at every "&"; an item's value is the text
// between its first and second "=" (or the end). The decoded path has every
// "%XX" replaced by its byte and must be valid UTF-8; "+" stays "+". The
// escapes as a browser sends them (decodeEscapes) never fail: what is not a
// valid escape stays as it stands. Pure functions, callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// The @-part of `path`; absent when `path` holds no "@".
std::optional<std::string> atPart(std::string_view path);

// Splits `text` at every occurrence of `separator` (an empty text gives one empty piece).
std::vector<std::string> splitAll(std::string_view text, char separator);

// The items of an @-part: the @-part split at every "&".
std::vector<std::string> pathItems(std::string_view atPartText);

// The value of `item`: between the first and second "="; absent without "=".
std::optional<std::string> itemValue(std::string_view item);

// The value of item `index` of the @-part of `path`; absent when any piece is missing.
std::optional<std::string> itemValueAt(std::string_view path, size_t index);

// `text` with its percent-encoding removed; absent when a "%" is not followed
// by two hexadecimal digits or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Which escapes decodeEscapes turns into the bytes they name.
enum class Escapes {
  kNonAscii,  // only runs of escapes that spell one UTF-8 character of bytes >= 0x80
  kAll,       // those, and every escape of a byte below 0x80
};

// `text` with the escapes of `which` decoded: a run of "%XX" escapes that
// spells one valid UTF-8 sequence of bytes >= 0x80 becomes that character,
// and with kAll every "%XX" of a byte below 0x80 becomes that byte. Every
// other "%" stays as it stands: one not followed by two hexadecimal digits
// (a browser's literal "%"), and escapes of bytes >= 0x80 that are no valid
// UTF-8 sequence. "+" stays "+". The result is valid UTF-8 whenever the
// unescaped bytes of `text` are.
std::string decodeEscapes(std::string_view text, Escapes which);

// Appends `path` percent-encoded as the path of an address that a browser
// loads and may send back inside a request path: every byte outside the
// unreserved characters, "/", ":" and the sub-delimiters other than "&" and
// "=" becomes "%" and two upper-case hexadecimal digits. So a blank is
// "%20", each UTF-8 byte of a Japanese name is encoded on its own, and "@",
// "&", "=", "#", "%" and "?" (which would split a request path, end the
// address or start an escape) are encoded too. decodeEscapes(..., kAll)
// gives `path` back.
void appendPercentEncodedPath(std::string& out, std::string_view path);

// appendPercentEncodedPath into a new text.
std::string percentEncodedPath(std::string_view path);

}  // namespace tessavo
