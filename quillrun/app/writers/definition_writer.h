// Object definitions for the application writer: the list chunk (0x2229 or
// 0x223f: u32 count, then per definition 0x4444 header, 0x4445 name, 0x4446
// data, 0x4448 effect parameters, 0x7F7F) and definition data built in the
// order the player uses and stored in the stored word order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillrun/app/writers/app_data_writer.h"

namespace quillwriters {

struct DefinitionFields {
    uint16_t handle = 0;
    uint16_t type = 2;
    uint16_t flags = 0;
    uint32_t inkEffect = 0;
    uint32_t inkParameter = 0;
    std::u16string name = u"Object";
    std::optional<Bytes> data{};                    // loaded order; stored reordered for types 2 and above
    std::optional<std::vector<uint32_t>> effect{};  // effect index, then the values
};

struct DefinitionListFields {
    uint16_t id = 0x2229;
    std::optional<uint32_t> storedCount{};   // the count word; default the number of definitions
};

// Definition data of types 2 and above in the stored word order (the words at
// 4 and 6 and at 12 and 36 exchanged, the word of 10 kept at 14).
Bytes StoredDefinitionData(Bytes loaded);

// The list's body: count and sub-chunks, with each sub-chunk's span.
Bytes DefinitionListBody(bool utf16, std::span<const DefinitionFields> definitions,
                         const DefinitionListFields& fields = {}, std::vector<ChunkSpan>* spans = nullptr);
// Writes the list chunk: its index.
size_t WriteDefinitions(AppDataWriter& app, std::span<const DefinitionFields> definitions,
                        const DefinitionListFields& fields = {});

// Definition data in the loaded order. The common part is 62 bytes; blocks
// follow it at the offsets recorded in it.
struct DefinitionData {
    Bytes bytes = Bytes(62, 0);
    void Word(size_t at, uint16_t v);
    void Long(size_t at, uint32_t v);
    // Appends a block, recording its offset in the word at `field`: its offset.
    size_t Block(size_t field, const Bytes& block);
};

// An animations block: per animation 32 directions (empty: none), each the
// image numbers of its frames.
using Direction = std::vector<uint16_t>;
using Animation = std::vector<Direction>;   // up to 32
Bytes AnimationsBlock(std::span<const Animation> animations);
// The same with each direction's speeds, repeat count (0: forever) and
// loop-back frame; a direction without frames is none, an animation without
// directions is none.
struct DirectionFields {
    uint8_t minSpeed = 0;
    uint8_t maxSpeed = 0;
    int16_t repeat = 0;
    int16_t loopBack = 0;
    std::vector<uint16_t> frames{};
};
using AnimationFields = std::vector<DirectionFields>;   // up to 32
Bytes AnimationsBlock(std::span<const AnimationFields> animations);
// Alterable values as stored: u16 count, that many s32, then the flags word
// (read when the option word has 0x80).
Bytes AlterableValuesList(std::span<const int32_t> values, uint32_t flags);
// Alterable strings as stored: u16 count, then terminated UTF-16 strings.
Bytes AlterableStringsList(std::span<const std::u16string> strings);

// One paragraph of text and question objects: {u16 font, u16 flags, u32
// colour} then the terminated text.
struct ParagraphFields {
    uint16_t font = 0;
    uint16_t flags = 0;
    uint32_t colour = 0x00FF00;
    std::u16string text = u"Text";
};
// Type data of text and question objects: u32 0, s32 width, s32 height, u32
// count, the paragraphs' offsets (from the type data's start), the paragraphs.
Bytes StringTypeData(std::span<const ParagraphFields> paragraphs, bool utf16, int32_t width = 0, int32_t height = 0);
// The same with one paragraph "Text" (colour 0x00FF00) per font.
Bytes StringTypeData(std::span<const uint16_t> fonts, bool utf16);
// The block of a formatted-text definition (type 8): options, background
// colour, width, height and the RTF text, its length at +28 and the text at +32.
struct FormattedTextFields {
    uint32_t options = 0;
    uint32_t colour = 0xFFFFFF;
    int16_t width = 100;
    int16_t height = 100;
    Bytes rtf;
};
Bytes FormattedTextData(const FormattedTextFields& fields);
// Type data of score, lives and counter objects with the display type: 1 or 4
// an image list, 5 a font; zeros follow up to the end of the fields the kind
// reads.
Bytes CounterTypeData(uint16_t display, std::span<const uint16_t> images, uint16_t font);

// Backdrop definition data (types 0 and 1): u32 0, obstacle type, collision
// mode (0 fine, 1 box), width, height, then the image (type 1) or the 22-byte
// shape (type 0).
struct BackdropFields {
    uint16_t obstacle = 0;     // 0 none, 1 obstacle, 2 platform, 3 ladder, 4 excluded
    uint16_t mode = 1;         // collision mode
    int32_t width = 0;
    int32_t height = 0;
};
struct ShapeFields {
    uint16_t thickness = 0;
    uint32_t borderColour = 0;
    uint16_t shape = 2;        // 1 line, 2 rectangle, 3 ellipse
    uint16_t fill = 1;         // 0 none, 1 solid, 2 gradient, 3 motif
    uint32_t colour1 = 0;      // line flags, fill colour, gradient colour 1 or motif image
    uint32_t colour2 = 0;
    uint32_t gradientFlags = 0; // 0x1 vertical
};
Bytes ImageBackdropData(const BackdropFields& fields, uint16_t image);
Bytes QuickBackdropData(const BackdropFields& fields, const ShapeFields& shape);

// The display data of score, lives and counter objects in full: u32 0, s32
// width, s32 height, u16 player, u16 kind, u16 number format, u16 font, then
// by kind: 1 and 4 the u16 image count and the images (kind 1: "0" to "9",
// "-", "+", ".", "e"), 2 and 3 the 22-byte shape record, 5 ten zero bytes
// and the text colour (the shape's colour 1); other kinds nothing more.
struct CounterDisplayFields {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t player = 0;
    uint16_t kind = 1;
    uint16_t format = 0;
    uint16_t font = 0;
    std::vector<uint16_t> images{};
    ShapeFields shape{};
};
Bytes CounterDisplayData(const CounterDisplayFields& fields);
// A counter's limits: u16 0, s32 initial value, s32 minimum, s32 maximum.
Bytes CounterLimitsData(int32_t initial, int32_t minimum, int32_t maximum);

// One movement of a movements block: its data begins {u16 player, u16 type,
// u8 move at start, u8 option byte, u16 0, u32 initial direction mask}; a
// module's movement (type 14) keeps its private data from byte 26, a built-in
// type its fields from byte 12.
struct MovementFields {
    std::u16string module = u"";            // the module name (stored terminated)
    uint32_t identifier = 0;                // four-character identifier
    uint16_t type = 14;
    Bytes privateData{};                    // from byte 26 of the movement data
    std::optional<uint32_t> storedSize{};   // the entry's size word; default the data's size
    uint16_t player = 0;                    // 0 none, 1 to 4
    uint8_t moveAtStart = 0;
    uint8_t options = 0;                    // bit 0: stops and bounces back off with bisection
    uint32_t directions = 0;                // initial direction mask
    Bytes fields{};                         // a built-in type's fields, from byte 12
};
// A built-in type's fields from byte 12, as its u16 (or s16) words in order;
// eight directions' last value is its u32 allowed-direction mask.
Bytes MouseFields(int16_t left, int16_t right, int16_t top, int16_t bottom);
Bytes RaceCarFields(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t rotatingSpeed,
                    uint16_t kept, uint16_t directionCount, uint16_t reverse);
Bytes EightDirectionsFields(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t kept,
                            uint32_t allowed);
Bytes BouncingBallFields(uint16_t speed, uint16_t randomiser, uint16_t angles, uint16_t security,
                         uint16_t deceleration);
// A platform movement's fields: maximum speed, acceleration, deceleration,
// jump control (0 none, 1 up and a side, 2 fire 1, 3 fire 2), gravity and
// jump strength.
Bytes PlatformFields(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t jumpControl,
                     uint16_t gravity, uint16_t jumpStrength);
// One node of a path: its motion, speed (0 to 255) and pause (20 ms units);
// its direction, cosine, sine and length follow from (dx, dy) unless given.
struct PathNodeFields {
    int16_t dx = 0, dy = 0;
    uint8_t speed = 0;
    int16_t pause = 0;
    std::u16string name = u"";
    std::optional<uint8_t> direction{};
    std::optional<uint16_t> length{};
};
// A path's fields from byte 12: its header {u16 node count, u16 minimum and
// maximum speed, u8 loop, u8 return to the start, u8 reverse at the end, u8
// 0}, then the nodes with their terminated names (UTF-16 or 8-bit).
Bytes PathFields(std::span<const PathNodeFields> nodes, bool loop, bool returnToStart, bool reverseAtEnd,
                 bool utf16, uint16_t minSpeed = 0, uint16_t maxSpeed = 100);
// A movements block: u32 count, 16-byte entries {name offset, identifier,
// data offset, size} (offsets from the block's start), then each movement's
// name and data.
Bytes MovementsBlock(std::span<const MovementFields> movements, bool utf16);

// A sub-application's type data: 28 bytes {.., width at 4, height at 8, flags
// at 16, icon offset at 20}, the file name at 28 (UTF-16: a field of 260
// units; 8-bit: a terminated string), then the tail; the icon offset points
// at the tail when it is not empty (else 0).
Bytes SubApplicationTypeData(std::u16string_view name, bool utf16, const Bytes& tail = {});

// A sub-application's definition block with its fields: width, height, start
// frame at 14, flags at 16, the icon bitmap (after the name; empty: none) and
// the file name (empty: a frame of this application).
struct SubApplicationFields {
    int32_t width = 320;
    int32_t height = 200;
    uint16_t startFrame = 0;
    uint32_t flags = 0;
    std::u16string name{};
    Bytes icon{};
};
Bytes SubApplicationTypeData(const SubApplicationFields& fields, bool utf16);

} // namespace quillwriters
