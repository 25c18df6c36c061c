// The definition list read as the player reads it, then every definition's
// data loaded, its bank references walked and unloaded. Whatever the list
// says, a refused list leaves nothing, an accepted one maps every handle to a
// definition, and every walk stays inside the loaded data.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/pack/command_line.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/writers/definition_writer.h"

namespace fs = std::filesystem;

namespace quillfuzz {

namespace {

fs::path& Root() {
    static fs::path root;
    return root;
}

// Every module name finds a module whose objects read all of their private
// data (so that a hand-over past the data shows).
class ReadingMovement final : public quillrun::MovementDefinitionObject {
public:
    void Release() override { --live; }
    intptr_t LoadPrivateData(const void* data, uint32_t size, uint32_t) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        uint32_t total = 0;
        for (uint32_t i = 0; i < size; ++i) total += bytes[i];
        sum = total;
        return 0;
    }
    static inline int live = 0;
    static inline volatile uint32_t sum = 0;
};
ReadingMovement movement;
quillrun::MovementDefinitionObject* CreateMovement(uint32_t) {
    ++ReadingMovement::live;
    return &movement;
}
quillrun::MovementModuleRecord* FindModule(const char16_t*) {
    static char16_t name[] = u"Any";
    static quillrun::MovementModuleRecord record{nullptr, name, CreateMovement};
    return &record;
}

} // namespace

// Control byte: bit 0 8-bit data.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    quilltest::DefinitionData active;
    const quilltest::Animation walk = {{1, 2, 3}, {}, {4}};
    active.Block(quillrun::kDefAnimationsOffset, quilltest::AnimationsBlock({&walk, 1}));
    quilltest::DefinitionData text;
    const uint16_t fonts[] = {5};
    text.Block(quillrun::kDefTypeDataOffset, quilltest::StringTypeData(fonts, true));
    quilltest::DefinitionData counter;
    const uint16_t images[] = {1, 2, 3};
    counter.Block(quillrun::kDefTypeDataOffset, quilltest::CounterTypeData(1, images, 0));
    const quilltest::MovementFields movements[] = {{.module = u"Mover", .identifier = 0x4D4F5645, .privateData = {1, 2}},
                                                   {.type = 3}};
    quilltest::DefinitionData moving[2];
    quilltest::DefinitionData subApplication[2];
    const quilltest::PathNodeFields nodes[] = {{.dx = 40, .speed = 50, .name = u"first"},
                                               {.dy = -40, .speed = 20, .pause = 3, .name = u"second"}};
    for (int utf16 = 0; utf16 < 2; ++utf16) {
        // The moving definition also walks a path, whose names follow the strings' form,
        // and has a platform movement.
        std::vector<quilltest::MovementFields> withPath(std::begin(movements), std::end(movements));
        withPath.push_back({.type = 5, .fields = quilltest::PathFields(nodes, true, false, false, utf16)});
        withPath.push_back({.type = 9, .fields = quilltest::PlatformFields(40, 50, 50, 2, 20, 40)});
        moving[utf16].Block(quillrun::kDefMovementsOffset, quilltest::MovementsBlock(withPath, utf16));
        subApplication[utf16].Block(quillrun::kDefTypeDataOffset,
                                    quilltest::SubApplicationTypeData(u"C:\\Sub\\child.qla", utf16, {1, 2, 3, 4}));
        subApplication[utf16].Block(quillrun::kDefMovementsOffset, quilltest::MovementsBlock(movements, utf16));
    }
    Bytes backdrop(32, 0);
    backdrop[16] = 9;
    // A formatted text: its RTF text ends inside the data.
    quilltest::FormattedTextFields notes;
    const std::string rtf = "{\\rtf1\\ansi notes\\par }";
    notes.rtf.assign(rtf.begin(), rtf.end());
    quilltest::DefinitionData formatted;
    formatted.Block(quillrun::kDefTypeDataOffset, quilltest::FormattedTextData(notes));
    const quilltest::DefinitionFields definitions[] = {
        {.handle = 0, .type = 2, .data = active.bytes},
        {.handle = 4, .type = 3, .data = text.bytes},
        {.handle = 2, .type = 7, .inkEffect = 13, .data = counter.bytes, .effect = std::vector<uint32_t>{0, 1, 2}},
        {.handle = 1, .type = 1, .data = backdrop},
        {.handle = 3, .type = 8, .data = formatted.bytes},
    };
    // Texts and questions with whole paragraph lists (flags, colours, texts).
    const quilltest::ParagraphFields paragraphs[] = {{5, 0x25, 0xFF0000, u"Question?"},
                                                     {6, 0x300, 0x00FF00, u"Yes"},
                                                     {0, 0, 0, u""}};
    quilltest::DefinitionData texts[2];
    quilltest::DefinitionData questions[2];
    for (int utf16 = 0; utf16 < 2; ++utf16) {
        texts[utf16].Block(quillrun::kDefTypeDataOffset, quilltest::StringTypeData({paragraphs, 1}, utf16, 120, 40));
        questions[utf16].Block(quillrun::kDefTypeDataOffset, quilltest::StringTypeData(paragraphs, utf16, 0, 0));
    }
    // Score, lives and counter objects of every display kind, a counter with its limits.
    std::vector<quilltest::DefinitionFields> numbered;
    for (uint16_t kind = 1; kind <= 5; ++kind) {
        quilltest::CounterDisplayFields fields{.width = 40, .height = 12, .player = 1, .kind = kind, .format = 0x0203,
                                               .font = 5};
        if (kind == 1) fields.images.assign(14, 1);
        if (kind == 4) fields.images = {1, 2, 3};
        fields.shape = {.fill = 2, .colour1 = 0x102030, .colour2 = 0x405060};
        quilltest::DefinitionData data;
        data.Block(quillrun::kDefTypeDataOffset, quilltest::CounterDisplayData(fields));
        const uint16_t type = static_cast<uint16_t>(5 + kind % 3);
        if (type == quillrun::kObjectCounter)
            data.Block(quillrun::kDefCounterLimitsOffset, quilltest::CounterLimitsData(5, -10, 10));
        numbered.push_back({.handle = static_cast<uint16_t>(kind), .type = type, .data = data.bytes});
    }
    for (uint8_t control : {0, 1}) {
        seeds.push_back(ControlledSeed("counters-" + std::to_string(control), control,
                                       quilltest::DefinitionListBody(!(control & 1), numbered)));
        seeds.push_back(ControlledSeed("list-" + std::to_string(control), control,
                                       quilltest::DefinitionListBody(!(control & 1), definitions)));
        const bool wide = !(control & 1);
        const quilltest::DefinitionFields paragraphed[] = {
            {.handle = 0, .type = quillrun::kObjectText, .data = texts[wide].bytes},
            {.handle = 1, .type = quillrun::kObjectQuestion, .data = questions[wide].bytes},
        };
        seeds.push_back(ControlledSeed("paragraphs-" + std::to_string(control), control,
                                       quilltest::DefinitionListBody(wide, paragraphed)));
        const bool utf16 = !(control & 1);
        const quilltest::DefinitionFields movers[] = {
            {.handle = 0, .type = 2, .data = moving[utf16].bytes},
            {.handle = 1, .type = quillrun::kObjectSubApplication, .data = subApplication[utf16].bytes},
        };
        seeds.push_back(ControlledSeed("movements-" + std::to_string(control), control,
                                       quilltest::DefinitionListBody(utf16, movers)));
    }
    return seeds;
}

