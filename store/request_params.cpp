#include "store/request_params.h"

#include "route/path_pieces.h"

namespace tessavo {

std::string searchKeyword(std::string_view sent) { return decodeEscapes(sent, Escapes::kNonAscii); }

}  // namespace tessavo
