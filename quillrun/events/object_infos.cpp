/*
 * Gathers what one frame's items use of the application's definitions into a table indexed by
 * definition handle. The table is recorded beside its frame in a static list before it is filled,
 * and FreeFrameObjectList goes by that record to know which table it may free. A frame that
 * already has definitions is left as it is, so a second build does nothing. The table must be
 * freed while the FrameRecord still exists, since the frame's fields are read then.
 */
#include "quillrun/events/object_infos.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

namespace {

// The tables made for frames, each with its frame: freed with their frames.
using FrameDefinitionTables = std::vector<std::pair<FrameRecord*, FrameDefinition*>>;
FrameDefinitionTables& Tables() {
    static FrameDefinitionTables tables;
    return tables;
}

constexpr int kQualifierWords = 8;

// The qualifiers of the definition's data: eight s16, a negative word none.
void ReadQualifiers(const ObjectDefinition& od, FrameDefinition& def) {
    for (int k = 0; k < kQualifierWords; ++k) {
        // Each word is checked against the data size by itself, so data that ends early gives -1
        // for the missing words and keeps those before them.
        const uint32_t at = kDefQualifiers + 2 * static_cast<uint32_t>(k);
        const int16_t q = od.data && od.dataSize >= at + 2 ? static_cast<int16_t>(LoadLE16(od.data + at)) : -1;
        def.qualifiers[k] = q < 0 ? int16_t{-1} : q;
    }
}

} // namespace

int32_t BuildFrameObjectList(FrameRecord* frame) {
    FrameDefinitionTables& tables = Tables();
    ApplicationRecord* app = CurrentApplication();
    if (!frame || !app || frame->definitions || app->definitionHandleCount <= 0) return 0;
    const int32_t count = app->definitionHandleCount;
    auto* table = static_cast<FrameDefinition*>(std::calloc(static_cast<size_t>(count), sizeof(FrameDefinition)));
    if (!table) return -1;
    // If the list cannot grow, the table is freed here and the frame has not been touched yet.
    try {
        tables.emplace_back(frame, table);
    } catch (const std::bad_alloc&) {
        std::free(table);
        return -1;
    }
    for (int32_t d = 0; d < count; ++d) {
        FrameDefinition& def = table[d];
        def.handle = static_cast<int16_t>(d);
        def.type = -1;
        std::fill(std::begin(def.qualifiers), std::end(def.qualifiers), int16_t{-1});
        def.sharedDefinition = -1;
    }
    int32_t used = 0;
    for (int32_t i = 0; i < frame->itemCount && frame->items; ++i) {
        const FrameItem& item = frame->items[i];
        const ObjectDefinition* od = GetDefinitionByHandle(app, item.definition);
        if (!od || item.definition >= count) continue;
        FrameDefinition& def = table[item.definition];
        // An item placed directly in the frame makes its definition one
        // created at start.
        if (item.creationReference == 0) def.definitionFlags |= kDefinitionCreateAtStart;
        // The rest is read once per definition, but the flag above is gathered from every item.
        // With two items of handle 5, the second alone placed directly, the first fills the entry
        // and the second marks it.
        if (def.type != -1) continue;
        def.type = static_cast<int16_t>(od->type);
        def.name = od->name;
        const uint32_t flags = od->data && od->dataSize >= kDefDataFlags + 4 ? LoadLE32(od->data + kDefDataFlags) : 0;
        def.objectFlags = flags;
        if (flags & kObjectNotCreatedAtStart) def.definitionFlags |= kDefinitionNotCreated;
        if (def.type >= 2) {
            ReadQualifiers(*od, def);
            ++used;
        }
    }
    frame->definitions = table;
    frame->definitionCount = count;
    // Definitions are counted, not items: three items of one definition add 1.
    frame->objectInfoCount = std::max(frame->objectInfoCount, used);
    frame->maximumObjectCount = std::max(frame->maximumObjectCount, kMinimumObjectCount);
    return 0;
}

void FreeFrameObjectList(FrameRecord* frame) {
    FrameDefinitionTables& tables = Tables();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (it->first != frame) continue;
        // The frame's fields are cleared only while they still point at this table.
        if (frame->definitions == it->second) {
            frame->definitions = nullptr;
            frame->definitionCount = 0;
        }
        std::free(it->second);
        tables.erase(it);
        return;
    }
}

} // namespace quillrun
