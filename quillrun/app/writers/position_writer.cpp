/*
 * Serialises a saved run position block by block, in an order fixed by the sequence of writes.
 * Small helpers write strings, typed values and counts; object records are built in sinks of their
 * own and appended. When a layout is passed, offsets are noted just before the bytes they describe
 * are written, so a new field must keep that order. The layout never changes the output. Counts
 * and sizes supplied by the caller are written without being checked against the data.
 */
#include "quillrun/app/writers/position_writer.h"

namespace quillwriters {

namespace {

// Absent and empty text differ: absent is the length 0 alone, empty is length 2 and a terminator.
// "Demo" gives (4 + 1) * 2 = 10. The 16-bit length has room for 32766 characters.
void PutString(ByteSink& s, const std::optional<std::u16string>& text) {
    if (!text) {
        s.U16(0);
        return;
    }
    s.U16(static_cast<uint16_t>((text->size() + 1) * 2));
    s.Utf16(*text, true);
}

void PutValue(ByteSink& s, const PositionValue& v) {
    s.U16(v.type);
    // The type decides the width, 8 bytes for type 2 and 4 otherwise, so a reader must know the
    // type to find the next value.
    if (v.type == 2)
        s.F64(v.real);
    else
        s.I32(v.integer);
}

void Count16(ByteSink& s, PositionLayout* layout, size_t base, uint16_t v) {
    // Noted before the write, while s.size() is still the field's own offset. `base` is where this
    // sink's bytes will land in the file.
    if (layout) layout->counts.push_back({base + s.size(), 2});
    s.U16(v);
}
void Count32(ByteSink& s, PositionLayout* layout, size_t base, uint32_t v) {
    if (layout) layout->counts.push_back({base + s.size(), 4});
    s.U32(v);
}
void Block(PositionLayout* layout, size_t at) {
    if (layout) layout->blocks.push_back(at);
}

} // namespace

Bytes PositionValuesBlock(const std::vector<PositionValue>& values,
                          const std::vector<std::optional<std::u16string>>& strings, uint32_t flags, bool counted) {
    ByteSink s;
    if (counted) s.U32(static_cast<uint32_t>(values.size()));
    for (const PositionValue& v : values) PutValue(s, v);
    // Ten strings are written whatever the list holds: missing ones become length 0 and those past
    // the tenth are dropped. With no values, no strings and a count, the block is 4 + 20 + 4 = 28
    // bytes.
    for (size_t i = 0; i < 10; ++i) PutString(s, i < strings.size() ? strings[i] : std::nullopt);
    s.U32(flags);
    return s.Take();
}

Bytes PositionArrayRecord(uint32_t count, uint32_t elementSize, uint32_t flags, const std::u16string& name,
                          const Bytes& elements) {
    ByteSink s;
    // The count and element size must stay the first two words, since BuildPositionFile notes them
    // at offsets 0 and 4 of the record.
    s.U32(count);
    s.U32(elementSize);
    s.U32(flags);
    s.Utf16(name, true);
    s.Append(elements);
    return s.Take();
}

// `base` only shifts the offsets put in the layout; the returned bytes are the same for any value.
Bytes BuildPositionObject(const PositionObject& o, PositionLayout* layout, size_t base) {
    ByteSink s;
    Block(layout, base);
    s.U16(o.number);
    s.U16(o.frameItem);
    s.U16(o.definition);
    s.U16(o.creationId);
    for (int32_t v : o.words) s.I32(v);
    // Four 16-bit fields and twelve words come before, so this is base + 56.
    if (layout) layout->objectFlags.push_back(base + s.size());
    s.U32(o.flags);
    s.U16(o.flags2);
    s.U16(0);
    s.I32(o.layer);
    s.U32(o.identifier);
    s.U32(0);
    Block(layout, base + s.size());
    // A byte length that includes the closing zero: two entries give 12. An empty list is the
    // length alone, with no closing zero.
    Count16(s, layout, base, static_cast<uint16_t>(o.tickList.empty() ? 0 : (o.tickList.size() + 1) * 4));
    if (!o.tickList.empty()) {
        for (uint32_t v : o.tickList) s.U32(v);
        s.U32(0);
    }
    // The array fixes the stored order. An unset block leaves no bytes and no marker, so `flags`
    // and the other fields have to be set by the caller to suit.
    for (const std::optional<Bytes>* block : {&o.extended, &o.movement, &o.animation, &o.sprite, &o.values}) {
        if (!*block) continue;
        Block(layout, base + s.size());
        s.Append(**block);
    }
    Block(layout, base + s.size());
    s.Append(o.rest);
    return s.Take();
}

Bytes PositionString(const std::optional<std::u16string>& text) {
    ByteSink s;
    PutString(s, text);
    return s.Take();
}

Bytes BuildPositionFile(const PositionFile& p, PositionLayout* layout) {
    ByteSink s;
    constexpr size_t base = 0;
    s.Text(p.magic);
    s.U16(p.version);
    // PutString does not know the layout, so its length field is noted here by hand.
    if (layout) layout->counts.push_back({s.size(), 2});
    PutString(s, p.appName);
    s.U32(p.key);
    s.U16(p.frameIndex);

    const PositionRunState& r = p.run;
    // Written field by field, so reordering the struct leaves the file alone, while reordering
    // these lines changes it.
    Block(layout, s.size());
    s.U8(r.playerCount);
    s.U8(r.mousePlayers);
    s.U16(r.runFlags);
    s.I32(r.scrollX);
    s.I32(r.scrollY);
    s.U32(r.tickCounter);
    s.U32(r.frameClock);
    s.I32(r.clockBaseMinusNow);
    s.U32(r.inputMask);
    s.U16(r.creationCounter);
    s.U16(r.randomSeed);
    s.I32(r.previousScrollX);
    s.I32(r.previousScrollY);
    s.I32(r.visibleWidth);
    s.I32(r.visibleHeight);
    for (int32_t v : r.windowBorders) s.I32(v);
    for (int32_t v : r.activityArea) s.I32(v);
    s.I32(r.ticksToRun);
    s.I32(r.targetTick);
    s.U32(r.passCounter);
    s.I32(r.lastScrollStepX);
    s.I32(r.lastScrollStepY);
    s.U32(r.deltaTotal);

    Block(layout, s.size());
    for (int32_t v : p.frame.runWords) s.I32(v);
    s.I32(p.frame.width);
    s.I32(p.frame.height);
    for (int32_t v : p.frame.virtualRect) s.I32(v);
    s.U32(p.frame.background);

    // No layer count is written here, and the display lists further down have none either; the
    // caller must keep `layers` and `displayOrder` at matching lengths.
    for (const PositionLayer& layer : p.layers) {
        s.Append(layer.scrolling);
        s.U32(layer.flags);
        s.F32(layer.xCoefficient);
        s.F32(layer.yCoefficient);
    }
    for (uint32_t v : p.scores) s.U32(v);
    for (uint32_t v : p.lives) s.U32(v);

    Block(layout, s.size());
    Count32(s, layout, base, static_cast<uint32_t>(p.globalValues.size()));
    for (const PositionValue& v : p.globalValues) PutValue(s, v);
    Count32(s, layout, base, static_cast<uint32_t>(p.globalStrings.size()));
    for (const auto& text : p.globalStrings) {
        if (text && layout) layout->counts.push_back({s.size(), 2});
        PutString(s, text);
    }

    Count32(s, layout, base, p.definitionCount);
    Count32(s, layout, base, p.objectCount.value_or(static_cast<uint32_t>(p.objects.size())));
    // The current size is passed as the base, which turns the object's own offsets into file
    // offsets in the layout.
    for (const PositionObject& object : p.objects) s.Append(BuildPositionObject(object, layout, s.size()));

    for (const auto& layer : p.displayOrder) {
        Block(layout, s.size());
        // This count is in bytes, not entries: three numbers give 6.
        Count32(s, layout, base, static_cast<uint32_t>(layer.size() * 2));
        for (uint16_t n : layer) s.U16(n);
    }
    size_t chainBytes = 0;
    // The total precedes the chains, so it is summed first, with one 0xFFFF for each chain:
    // lengths 2 and 0 give (3 + 1) * 2 = 8 bytes.
    for (const auto& chain : p.chains) chainBytes += (chain.size() + 1) * 2;
    Block(layout, s.size());
    Count32(s, layout, base, static_cast<uint32_t>(chainBytes));
    for (const auto& chain : p.chains) {
        for (uint16_t n : chain) s.U16(n);
        s.U16(0xFFFF);
    }

    Block(layout, s.size());
    Count32(s, layout, base, static_cast<uint32_t>(p.namedArrays.size()));
    for (const PositionNamedArray& array : p.namedArrays) {
        Count32(s, layout, base, static_cast<uint32_t>(array.record.size()));
        // A record shorter than 8 bytes, such as an empty slot, cannot hold both leading words, so
        // neither is noted.
        if (layout && array.record.size() >= 8) {
            layout->counts.push_back({s.size(), 4});
            layout->counts.push_back({s.size() + 4, 4});
        }
        s.Append(array.record);
        for (const std::u16string& text : array.strings) {
            // Unlike PutString, this length is 32 bits wide, counts characters and goes with
            // unterminated text.
            Count32(s, layout, base, static_cast<uint32_t>(text.size()));
            s.Utf16(text, false);
        }
    }

    Block(layout, s.size());
    Count32(s, layout, base, p.eventGroupsSize);
    // The caller's size is the switch: at 0 the groups are skipped even if the list has some.
    if (p.eventGroupsSize) {
        // The top bit is masked off before comparing: 0x800C is version 12 and gets 32-bit words,
        // 0x800A is version 10 and gets only the low 16 bits of each.
        const uint16_t version = p.version & 0x7FFF;
        const bool shortWords = version == 10 || version == 11;
        for (const PositionEventGroup& g : p.eventGroups) {
            s.U16(g.flags);
            if (shortWords) {
                s.U16(static_cast<uint16_t>(g.word1));
                s.U16(static_cast<uint16_t>(g.word2));
            } else {
                s.U32(g.word1);
                s.U32(g.word2);
            }
            for (const auto& flags : g.itemFlags) s.Append(flags);
        }
    }

    Block(layout, s.size());
    if (!p.frameEffect) {
        s.U32(0);
    } else {
        const PositionFrameEffect& e = *p.frameEffect;
        s.U32(1);
        s.U32(e.ink);
        s.U32(e.parameter);
        // Only ink 13 carries the extra head and values; for other inks those members are ignored.
        if (e.ink == 13) {
            s.I32(e.effectIndex);
            s.U32(e.rgba);
            Count32(s, layout, base, static_cast<uint32_t>(e.values.size()));
            for (uint32_t v : e.values) s.U32(v);
        }
    }
    return s.Take();
}

} // namespace quillwriters
