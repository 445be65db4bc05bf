#include "KessaCore/Base/WhitespaceWords.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kessa {

std::vector<std::string> whitespaceSeparated(std::string_view text) {
    std::vector<std::string> pieces;
    const auto length = static_cast<int32_t>(text.size());
    int32_t pieceStart = 0;
    for (int32_t at = 0; at < length;) {
        int32_t characterStart = at;
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (characterStart > pieceStart)
                pieces.emplace_back(text.substr(pieceStart, characterStart - pieceStart));
            pieceStart = at;
        }
    }
    if (length > pieceStart) pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

}  // namespace kessa
