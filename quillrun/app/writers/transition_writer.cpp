/*
 * Builds the name first, because its encoded size decides where the parameters start, then writes
 * the head, name and parameters and finally applies any cut.
 */
#include "quillrun/app/writers/transition_writer.h"

namespace quillwriters {

Bytes TransitionBlock(const TransitionFields& fields, bool utf16) {
    ByteSink name;
    if (utf16) name.Utf16(fields.module, !fields.unterminatedName);
    else name.EightBit(fields.module, !fields.unterminatedName);
    const uint32_t nameAt = 32;
    // For "wipe.trans" with its terminator this is 32 + 22 = 54 in UTF-16, or 32 + 11 = 43 in
    // 8-bit.
    const uint32_t parametersAt = nameAt + static_cast<uint32_t>(name.bytes().size());
    ByteSink block;
    block.U32(0);
    block.U32(fields.id);
    block.U32(fields.duration);
    block.U32(fields.flags);
    block.U32(fields.colour);
    block.U32(fields.nameOffset.value_or(nameAt));
    block.U32(fields.parameterOffset.value_or(parametersAt));
    block.U32(fields.parameterSize.value_or(static_cast<uint32_t>(fields.parameters.size())));
    if (fields.unterminatedName) {
        block.Append(name.bytes());
    } else {
        block.Append(name.bytes());
        block.Append(fields.parameters);
    }
    Bytes bytes = block.bytes();
    // Only ever shortens: a limit at or past the end changes nothing.
    if (fields.truncateTo && *fields.truncateTo < bytes.size()) bytes.resize(*fields.truncateTo);
    return bytes;
}

} // namespace quillwriters
