// The definition list read as the player reads it, then every definition's
// data loaded, its bank references walked and unloaded. Whatever the list
// says, a refused list leaves nothing, an accepted one maps every handle to a
// definition, and every walk stays inside the loaded data. The seeds hold
// data of every object type: backdrops of both kinds, active objects with
// animations, values and movements, texts, questions, scores, lives and
// counters, formatted texts, sub-applications and an extension type, whose
// module (when the control byte asks for it) reads all of the edit data it
// is handed and brings it up to date to a size that data asks.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/pack/command_line.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/definition_writer.h"

namespace fs = std::filesystem;

namespace quillfuzz {

namespace {

// The path object is constructed on the first call, in Setup, before the atexit handler is
// registered. Exit work runs in reverse order, so the handler still finds a live path when it
// removes the folder.
fs::path& Root() {
    static fs::path root;
    return root;
}

// Every module name finds a module whose objects read all of their private
// data (so that a hand-over past the data shows).
class ReadingMovement final : public quillrun::MovementDefinitionObject {
public:
    // Deletes nothing, because the one static object serves every creation. It only takes back the
    // count that CreateMovement added, so a missing or doubled release shows as a nonzero live at
    // the end of an input.
    void Release() override { --live; }
    // Touches each of the size bytes, so a size larger than the real data becomes an out-of-bounds
    // read that a memory checker reports. A size of 0 reads nothing and stores 0.
    intptr_t LoadPrivateData(const void* data, uint32_t size, uint32_t) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        uint32_t total = 0;
        for (uint32_t i = 0; i < size; ++i) total += bytes[i];
        sum = total;
        return 0;
    }
    static inline int live = 0;
    // Volatile, so the store counts as an effect and the compiler cannot drop the loop that
    // computes the sum.
    static inline volatile uint32_t sum = 0;
};
ReadingMovement movement;
// Hands out the same object each time and counts the hand-over. Movements alive together therefore
// share it, which works because the class has no per-object state.
quillrun::MovementDefinitionObject* CreateMovement(uint32_t) {
    ++ReadingMovement::live;
    return &movement;
}
// Ignores the name, so that any module name a mutated list holds leads on to the private data
// being read. The record and its name are static because the caller gets a pointer that must
// outlive the call.
quillrun::MovementModuleRecord* FindModule(const char16_t*) {
    static char16_t name[] = u"Any";
    static quillrun::MovementModuleRecord record{nullptr, name, CreateMovement};
    return &record;
}

// The extension module of type 32: every entry point reads the whole edit
// data (its u32 size first); the update makes a block of the size asked at
// +12 of the edit data (0: no update), the old data copied into it.
volatile uint32_t editSum = 0;
// Takes the length from the first four bytes of the data and does not check it: the caller must
// hand over at least that many bytes. If the size word claims more than the loaded block holds,
// the loop runs past the end, and that is what the memory checker is meant to see. A null pointer
// counts as no edit data.
void ReadEditData(const void* edit) {
    if (!edit) return;
    const auto* bytes = static_cast<const uint8_t*>(edit);
    const uint32_t size = LoadLE32(bytes);
    uint32_t total = 0;
    for (uint32_t i = 0; i < size; ++i) total += bytes[i];
    editSum = total;
}
intptr_t LoadExtensionObject(quillrun::RuntimeServices*, void*, void* edit, intptr_t) {
    ReadEditData(edit);
    return 0;
}
intptr_t UnloadExtensionObject(quillrun::RuntimeServices*, void* edit, intptr_t) {
    ReadEditData(edit);
    return 0;
}
intptr_t UpdateExtensionFileNames(quillrun::RuntimeServices*, intptr_t, void* edit, void*) {
    ReadEditData(edit);
    return 0;
}
intptr_t EnumExtensionMedia(quillrun::RuntimeServices*, void* edit, void*, intptr_t, void*, void*) {
    ReadEditData(edit);
    return 0;
}
// Returns a new block that passes to the caller, or null when no update is wanted. Unlike the
// other entry points it needs a non-null edit pointer, since it reads the size word again after
// ReadEditData.
void* UpdateExtensionEditData(quillrun::RuntimeServices*, void* edit) {
    ReadEditData(edit);
    const auto* bytes = static_cast<const uint8_t*>(edit);
    const uint32_t size = LoadLE32(bytes);
    // The wanted size is a 16-bit value at +12, so it ends at byte 14. Shorter edit data cannot
    // hold it and is left as it is.
    if (size < 14) return nullptr;
    const uint32_t wanted = LoadLE16(bytes + 12);
    if (wanted == 0) return nullptr;
    // At least four bytes are allocated because the size word is stored below even when less was
    // asked. With 24 old bytes, a wanted 40 copies 24 and leaves 16 zero bytes, a wanted 16 keeps
    // the first 16, and a wanted 2 copies 2 into a block of 4.
    auto* block = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(wanted, 4), 1));
    if (!block) return nullptr;
    std::memcpy(block, bytes, std::min(size, wanted));
    // Has to follow the copy, which brings the old size along in the first four bytes.
    StoreLE32(block, wanted);
    return block;
}
struct Extension {
    quillrun::ExtensionModuleRecord module{};
    quillrun::ExtensionTypeRecord type{};
};
// Built once and shared by all inputs, so an application record only borrows pointers into it and
// must not free them. The instance variable is static because the module keeps its address after
// the local x is gone.
Extension& TheExtension() {
    static Extension e = [] {
        Extension x;
        static int instance;
        x.module.instance = &instance;
        x.module.LoadObject = LoadExtensionObject;
        x.module.UnloadObject = UnloadExtensionObject;
        x.module.UpdateFileNames = UpdateExtensionFileNames;
        x.module.EnumElts = EnumExtensionMedia;
        x.module.UpdateEditStructure = UpdateExtensionEditData;
        x.module.utf16 = 1;
        x.type.runInfos.editDataVersion = 2;
        return x;
    }();
    return e;
}

} // namespace

