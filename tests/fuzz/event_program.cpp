// The event program of a frame: any block of chunk 0x333d is read as the
// frame loader reads it (the first byte's bit 0: 8-bit data, widened). An
// accepted program passes the size checks, and the frame's tables are built
// for four object infos: every list offset lies in the list buffer and every
// list ends there. The walks for media, file names and options then run, and
// everything is freed.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/events.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/event_writer.h"

namespace quillfuzz {

namespace {

// Parameters default to none, which suits conditions that only need a type, a number and an
// object.
quillwriters::EventItemFields Item(int16_t type, int16_t number, uint16_t objectInfo,
                                std::vector<quillwriters::EventParameterFields> parameters = {}) {
    quillwriters::EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = objectInfo;
    i.parameters = std::move(parameters);
    return i;
}

// Builds three groups that mix object, qualifier, string, file name and expression parameters, so
// the seeds reach each of the walks in the fuzz target. The flag must match the control byte's
// form, since the strings are stored accordingly.
Bytes Program(bool utf16) {
    quillwriters::EventHeaderFields h;
    h.objectInfos = 4;
    h.conditionCounts[6] = 30;
    h.conditionCounts[9] = 3;
    h.qualifiers = {{0x8001, 2}};
    const Bytes loop[] = {quillwriters::StringToken(u"Loop", utf16)};
    const Bytes computed[] = {quillwriters::StringToken(u"A", utf16), quillwriters::OperatorToken(2), quillwriters::ObjectToken(2, 1, 0x8001)};
    // Two zero bytes stand before the stored path in this parameter, while the name used alone in
    // the third group has none.
    Bytes file{0, 0};
    const Bytes name = quillwriters::StoredText(u"C:\\f.txt", utf16);
    file.insert(file.end(), name.begin(), name.end());
    std::vector<quillwriters::EventGroupFields> groups(3);
    groups[0].conditions = {Item(2, -14, 0, {{1, quillwriters::ObjectParameterData(2, 3)}}), Item(-1, -24, 0), Item(2, -11, 0x8001)};
    groups[0].actions = {Item(2, 4, 0, {{6, Bytes{1, 0, 0, 0, 's', 0}}, {33, file}, {43, Bytes{2, 0}}})};
    groups[1].conditions = {Item(-1, -16, 0, {{45, quillwriters::ExpressionData(loop)}})};
    groups[1].actions = {Item(-1, 14, 0, {{45, quillwriters::ExpressionData(computed)}, {21, quillwriters::CreateData(-1, 0, 1)},
                                          {22, quillwriters::InfixExpression("(2 + global(1)) * -3 / 2.5 % \"a\"", utf16)}})};
    groups[2].conditions = {Item(3, -12, 2, {{2, Bytes{0x30, 0, 0, 0}}})};
    groups[2].actions = {Item(3, 8, 2, {{38, Bytes(108, 'g')}, {40, name}, {64, name}})};
    return quillwriters::EventProgramBlock(h, groups);
}

// Changes one character in place, so the text keeps its length and the program its layout. An
// empty path is skipped because the write would replace its terminator.
void Relocate(void*, char16_t* path) {
    if (path[0]) path[0] = u'D';
}

// Writes through the slot, so a slot outside the program shows as a bad write; 0xFFFF wraps to 0.
intptr_t Media(uint16_t* slot, intptr_t, const uint32_t*, uint32_t* const*) {
    ++*slot;
    return 0;
}

} // namespace

std::vector<Seed> Seeds() {
    return {ControlledSeed("utf16", 0, Program(true)), ControlledSeed("narrow", 1, Program(false))};
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillrun;
    if (size < 1) return 0;
    auto* app = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
    auto* frame = static_cast<FrameRecord*>(std::calloc(1, sizeof(FrameRecord)));
    auto* rh = static_cast<RunHeader*>(std::calloc(1, sizeof(RunHeader)));
    ObjectInfoRecord infos[5];
    // Sets every field to -1 where it is signed. The fifth record stays that way although
    // objectInfoCount includes it, and so do the qualifiers after the first in the other four.
    std::memset(infos, 0xFF, sizeof infos);
    // The first two objects share type 2 and qualifier 1, so a qualifier can stand for more than
    // one object; the other two have none.
    const int16_t types[4] = {2, 2, 3, 33};
    for (int i = 0; i < 4; ++i) {
        infos[i].definition = static_cast<int16_t>(i);
        infos[i].type = types[i];
        infos[i].qualifiers[0] = i < 2 ? 1 : -1;
        infos[i].flags = kObjectInfoMoving;
    }
    app->utf16 = (data[0] & 1) ? 0 : 1;
    app->codePage = 1252;
    app->currentFrame = frame;
    frame->runHeader = rh;
    rh->frame = frame;
    rh->objectInfos = infos;
    rh->objectInfoCount = 5;
    // PrepareFrameEvents takes no frame, so the records must be linked and made current before it
    // runs. The previous application is kept and put back before this one is freed.
    ApplicationRecord* previous = SetCurrentApplication(app);

    std::vector<uint8_t> block(data + 1, data + size);  // exactly the block's bytes, for the sanitizer
    // A refused program skips straight to the frees below, which therefore have to accept a frame
    // without tables or program.
    if (ReadEventProgram(frame, block.data(), static_cast<uint32_t>(block.size())) == 0) {
        FUZZ_CHECK(!frame->eventProgram || CheckEventProgram(frame->eventProgram, frame->eventProgramSize));
        FUZZ_CHECK(PrepareFrameEvents() == 0);
        // A list is a run of 8-byte pairs of program offsets closed by the word 0xFFFFFFFF. Two
        // pairs at offset 16 fill bytes 16 to 31, and the end word takes 32 to 35.
        for (int32_t e = 0; e < frame->conditionTableSize; ++e) {
            const uint32_t at = frame->conditionTable[e];
            FUZZ_CHECK(at % 4 == 0 && at < frame->eventListsSize);
            const uint8_t* p = frame->eventLists + at;
            while (LoadLE32(p) != 0xFFFFFFFF) {
                FUZZ_CHECK(LoadLE32(p) < frame->eventProgramSize && LoadLE32(p + 4) < frame->eventProgramSize);
                p += 8;
                // Checked before the loop reads the next word, so a list without its end word
                // fails here instead of being read past the buffer.
                FUZZ_CHECK(p + 4 <= frame->eventLists + frame->eventListsSize);
            }
        }
        EnumEventMedia(frame, quillfuzz::Media, nullptr, nullptr);
        RelocateEventFileNames(frame->eventProgram, quillfuzz::Relocate);
        ScanFrameOptionEvents(frame);
        // Checked a second time because the media and file name walks wrote into the program, and
        // they must not have damaged its sizes.
        FUZZ_CHECK(CheckEventProgram(frame->eventProgram, frame->eventProgramSize) || !frame->eventProgram);
        // Every accepted expression evaluates, ending on its end word.
        static const bool installed = (InstallEvents(), true);
        (void)installed;
        ValueRecord values[kExpressionLevels] = {};
        // The evaluator works on this local array, so all evaluation has to stay inside the block
        // where it lives.
        rh->eventRecords = values;
        rh->application = app;
        Services().currentRunHeader = rh;
        ForEachEventParameter(frame->eventProgram, [&](const EventGroup&, const EventItem&, const EventParameter& p) {
            if (!IsExpressionParameter(p.code())) return;
            EvaluateParameterValue(p.at);
            FUZZ_CHECK(rh->expressionLevel == 0 && LoadLE32(rh->expressionToken) == 0);
        });
        ReleaseTempStrings(rh);
        // Still null from calloc if nothing was stored there, and free accepts null.
        std::free(app->globalValues);
    }
    // Runs for accepted and refused programs alike, while the application is still current; the
    // records themselves go last, since these calls read the frame.
    FreeEventTables(frame);
    FreeNamedLoops();
    FreeEventProgram(frame);
    SetCurrentApplication(previous);
    std::free(rh);
    std::free(frame);
    std::free(app);
    return 0;
}
