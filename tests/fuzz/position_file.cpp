// Position files: any file is loaded into a running frame of three object
// definitions (an active object with every block, a backdrop object and an
// extension object that saves a word of its own) the way the player loads
// one. A file refused before the frame restart leaves the frame as it was
// (answer 1, one box); a file refused after it answers 0 with one box of
// string 130, 134 or (another extension's object) 132; a loaded file shows none. Everything is freed after
// each input.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/window/window_msgbox.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/placeholders.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/data/named_arrays.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/objects/object_routines.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/writers/definition_writer.h"
#include "tests/support/writers/position_writer.h"

namespace quillfuzz {

namespace {

using namespace quillrun;

constexpr int32_t kDefinitions = 3;
constexpr uint16_t kTypes[kDefinitions] = {2, 7, 32};
constexpr uint32_t kFlags[kDefinitions] = {0x20 | 0x200 | 0x100, 0x2, 0x200};
constexpr uint32_t kExtensionId = 0x54534554;
constexpr char16_t kName[] = u"Fuzz";

intptr_t Create(ObjectRecord*, void*, void*) { return 0; }
intptr_t Size(RunHeader*, void*) { return 1; }
intptr_t Save(ObjectRecord*, intptr_t file) {
    const uint8_t word[4] = {1, 2, 3, 4};
    return File_Write(static_cast<int>(file), word, 4) == 0;
}
intptr_t Load(ObjectRecord*, intptr_t file) {
    uint8_t word[4];
    return File_Read(static_cast<int>(file), word, 4) == 0;
}

// The application and its running frame.
struct Scene {
    ApplicationRecord* app = nullptr;
    FrameRecord* frame = nullptr;
    LayerRecord layer{};
    FrameDefinition definitions[kDefinitions]{};
    ExtensionTypeRecord extension{};
    int32_t scores[4] = {};
    int32_t lives[4] = {};
};

void Open(Scene& s) {
    s.app = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
    ApplicationRecord* app = s.app;
    app->file = -1;
    app->utf16 = 1;
    app->name = const_cast<char16_t*>(kName);
    app->scores = s.scores;
    app->lives = s.lives;
    app->definitionCount = app->definitionHandleCount = kDefinitions;
    app->definitions = static_cast<ObjectDefinition**>(std::calloc(kDefinitions, sizeof(ObjectDefinition*)));
    app->definitionMap = static_cast<uint16_t*>(std::calloc(kDefinitions, sizeof(uint16_t)));
    for (int32_t d = 0; d < kDefinitions; ++d) {
        quilltest::DefinitionData data;
        data.Long(kDefDataFlags, kFlags[d]);
        data.Word(kDefObstacleWord, 0x8 | 0x80);
        auto* def = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
        def->handle = static_cast<uint16_t>(d);
        def->type = kTypes[d];
        def->dataSize = static_cast<uint32_t>(data.bytes.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.bytes.data(), def->dataSize);
        def->loadFlags = kDefinitionLoaded;
        app->definitions[d] = def;
        app->definitionMap[d] = static_cast<uint16_t>(d);
        s.definitions[d].handle = static_cast<int16_t>(d);
        s.definitions[d].type = static_cast<int16_t>(kTypes[d]);
    }
    s.extension.CreateRunObject = Create;
    s.extension.GetRunObjectDataSize = Size;
    s.extension.SaveRunObject = Save;
    s.extension.LoadRunObject = Load;
    s.extension.runInfos.identifier = kExtensionId;
    app->extensionTypes = &s.extension;
    app->extensionCount = 1;
    s.frame = static_cast<FrameRecord*>(std::calloc(1, sizeof(FrameRecord)));
    FrameRecord* frame = s.frame;
    frame->width = 640;
    frame->height = 480;
    frame->virtualRect = {0, 0, 640, 480};
    s.layer.values.flags = 0x10;
    frame->layers = &s.layer;
    frame->layerCount = 1;
    frame->definitions = s.definitions;
    frame->definitionCount = kDefinitions;
    frame->maximumObjectCount = 8;
    frame->objectInfoCount = kDefinitions + 1;
    frame->playerCount = 1;
    app->currentFrame = frame;
    app->currentFrameIndex = 0;
    SetCurrentApplication(app);
    FUZZ_CHECK(CreateRunHeader() == 0);
    ClearObjectList();
    FUZZ_CHECK(PrepareFrameStart() == 0);
    FUZZ_CHECK(PrepareFrameEvents() == 0);
    ResetRunHeader();
}

void Close(Scene& s) {
    if (CurrentRunHeader()) DestroyFrameObjects();
    FreeEventTables(s.frame);
    ReleaseRunHeader();
    ReleaseFrameEffect(s.frame);
    FreeFrameSurfaces(s.frame, 0);
    ApplicationRecord* app = s.app;
    FreeNamedValueArrays(app);
    std::free(app->queriedPositionFile);
    app->scores = app->lives = nullptr;
    FreeSharedGlobalData(app, 0);
    for (int32_t d = 0; d < kDefinitions; ++d) {
        std::free(app->definitions[d]->data);
        std::free(app->definitions[d]);
    }
    std::free(app->definitions);
    std::free(app->definitionMap);
    SetCurrentApplication(nullptr);
    std::free(s.frame);
    std::free(app);
}

quilltest::PositionFile Plain() {
    quilltest::PositionFile p;
    p.appName = kName;
    p.definitionCount = kDefinitions;
    p.chains.assign(kDefinitions, {});
    return p;
}

quilltest::PositionFile Rich() {
    quilltest::PositionFile p = Plain();
    p.globalValues = {{0, 7, 0}, {2, 0, 0.5}};
    p.globalStrings = {u"g", std::nullopt};
    quilltest::PositionObject active;
    active.number = 1;
    active.definition = 0;
    active.flags = kFlags[0];
    active.tickList = {3, 9};
    active.extended = quilltest::Bytes(92, 0);
    active.animation = quilltest::Bytes(80, 0);
    quilltest::ByteSink sprite;
    sprite.Zeros(24);
    sprite.U32(13);
    sprite.Zeros(8);
    sprite.U32(0xFFFFFFFF);
    sprite.U32(0xFFFFFFFF);
    sprite.U32(1);
    sprite.U32(5);
    active.sprite = sprite.Take();
    active.values = quilltest::PositionValuesBlock({{0, 1, 0}, {2, 0, 2.5}}, {u"a", std::nullopt, u"c"}, 3);
    quilltest::PositionObject backdrop;
    backdrop.number = 0;
    backdrop.definition = 1;
    backdrop.flags = kFlags[1];
    backdrop.rest = quilltest::Bytes(80, 0);
    quilltest::PositionObject extension;
    extension.number = 2;
    extension.definition = 2;
    extension.flags = kFlags[2];
    extension.extended = quilltest::Bytes(92, 0);
    extension.sprite = quilltest::Bytes(36, 0);
    quilltest::ByteSink own;
    own.U32(kExtensionId);
    own.U8(1);
    own.U32(0xCAFE);
    extension.rest = own.Take();
    p.objects = {backdrop, active, extension};
    p.displayOrder = {{2, 1}};
    p.chains = {{1}, {0}, {2}};
    p.namedArrays = {{quilltest::PositionArrayRecord(1, 12, 0, u"w", quilltest::Bytes(12, 0)), {u"ab"}},
                     {quilltest::Bytes{}, {}},
                     {quilltest::PositionArrayRecord(2, 4, 0, u"n", quilltest::Bytes{10, 0, 0, 0, 20, 0, 0, 0}), {}}};
    return p;
}

bool IsBoxOf(const std::u16string& text, std::initializer_list<const char16_t*> texts) {
    for (const char16_t* t : texts)
        if (text == t) return true;
    return false;
}

} // namespace

std::vector<Seed> Seeds() {
    quilltest::PositionFile old = Rich();
    old.version = 0x000B;
    quilltest::PositionFile otherFrame = Plain();
    otherFrame.frameIndex = 1;
    return {{"plain", quilltest::BuildPositionFile(Plain())},
            {"rich", quilltest::BuildPositionFile(Rich())},
            {"version11", quilltest::BuildPositionFile(old)},
            {"other-frame", quilltest::BuildPositionFile(otherFrame)}};
}

void Setup() {
    StartLibrary();
    InstallObjects();
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillrun;
    quillfuzz::Scene scene;
    quillfuzz::Open(scene);
    RunHeader* before = CurrentRunHeader();
    before->tickCounter = 12345;
    plat::ClearMessageBoxLog();
    const int fd = quillfuzz::MemoryFile(data, size);
    int32_t query = 0;
    const int32_t answer = ReadPositionFile(fd, &query);
    // The caller's handle stays open.
    FUZZ_CHECK(File_Tell(fd) != 0xFFFFFFFFu);
    close(fd);
    const auto boxes = plat::MessageBoxLog();
    FUZZ_CHECK(boxes.size() <= 1);
    FUZZ_CHECK(CurrentRunHeader() != nullptr);
    if (answer == 0) {
        // Refused after the restart: damaged, unlike the frame, or another
        // extension's object.
        FUZZ_CHECK(boxes.size() == 1);
        FUZZ_CHECK(quillfuzz::IsBoxOf(boxes[0].text, {u"An error has occured while reading the file.",
                                                      u"This file was saved by a incompatible version of the application.",
                                                      u"This file was not saved by this application."}));
    } else if (!boxes.empty()) {
        // Refused before it: the frame is as it was.
        FUZZ_CHECK(CurrentRunHeader() == before && before->tickCounter == 12345);
        FUZZ_CHECK(!quillfuzz::IsBoxOf(boxes[0].text, {u"This file was saved by a incompatible version of the application."}));
    }
    plat::ClearMessageBoxLog();
    quillfuzz::Close(scene);
    PlaceholderCalls().clear();
    return 0;
}