// Control byte: bit 0 8-bit data, bit 1 an extension module for type 32.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    quillwriters::DefinitionData active;
    const quillwriters::Animation walk = {{1, 2, 3}, {}, {4}};
    active.Block(quillrun::kDefAnimationsOffset, quillwriters::AnimationsBlock({&walk, 1}));
    quillwriters::DefinitionData text;
    const uint16_t fonts[] = {5};
    text.Block(quillrun::kDefTypeDataOffset, quillwriters::StringTypeData(fonts, true));
    quillwriters::DefinitionData counter;
    const uint16_t images[] = {1, 2, 3};
    counter.Block(quillrun::kDefTypeDataOffset, quillwriters::CounterTypeData(1, images, 0));
    // The first entry names a module and carries private data, so it reaches FindModule and
    // ReadingMovement; the second is described by its type and fields alone.
    const quillwriters::MovementFields movements[] = {{.module = u"Mover", .identifier = 0x4D4F5645, .privateData = {1, 2}},
                                                   {.type = 3, .fields = quillwriters::EightDirectionsFields(50, 20, 20, 0, 0xFF)}};
    quillwriters::DefinitionData moving[2];
    quillwriters::DefinitionData subApplication[2];
    const quillwriters::PathNodeFields nodes[] = {{.dx = 40, .speed = 50, .name = u"first"},
                                               {.dy = -40, .speed = 20, .pause = 3, .name = u"second"}};
    // Strings are stored either as UTF-16 or as 8-bit text, so each block with names is built
    // twice. The flag is the array index: element 1 is the wide form, element 0 the narrow one.
    for (int utf16 = 0; utf16 < 2; ++utf16) {
        // The moving definition also walks a path, whose names follow the strings' form,
        // and has a platform movement.
        std::vector<quillwriters::MovementFields> withPath(std::begin(movements), std::end(movements));
        withPath.push_back({.type = 5, .fields = quillwriters::PathFields(nodes, true, false, false, utf16)});
        withPath.push_back({.type = 9, .fields = quillwriters::PlatformFields(40, 50, 50, 2, 20, 40)});
        moving[utf16].Block(quillrun::kDefMovementsOffset, quillwriters::MovementsBlock(withPath, utf16));
        subApplication[utf16].Block(quillrun::kDefTypeDataOffset,
                                    quillwriters::SubApplicationTypeData(u"C:\\Sub\\child.qla", utf16, {1, 2, 3, 4}));
        subApplication[utf16].Block(quillrun::kDefMovementsOffset, quillwriters::MovementsBlock(movements, utf16));
    }
    Bytes backdrop(32, 0);
    backdrop[16] = 9;
    // A formatted text: its RTF text ends inside the data.
    quillwriters::FormattedTextFields notes;
    const std::string rtf = "{\\rtf1\\ansi notes\\par }";
    notes.rtf.assign(rtf.begin(), rtf.end());
    quillwriters::DefinitionData formatted;
    formatted.Block(quillrun::kDefTypeDataOffset, quillwriters::FormattedTextData(notes));
    // The handles run 0, 4, 2, 1, 3 against indexes 0 to 4, so the handle map cannot pass by being
    // a plain identity: handle 4 has to lead to index 1.
    const quillwriters::DefinitionFields definitions[] = {
        {.handle = 0, .type = 2, .data = active.bytes},
        {.handle = 4, .type = 3, .data = text.bytes},
        {.handle = 2, .type = 7, .inkEffect = 13, .data = counter.bytes, .effect = std::vector<uint32_t>{0, 1, 2}},
        {.handle = 1, .type = 1, .data = backdrop},
        {.handle = 3, .type = 8, .data = formatted.bytes},
    };
    // Texts and questions with whole paragraph lists (flags, colours, texts).
    const quillwriters::ParagraphFields paragraphs[] = {{5, 0x25, 0xFF0000, u"Question?"},
                                                     {6, 0x300, 0x00FF00, u"Yes"},
                                                     {0, 0, 0, u""}};
    // Indexed by the string form like the arrays above. The text takes only the first paragraph,
    // the question all three, the last of which is empty.
    quillwriters::DefinitionData texts[2];
    quillwriters::DefinitionData questions[2];
    for (int utf16 = 0; utf16 < 2; ++utf16) {
        texts[utf16].Block(quillrun::kDefTypeDataOffset, quillwriters::StringTypeData({paragraphs, 1}, utf16, 120, 40));
        questions[utf16].Block(quillrun::kDefTypeDataOffset, quillwriters::StringTypeData(paragraphs, utf16, 0, 0));
    }
    // Score, lives and counter objects of every display kind, a counter with its limits.
    std::vector<quillwriters::DefinitionFields> numbered;
    for (uint16_t kind = 1; kind <= 5; ++kind) {
        quillwriters::CounterDisplayFields fields{.width = 40, .height = 12, .player = 1, .kind = kind, .format = 0x0203,
                                               .font = 5};
        // Kind 1 gets fourteen entries that all name image 1, and kind 4 gets three different
        // images; the other kinds keep an empty image list.
        if (kind == 1) fields.images.assign(14, 1);
        if (kind == 4) fields.images = {1, 2, 3};
        fields.shape = {.fill = 2, .colour1 = 0x102030, .colour2 = 0x405060};
        quillwriters::DefinitionData data;
        data.Block(quillrun::kDefTypeDataOffset, quillwriters::CounterDisplayData(fields));
        // Spreads the five kinds over the types 5 to 7: kinds 1 to 5 give the types 6, 7, 5, 6, 7.
        // Limits are added only where the type is the counter's.
        const uint16_t type = static_cast<uint16_t>(5 + kind % 3);
        if (type == quillrun::kObjectCounter)
            data.Block(quillrun::kDefCounterLimitsOffset, quillwriters::CounterLimitsData(5, -10, 10));
        // The handle is the kind, so the handles start at 1 and handle 0 has no definition in this
        // list. The map check in the fuzz target allows for such gaps with 0xFFFF.
        numbered.push_back({.handle = static_cast<uint16_t>(kind), .type = type, .data = data.bytes});
    }
    // Backdrops: a quick backdrop of each shape and fill (a motif's image
    // among them) and an image backdrop.
    std::vector<quillwriters::DefinitionFields> backdrops;
    uint16_t handle = 0;
    // Three shapes by four fills give the handles 0 to 11, and the image backdrop after the loops
    // gets 12. For fill 3 the first colour field holds 7 in place of a colour.
    for (uint16_t shape = 1; shape <= 3; ++shape)
        for (uint16_t fill = 0; fill <= 3; ++fill)
            backdrops.push_back({.handle = handle++,
                                 .type = 0,
                                 .data = quillwriters::QuickBackdropData({.obstacle = 1, .width = 30, .height = 20},
                                                                      {.thickness = 2, .shape = shape, .fill = fill,
                                                                       .colour1 = fill == 3 ? 7u : 0x102030u,
                                                                       .colour2 = 0x405060})});
    backdrops.push_back({.handle = handle++, .type = 1,
                         .data = quillwriters::ImageBackdropData({.obstacle = 2, .width = 16, .height = 16}, 9)});
    // Active objects with their values and strings, an animation of several
    // directions, transitions in and out; extension objects with edit data
    // updated larger, smaller, not at all and to less than its size word.
    quillwriters::DefinitionData valued;
    const int32_t values[] = {1, -2, 3};
    const std::u16string strings[] = {u"one", u"", u"three"};
    valued.Long(quillrun::kDefDataFlags, 0x20 | 0x100 | 0x200);
    valued.Word(quillrun::kDefObstacleWord, 0x8 | 0x80);
    valued.Block(quillrun::kDefAlterableValues, quillwriters::AlterableValuesList(values, 0x5));
    valued.Block(quillrun::kDefAlterableStrings, quillwriters::AlterableStringsList(strings));
    // Of the 32 directions only 0 and 8 get frames, so the loader also meets directions without
    // any.
    quillwriters::AnimationFields turning(32);
    turning[0] = {.minSpeed = 10, .maxSpeed = 50, .repeat = 2, .loopBack = 1, .frames = {1, 2, 3}};
    turning[8] = {.frames = {4}};
    // Animations 1 and 2 are empty between filled ones, and 3 and 4 have a single direction each,
    // which mixes gaps and different direction counts in one block.
    const quillwriters::AnimationFields animations[] = {turning, {}, {}, {{.frames = {5, 6}}}, {{.frames = {7}}}};
    valued.Block(quillrun::kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span<const quillwriters::AnimationFields>(animations)));
    // Taken after the last block and before the resize, so it is the offset of the 24 zero bytes
    // added next. They serve as two records of 12 bytes: with 200 bytes of data before them, the
    // two offsets stored are 200 and 212.
    const size_t transition = valued.bytes.size();
    valued.bytes.resize(transition + 24, 0);
    valued.Long(quillrun::kDefAppearing, static_cast<uint32_t>(transition));
    valued.Long(quillrun::kDefDisappearing, static_cast<uint32_t>(transition + 12));
    std::vector<quillwriters::DefinitionFields> extended = {{.handle = 0, .type = 2, .data = valued.bytes}};
    // Each value becomes the size that UpdateExtensionEditData is asked for, set against edit data
    // of 24 bytes.
    for (uint16_t wanted : {40, 16, 0, 2}) {
        quillwriters::DefinitionData data;
        data.Long(quillrun::kDefDataFlags, 0x10 | 0x20 | 0x200);
        quillwriters::Bytes edit(24, 0);
        // The size word counts the whole edit block, itself included, as ReadEditData expects.
        // Bytes 14 to 23 hold their own offsets, so they differ from the zeros of a fresh block.
        StoreLE32(edit.data(), 24);
        StoreLE16(edit.data() + 8, 0);  // a version below every type's: updated
        StoreLE16(edit.data() + 12, wanted);
        for (size_t i = 14; i < edit.size(); ++i) edit[i] = static_cast<uint8_t>(i);
        data.Block(quillrun::kDefEditDataOffset, edit);
        data.Block(quillrun::kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span<const quillwriters::AnimationFields>(animations, 1)));
        data.Block(quillrun::kDefMovementsOffset, quillwriters::MovementsBlock(movements, true));
        // The active object already holds handle 0, so the list's current length gives the
        // extensions the handles 1 to 4.
        extended.push_back({.handle = static_cast<uint16_t>(extended.size()), .type = 32, .data = data.bytes});
    }
    // All four controls are used here because the extension objects need both cases of bit 1: with
    // 2 and 3 their type has a module, with 0 and 1 the same data is loaded without one.
    for (uint8_t control : {0, 1, 2, 3}) {
        const bool wide = !(control & 1);
        const std::string suffix = "-" + std::to_string(control);
        seeds.push_back(ControlledSeed("backdrops" + suffix, control, quillwriters::DefinitionListBody(wide, backdrops)));
        seeds.push_back(ControlledSeed("values-extensions" + suffix, control,
                                       quillwriters::DefinitionListBody(wide, extended)));
    }
    // Bit 1 stays clear, since these lists hold no object of type 32 and only the string form
    // matters.
    for (uint8_t control : {0, 1}) {
        seeds.push_back(ControlledSeed("counters-" + std::to_string(control), control,
                                       quillwriters::DefinitionListBody(!(control & 1), numbered)));
        seeds.push_back(ControlledSeed("list-" + std::to_string(control), control,
                                       quillwriters::DefinitionListBody(!(control & 1), definitions)));
        const bool wide = !(control & 1);
        // Data and list must have the same string form, so the index and the writer's flag both
        // come from the control byte's bit 0.
        const quillwriters::DefinitionFields paragraphed[] = {
            {.handle = 0, .type = quillrun::kObjectText, .data = texts[wide].bytes},
            {.handle = 1, .type = quillrun::kObjectQuestion, .data = questions[wide].bytes},
        };
        seeds.push_back(ControlledSeed("paragraphs-" + std::to_string(control), control,
                                       quillwriters::DefinitionListBody(wide, paragraphed)));
        const bool utf16 = !(control & 1);
        const quillwriters::DefinitionFields movers[] = {
            {.handle = 0, .type = 2, .data = moving[utf16].bytes},
            {.handle = 1, .type = quillrun::kObjectSubApplication, .data = subApplication[utf16].bytes},
        };
        seeds.push_back(ControlledSeed("movements-" + std::to_string(control), control,
                                       quillwriters::DefinitionListBody(utf16, movers)));
    }
    return seeds;
}

