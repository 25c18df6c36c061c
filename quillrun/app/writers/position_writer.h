// Writes position files: the blocks in their stored order, little-endian, no
// padding. Object records are byte blobs (their layout belongs to the objects);
// every other block has its fields. A string is {u16 byte length with the
// terminator, UTF-16 text, 0}; no string is the length 0.
//
//   PositionFile p;               // "QLW2Position:", 0x800C, one of each block
//   p.appName = u"Demo";
//   Bytes file = BuildPositionFile(p);
//
// Damage: CutAt, PatchU16 and PatchU32 of bytes.h on the result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

// Run state, 104 bytes.
struct PositionRunState {
    uint8_t playerCount = 1;
    uint8_t mousePlayers = 0;
    uint16_t runFlags = 0;
    int32_t scrollX = 0, scrollY = 0;
    uint32_t tickCounter = 0;
    uint32_t frameClock = 0;
    int32_t clockBaseMinusNow = 0;
    uint32_t inputMask = 0;
    uint16_t creationCounter = 0;
    uint16_t randomSeed = 0;
    int32_t previousScrollX = 0, previousScrollY = 0;
    int32_t visibleWidth = 320, visibleHeight = 240;
    std::array<int32_t, 4> windowBorders{};
    std::array<int32_t, 4> activityArea{};
    int32_t ticksToRun = 0;
    int32_t targetTick = 0;
    uint32_t passCounter = 0;
    int32_t lastScrollStepX = 0, lastScrollStepY = 0;
    uint32_t deltaTotal = 0;
};

// Frame block, 44 bytes.
struct PositionFrameBlock {
    std::array<int32_t, 4> runWords{};   // scroll x, y and the two words after them
    int32_t width = 320, height = 240;
    std::array<int32_t, 4> virtualRect{0, 0, 320, 240};
    uint32_t background = 0;
};

// Per layer, 28 bytes.
struct PositionLayer {
    std::array<uint8_t, 16> scrolling{};
    uint32_t flags = 0;
    float xCoefficient = 1.0f, yCoefficient = 1.0f;
};

// A typed value: u16 type, then a 32-bit integer (type 0) or a double (type 2).
// Any other type is written with the 4 bytes of the integer.
struct PositionValue {
    uint16_t type = 0;
    int32_t integer = 0;
    double real = 0.0;
};

// Where the counts, lengths and object flags of a built file stand, for
// damage tables: {offset, width in bytes} of every count and length field,
// the offset of each object's flags word, and every block's start.
struct PositionLayout {
    std::vector<std::pair<size_t, int>> counts;
    std::vector<size_t> objectFlags;
    std::vector<size_t> blocks;
};

// One object record. The blocks are written as given (each present when
// set), in the stored order: header, current-tick list, extended, movement,
// animation, sprite, values, then `rest` (the type's data).
struct PositionObject {
    uint16_t number = 0;
    uint16_t frameItem = 0xFFFF;
    uint16_t definition = 0;
    uint16_t creationId = 1;
    std::array<int32_t, 12> words{};   // x fraction, x, y fraction, y, hot spot, size, display rectangle
    uint32_t flags = 0;
    uint16_t flags2 = 0;
    int32_t layer = 0;
    uint32_t identifier = 0;
    std::vector<uint32_t> tickList;    // written with its 0 end; empty: none
    std::optional<Bytes> extended, movement, animation, sprite, values;
    Bytes rest;
};
// The alterable-values block: {u32 count (unless uncounted), typed values,
// ten strings, u32 flags}.
Bytes PositionValuesBlock(const std::vector<PositionValue>& values,
                          const std::vector<std::optional<std::u16string>>& strings, uint32_t flags,
                          bool counted = true);

// A named array's record: {u32 count, u32 element size, u32 flags, the name
// with its terminator, the elements}.
Bytes PositionArrayRecord(uint32_t count, uint32_t elementSize, uint32_t flags, const std::u16string& name,
                          const Bytes& elements);

struct PositionNamedArray {
    Bytes record;                          // empty: an empty slot (size 0)
    std::vector<std::u16string> strings;   // written after the record when any
};

struct PositionEventGroup {
    uint16_t flags = 0;
    uint32_t word1 = 0, word2 = 0;         // u16 each in files of version 10 and 11
    std::vector<std::array<uint8_t, 2>> itemFlags;
};

struct PositionFrameEffect {
    uint32_t ink = 0;
    uint32_t parameter = 0;
    // Ink effect 13: the 12-byte head {index, colour, count} and the values.
    int32_t effectIndex = -1;
    uint32_t rgba = 0xFFFFFFFF;
    std::vector<uint32_t> values;
};

struct PositionFile {
    std::string magic = "QLW2Position:";
    uint16_t version = 0x800C;
    std::optional<std::u16string> appName = u"Minimal";
    uint32_t key = 0;
    uint16_t frameIndex = 0;
    PositionRunState run;
    PositionFrameBlock frame;
    std::vector<PositionLayer> layers{PositionLayer{}};
    std::array<uint32_t, 4> scores{};   // stored form (complemented)
    std::array<uint32_t, 4> lives{};
    std::vector<PositionValue> globalValues;
    std::vector<std::optional<std::u16string>> globalStrings;
    uint32_t definitionCount = 0;
    std::vector<PositionObject> objects;  // the object count is their number
    std::optional<uint32_t> objectCount{};  // overrides the count
    std::vector<std::vector<uint16_t>> displayOrder{{}};   // per layer
    std::vector<std::vector<uint16_t>> chains;             // 0xFFFF written after each
    std::vector<PositionNamedArray> namedArrays;
    uint32_t eventGroupsSize = 0;         // the frame's groups' byte size; 0: no groups
    std::vector<PositionEventGroup> eventGroups;
    std::optional<PositionFrameEffect> frameEffect{};
};

Bytes BuildPositionFile(const PositionFile& p, PositionLayout* layout = nullptr);
Bytes BuildPositionObject(const PositionObject& o, PositionLayout* layout = nullptr, size_t base = 0);
// A string field alone (for object blobs): {u16 byte length, text, 0} or u16 0.
Bytes PositionString(const std::optional<std::u16string>& text);

} // namespace quillwriters
