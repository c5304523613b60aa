/*
 * Compares two views byte by byte after a length check, folding both sides, so "Host" equals
 * "hOST" but not "Host ".
 */
#include "platform/ascii.h"

namespace tessavo {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (lower(left[i]) != lower(right[i])) return false;
  }
  return true;
}

}  // namespace tessavo