void Setup() {
    StartLibrary();
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/quill-fuzz-defs-XXXXXX";
    if (!mkdtemp(pattern)) Fail("scratch folder", __FILE__, __LINE__);
    Root() = pattern;
    std::atexit([] { fs::remove_all(Root()); });
    quillrun::Switches().errorBoxes = 0;
    // Replaces the module lookup for the whole run, before any input is read, so creating a
    // movement never depends on a real module.
    quillrun::Objects().FindMovementModule = FindModule;
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The control byte must exist before it is read, and size - 1 below must not wrap. An input of
    // one byte gives an empty list file.
    if (size < 1) return 0;
    const fs::path path = quillfuzz::Root() / "defs";
    {
        // The inner scope closes the stream, so its buffered bytes are in the file before
        // File_OpenA opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        if (!out) quillfuzz::Fail("list file", __FILE__, __LINE__);
    }
    // Zeroed memory makes every count 0 and every pointer null at the start, which the checks
    // after a refused list compare against. The record is made by hand here, so its file is closed
    // and its memory freed by hand at the end.
    auto* app = static_cast<quillrun::ApplicationRecord*>(std::calloc(1, sizeof(quillrun::ApplicationRecord)));
    FUZZ_CHECK(app != nullptr);
    app->utf16 = !(data[0] & 1);
    if (data[0] & 2) {
        // Pointers to static records, lent for this input; without bit 1 the three fields stay
        // null and zero.
        app->extensionModules = &quillfuzz::TheExtension().module;
        app->extensionTypes = &quillfuzz::TheExtension().type;
        app->extensionCount = 1;
    }
    app->file = File_OpenA(path.c_str(), 0);
    FUZZ_CHECK(app->file >= 0);
    const int answer = quillrun::ReadObjectDefinitions(app, 0x2229, 0, static_cast<uint32_t>(size - 1));
    // A nonzero answer means the list was refused, and nothing of the definitions read up to then
    // may remain.
    if (answer != 0) {
        FUZZ_CHECK(app->definitionCount == 0 && app->definitions == nullptr && app->definitionMap == nullptr);
    } else {
        for (int32_t h = 0; h < app->definitionHandleCount; ++h) {
            // The map gives an index into definitions, or 0xFFFF for a handle without a
            // definition. An index equal to the count would already lie past the end.
            const uint16_t index = app->definitionMap[h];
            FUZZ_CHECK(index == 0xFFFF || index < app->definitionCount);
        }
        for (int32_t i = 0; i < app->definitionCount; ++i) {
            quillrun::ObjectDefinition* d = app->definitions[i];
            // A failed load must leave no data behind, so there is nothing to walk or unload and
            // the loop goes on to the next definition.
            if (quillrun::LoadObjectDefinition(app, d) != 0) {
                FUZZ_CHECK(d->data == nullptr);
                continue;
            }
            uint32_t counts[quillrun::kBankTypeCount] = {};
            uint32_t* tables[quillrun::kBankTypeCount] = {};
            // The callback writes through each slot as well as reading it, so a slot outside the
            // loaded data shows as a bad write. A slot of 0xFFFF wraps to 0. Counts and tables are
            // empty, as the callback uses neither.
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
    // Called after a refused list too, so it has to cope with a record that holds no definitions.
    quillrun::FreeObjectDefinitions(app);
    FUZZ_CHECK(app->definitionCount == 0 && app->definitions == nullptr);
    // The count is static and carries over between inputs, so each input has to release all the
    // movements it created, also those of definitions whose load failed.
    FUZZ_CHECK(quillfuzz::ReadingMovement::live == 0);
    File_Close(app->file);
    std::free(app);
    return 0;
}
