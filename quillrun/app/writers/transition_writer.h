// Transition definition blocks (frame chunks 0x333b and 0x333c and the
// object definitions): a 32-byte head {unused, id, duration, flags, colour,
// name offset, parameter offset, parameter size}, the terminated module name
// (UTF-16 or 8-bit as the data is) at 32, the parameter block after it.
// Damage: any offset or size stated apart from where things lie, a name
// without its terminator (the block then ends inside it), a short head.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quillrun/app/base/transition_api.h"
#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

// A four-character id, the first character in the low byte.
constexpr uint32_t TransitionId(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

struct TransitionFields {
    uint32_t id = TransitionId("TSTW");
    uint32_t duration = 1000;
    uint32_t flags = 0;           // bit 0: fill with the colour
    uint32_t colour = 0;          // 0x00BBGGRR
    std::u16string module = u"wipe.trans";
    Bytes parameters;
    // Damage.
    std::optional<uint32_t> nameOffset;
    std::optional<uint32_t> parameterOffset;
    std::optional<uint32_t> parameterSize;
    bool unterminatedName = false;  // the block ends inside the name
    std::optional<uint32_t> truncateTo;  // the block cut to this many bytes
};

Bytes TransitionBlock(const TransitionFields& fields, bool utf16);

// The extension of the module files the player loads ("base.dll" for a
// stored "base.trans"): the player's own constant.
inline std::u16string TransitionModuleFile(std::u16string_view base) {
    return std::u16string(base) + quillrun::kTransitionModuleExtension;
}

} // namespace quillwriters