void Setup() {
    StartLibrary();
    char pattern[] = "/tmp/quill-fuzz-defs-XXXXXX";
    if (!mkdtemp(pattern)) Fail("scratch folder", __FILE__, __LINE__);
    Root() = pattern;
    std::atexit([] { fs::remove_all(Root()); });
    quillrun::Switches().errorBoxes = 0;
    quillrun::Objects().FindMovementModule = FindModule;
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fs::path path = quillfuzz::Root() / "defs";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        if (!out) quillfuzz::Fail("list file", __FILE__, __LINE__);
    }
    auto* app = static_cast<quillrun::ApplicationRecord*>(std::calloc(1, sizeof(quillrun::ApplicationRecord)));
    FUZZ_CHECK(app != nullptr);
    app->utf16 = !(data[0] & 1);
    app->file = File_OpenA(path.c_str(), 0);
    FUZZ_CHECK(app->file >= 0);
    const int answer = quillrun::ReadObjectDefinitions(app, 0x2229, 0, static_cast<uint32_t>(size - 1));
    if (answer != 0) {
        FUZZ_CHECK(app->definitionCount == 0 && app->definitions == nullptr && app->definitionMap == nullptr);
    } else {
        for (int32_t h = 0; h < app->definitionHandleCount; ++h) {
            const uint16_t index = app->definitionMap[h];
            FUZZ_CHECK(index == 0xFFFF || index < app->definitionCount);
        }
        for (int32_t i = 0; i < app->definitionCount; ++i) {
            quillrun::ObjectDefinition* d = app->definitions[i];
            if (quillrun::LoadObjectDefinition(app, d) != 0) {
                FUZZ_CHECK(d->data == nullptr);
                continue;
            }
            uint32_t counts[quillrun::kBankTypeCount] = {};
            uint32_t* tables[quillrun::kBankTypeCount] = {};
            quillrun::EnumDefinitionMedia(
                app, d,
                [](uint16_t* slot, intptr_t, const uint32_t*, uint32_t* const*) -> intptr_t {
                    *slot = static_cast<uint16_t>(*slot + 1);
                    return 0;
                },
                counts, tables);
            quillrun::UnloadObjectDefinition(app, d);
        }
    }
    quillrun::FreeObjectDefinitions(app);
    FUZZ_CHECK(app->definitionCount == 0 && app->definitions == nullptr);
    FUZZ_CHECK(quillfuzz::ReadingMovement::live == 0);
    File_Close(app->file);
    std::free(app);
    return 0;
}
