// Position files: any file is loaded into a running frame the way the player
// loads one. The frame has a definition of every object type: an active
// object with every block, a background counter, an extension object that
// saves a word of its own, a text, a question, a score, a lives object, a
// counter shown as text, a formatted text, a sub-application and an active
// object with path, platform and eight-direction movements. A file refused
// before the frame restart leaves the frame as it was (answer 1, one box); a
// file refused after it answers 0 with one box of string 130, 134 or (another
// extension's object) 132; a loaded file shows none. Everything is freed
// after each input.
//
// Besides the files the writers build, the seeds are frames saved by the
// player itself: one per object type and one with every type, each checked
// to load back whole (the seeds' writing fails otherwise).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Extensions/Rtf/object/formatted_text.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/media/banks/bank_fonts.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/data/named_arrays.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_positions.h"
#include "quillrun/objects/object_routines.h"
#include "quillrun/objects/text_objects.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/position_writer.h"

namespace quillfuzz {

namespace {

using namespace quillrun;

// The definitions, by handle.
enum : int32_t {
    // Each handle is also an index into kTypes, kFlags, the scene's definitions and a position
    // file's chains. A new one goes before kDefinitions, in the same place in both tables, and
    // needs its data in DefinitionBytes.
    kActiveDef,
    kBackgroundDef,
    kExtensionDef,
    kTextDef,
    kQuestionDef,
    kScoreDef,
    kLivesDef,
    kCounterDef,
    kFormattedDef,
    kSubApplicationDef,
    kMoverDef,
    kDefinitions
};
// Types repeat on purpose: the active object and the mover are both 2, the background counter and
// the counter both 7. They differ in flags and data only.
constexpr uint16_t kTypes[kDefinitions] = {2, 7, 32, 3, 4, 5, 6, 7, 8, 9, 2};
constexpr uint32_t kFlags[kDefinitions] = {0x20 | 0x200 | 0x100, 0x2,    0x200, 0x1000 | 0x200, 0,    0x1000 | 0x200,
                                           0x1000 | 0x200,       0x1000 | 0x200 | 0x100,    0,     0,      0x10 | 0x20 | 0x200 | 0x100};
// Open gives this identifier to the extension type and Rich writes it in front of the extension
// object's own data; the two have to agree for that object to be recognised.
constexpr uint32_t kExtensionId = 0x54534554;
constexpr uint32_t kFormattedTextId = 0x20465452;  // "RTF "
constexpr size_t kIdentifierAt = 46;                // the identifier word of definition data
constexpr char16_t kName[] = u"Fuzz";

intptr_t Create(ObjectRecord*, void*, void*) { return 0; }
intptr_t Size(RunHeader*, void*) { return 1; }
// Save and Load must move the same four bytes, or whatever follows the extension's data in the
// file would be read from the wrong place. Both answer nonzero when the file call returned 0.
intptr_t Save(ObjectRecord*, intptr_t file) {
    const uint8_t word[4] = {1, 2, 3, 4};
    return File_Write(static_cast<int>(file), word, 4) == 0;
}
intptr_t Load(ObjectRecord*, intptr_t file) {
    uint8_t word[4];
    return File_Read(static_cast<int>(file), word, 4) == 0;
}

// The library's context with the font bank (two fonts) the files' font
// handles name, made once.
AppContext* Library() {
    // The static's initialiser runs on the first call only, so later calls return the same context
    // and add no more fonts. Every scene shares it, and Close does not release it.
    static AppContext* context = [] {
        StartLibrary();
        AppContext* c = App_Create(nullptr, nullptr);
        FUZZ_CHECK(c != nullptr);
        for (int32_t height : {-12, -20}) {
            FontInfo info{};
            info.font.height = height;
            FUZZ_CHECK(Bank_AddFontW(c, 0, &info, 0, 0) != 0);
        }
        return c;
    }();
    return context;
}

// Each definition's data.
quillwriters::Bytes DefinitionBytes(int32_t d) {
    // The flags and the obstacle word go into every definition; the switch then adds the blocks
    // its type needs. The background counter and the extension take the default branch and get no
    // block.
    quillwriters::DefinitionData data;
    data.Long(kDefDataFlags, kFlags[d]);
    data.Word(kDefObstacleWord, 0x8 | 0x80);
    switch (d) {
    case kActiveDef: {
        const int32_t values[] = {4, -5};
        const std::u16string strings[] = {u"first", u"", u"third"};
        data.Block(kDefAlterableValues, quillwriters::AlterableValuesList(values, 0));
        data.Block(kDefAlterableStrings, quillwriters::AlterableStringsList(strings));
        break;
    }
    case kTextDef: {
        const quillwriters::ParagraphFields text[] = {{0, 0x25, 0xFF0000, u"Text"}};
        data.Block(kDefTypeDataOffset, quillwriters::StringTypeData(text, true, 60, 20));
        break;
    }
    case kQuestionDef: {
        const quillwriters::ParagraphFields question[] = {
            {0, 0x200, 0xFF0000, u"Question?"}, {0, 0x100, 0x00FF00, u"Yes"}, {0, 0, 0x0000FF, u"No"}};
        data.Block(kDefTypeDataOffset, quillwriters::StringTypeData(question, true));
        break;
    }
    case kScoreDef:
    case kLivesDef:
    case kCounterDef: {
        // Score, lives and counter share this display data and differ in kind (1, 4 and 5) and
        // images: fourteen for the score, one for the lives, none for the counter. Only the
        // counter gets limits.
        quillwriters::CounterDisplayFields fields{.width = 40, .height = 12, .player = 1};
        fields.kind = d == kScoreDef ? 1 : d == kLivesDef ? 4 : 5;
        if (d == kScoreDef) fields.images.assign(14, 0);
        if (d == kLivesDef) fields.images = {0};
        data.Block(kDefTypeDataOffset, quillwriters::CounterDisplayData(fields));
        if (d == kCounterDef) data.Block(kDefCounterLimitsOffset, quillwriters::CounterLimitsData(5, -10, 10));
        break;
    }
    case kFormattedDef: {
        quillwriters::FormattedTextFields fields;
        const std::string rtf = "{\\rtf1\\ansi saved\\par }";
        fields.rtf.assign(rtf.begin(), rtf.end());
        data.Long(kIdentifierAt, kFormattedTextId);
        data.Block(kDefTypeDataOffset, quillwriters::FormattedTextData(fields));
        break;
    }
    case kSubApplicationDef:
        data.Block(kDefTypeDataOffset, quillwriters::SubApplicationTypeData(quillwriters::SubApplicationFields{}, true));
        break;
    case kMoverDef: {
        const quillwriters::AnimationFields walk = {{.minSpeed = 20, .maxSpeed = 60, .frames = {1, 2, 3}}};
        data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span<const quillwriters::AnimationFields>(&walk, 1)));
        // Two legs of a path: 40 to the right, then 40 up with a pause. Populate saves a mover
        // part of the way along the first.
        const quillwriters::PathNodeFields nodes[] = {{.dx = 40, .speed = 50, .name = u"first"},
                                                   {.dy = -40, .speed = 20, .pause = 3, .name = u"second"}};
        // The order matters: Populate sets up movements 1 and 2 by index and reads their state as
        // platform and eight-direction. Movement 0, the path, is the only one with moveAtStart
        // set.
        const quillwriters::MovementFields movements[] = {
            {.type = 5, .moveAtStart = 1, .fields = quillwriters::PathFields(nodes, true, false, true, true)},
            {.type = 9, .fields = quillwriters::PlatformFields(40, 50, 50, 2, 20, 40)},
            {.type = 3, .directions = 0xFFFFFFFF, .fields = quillwriters::EightDirectionsFields(50, 20, 20, 0, 0xFF)}};
        data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(movements, true));
        break;
    }
    default: break;
    }
    return data.bytes;
}

// The application and its running frame.
struct Scene {
    // app and frame are heap records made by Open and freed by Close. The other members live in
    // the scene itself while the records point at them, so a scene must stay where it is between
    // the two calls.
    ApplicationRecord* app = nullptr;
    FrameRecord* frame = nullptr;
    LayerRecord layer{};
    FrameDefinition definitions[kDefinitions]{};
    ExtensionTypeRecord extension{};
    int32_t scores[4] = {};
    int32_t lives[4] = {};
};

// Builds the application, then the frame, and only then starts the run: the calls from
// CreateRunHeader on are given no application and work on the current one, so everything they look
// up has to be in place before SetCurrentApplication.
void Open(Scene& s) {
    s.app = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
    ApplicationRecord* app = s.app;
    app->file = -1;
    app->utf16 = 1;
    // The same name that Plain puts into its files, so those count as saved by this application.
    // It is static storage and must not be freed.
    app->name = const_cast<char16_t*>(kName);
    app->libraryContext = Library();
    app->scores = s.scores;
    app->lives = s.lives;
    app->definitionCount = app->definitionHandleCount = kDefinitions;
    app->definitions = static_cast<ObjectDefinition**>(std::calloc(kDefinitions, sizeof(ObjectDefinition*)));
    app->definitionMap = static_cast<uint16_t*>(std::calloc(kDefinitions, sizeof(uint16_t)));
    for (int32_t d = 0; d < kDefinitions; ++d) {
        // These bytes end with the loop's turn, so the definition gets a heap copy of its own,
        // which Close frees.
        const quillwriters::Bytes data = DefinitionBytes(d);
        auto* def = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
        def->handle = static_cast<uint16_t>(d);
        def->type = kTypes[d];
        def->dataSize = static_cast<uint32_t>(data.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.data(), def->dataSize);
        def->loadFlags = kDefinitionLoaded;
        PrepareAnimationTable(def);
        app->definitions[d] = def;
        // Handles equal indices here, so the map is the identity.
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
    // Room for the fullest frame: with every type, Populate makes one object for each of the 11
    // definitions and two more movers, 13 in all.
    frame->maximumObjectCount = 16;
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

// Takes the scene down from the run outwards: objects go first, while the run header and their
// definitions still exist, then the frame's parts, then the application's. The objects are skipped
// if no run header is left.
void Close(Scene& s) {
    if (CurrentRunHeader()) DestroyFrameObjects();
    FreeEventTables(s.frame);
    ReleaseRunHeader();
    ReleaseFrameEffect(s.frame);
    FreeFrameSurfaces(s.frame, 0);
    ApplicationRecord* app = s.app;
    FreeNamedValueArrays(app);
    std::free(app->queriedPositionFile);
    // These point at arrays inside the scene, not at heap memory, so they are cleared before the
    // application's global data is freed.
    app->scores = app->lives = nullptr;
    FreeSharedGlobalData(app, 0);
    for (int32_t d = 0; d < kDefinitions; ++d) {
        std::free(app->definitions[d]->data);
        std::free(app->definitions[d]);
    }
    std::free(app->definitions);
    std::free(app->definitionMap);
    // The current application is unset before its record goes, so that the global pointer does not
    // outlive it.
    SetCurrentApplication(nullptr);
    std::free(s.frame->frameEffect);  // a file's frame effect gives the frame its record
    std::free(s.frame);
    std::free(app);
}

// The smallest file that suits the frame Open makes: the same name and number of definitions, one
// empty chain for each definition, and no objects.
quillwriters::PositionFile Plain() {
    quillwriters::PositionFile p;
    p.appName = kName;
    p.definitionCount = kDefinitions;
    p.chains.assign(kDefinitions, {});
    return p;
}

// Adds to Plain an object with every block, a background object, an extension object, global
// values and strings, and named arrays. Object numbers, chains and display order refer to one
// another and have to agree.
quillwriters::PositionFile Rich() {
    quillwriters::PositionFile p = Plain();
    p.globalValues = {{0, 7, 0}, {2, 0, 0.5}};
    p.globalStrings = {u"g", std::nullopt};
    quillwriters::PositionObject active;
    active.number = 1;
    active.definition = kActiveDef;
    active.flags = kFlags[kActiveDef];
    active.tickList = {3, 9};
    active.extended = quillwriters::Bytes(92, 0);
    active.animation = quillwriters::Bytes(80, 0);
    // 24 + 4 + 8 bytes and then four words make 52 bytes; the extension object's sprite block
    // below stops at the first 36, all zero.
    quillwriters::ByteSink sprite;
    sprite.Zeros(24);
    sprite.U32(13);
    sprite.Zeros(8);
    sprite.U32(0xFFFFFFFF);
    sprite.U32(0xFFFFFFFF);
    sprite.U32(1);
    sprite.U32(5);
    active.sprite = sprite.Take();
    active.values = quillwriters::PositionValuesBlock({{0, 1, 0}, {2, 0, 2.5}}, {u"a", std::nullopt, u"c"}, 3);
    quillwriters::PositionObject backdrop;
    backdrop.number = 0;
    backdrop.definition = kBackgroundDef;
    backdrop.flags = kFlags[kBackgroundDef];
    backdrop.rest = quillwriters::Bytes(80, 0);
    quillwriters::PositionObject extension;
    extension.number = 2;
    extension.definition = kExtensionDef;
    extension.flags = kFlags[kExtensionDef];
    extension.extended = quillwriters::Bytes(92, 0);
    extension.sprite = quillwriters::Bytes(36, 0);
    // The identifier, one byte, and then the four-byte word that Load reads back: nine bytes
    // together.
    quillwriters::ByteSink own;
    own.U32(kExtensionId);
    own.U8(1);
    own.U32(0xCAFE);
    extension.rest = own.Take();
    // Each object stands at the index equal to its number: 0 the background counter, 1 the active
    // object, 2 the extension. The display order lists 2 and 1 only; the background counter is
    // left out.
    p.objects = {backdrop, active, extension};
    p.displayOrder = {{2, 1}};
    p.chains.assign(kDefinitions, {});
    // A chain lists the numbers of the objects made from its definition, so each entry must match
    // the definition set in that object above.
    p.chains[kActiveDef] = {1};
    p.chains[kBackgroundDef] = {0};
    p.chains[kExtensionDef] = {2};
    // The first two numbers multiply to the length of the data: 1 x 12 zero bytes with one string,
    // and 2 x 4 bytes holding 10 and 20 in little-endian order. The empty record between them
    // stands for an unused slot.
    p.namedArrays = {{quillwriters::PositionArrayRecord(1, 12, 0, u"w", quillwriters::Bytes(12, 0)), {u"ab"}},
                     {quillwriters::Bytes{}, {}},
                     {quillwriters::PositionArrayRecord(2, 4, 0, u"n", quillwriters::Bytes{10, 0, 0, 0, 20, 0, 0, 0}), {}}};
    return p;
}

// --- frames saved by the player ---

ObjectRecord* Make(int32_t definition, int32_t x, int32_t y) {
    // Creation answers with a slot of the object list, negative on failure; the record is then
    // looked up in that slot.
    const int32_t n = CreateObjectInstance(-1, definition, x, y, -1, 0, 0, -1);
    FUZZ_CHECK(n >= 0);
    return CurrentRunHeader()->objectList[n].object;
}

// Creates objects of the definitions with some state of their own.
void Populate(const std::vector<int32_t>& definitions) {
    int32_t x = 10;
    for (int32_t d : definitions) {
        ObjectRecord* o = Make(d, x, 40);
        x += 50;
        plat::LogFontW font{};
        font.height = -14;
        const SurfaceRect rect{0, 0, 50, 16};
        switch (d) {
        case kActiveDef: {
            SetAlterableString(o, 1, u"kept");
            break;
        }
        case kTextDef:
            FUZZ_CHECK(PositionHooks().setText(o, u"Saved text"));
            SetTextObjectFont(o, &font, &rect);
            break;
        case kCounterDef: {
            CounterBlock* b = CounterBlockOf(o);
            // Type and value are set together, so that the counter is saved as a real number, 2.5,
            // rather than as an integer.
            b->value.type = kValueDouble;
            b->value.real = 2.5;
            SetCounterFont(o, &font, &rect);
            break;
        }
        case kMoverDef: {
            // Walking its path, in the middle of the first node.
            PathState s = LoadMovementState<PathState>(o);
            // The state is a copy taken out of the object, so the change counts only once
            // StoreMovementState has put it back.
            s.progress = 5 << 16;
            StoreMovementState(o, s);
            // One on its platform movement standing on the first mover, one
            // moving in eight directions.
            ObjectDefinition* def = GetDefinitionByHandle(CurrentApplication(), static_cast<uint16_t>(d));
            ObjectRecord* platform = Make(d, x, 40);
            // The movement the object was created with is freed before another is set up in its
            // place. Index 1 is the platform movement in DefinitionBytes, which is why the state
            // below is read as PlatformState.
            Objects().FreeObjectMovement(platform);
            Objects().SetupObjectMovement(1, platform, def, nullptr);
            PlatformState p = LoadMovementState<PlatformState>(platform);
            // The object stood on is kept as its number plus one (number 0 becomes 1) along with
            // its creation id, so both have to come from the same object.
            p.platform = o->header.number + 1;
            p.platformCreation = o->header.creationId;
            StoreMovementState(platform, p);
            ObjectRecord* eight = Make(d, x + 20, 40);
            Objects().FreeObjectMovement(eight);
            Objects().SetupObjectMovement(2, eight, def, nullptr);
            // Leaves room for the additional movers: with the mover alone they stand at 10, 60 and
            // 80, and the next object would start at 110.
            x += 50;
            break;
        }
        default: break;
        }
    }
}

// The types of the live objects, in slot order.
std::vector<int16_t> LiveTypes() {
    std::vector<int16_t> types;
    RunHeader* rh = CurrentRunHeader();
    // Goes through the whole capacity rather than a count of objects, since empty slots may lie
    // between live ones. A record whose creation id is 0 does not count as live.
    for (int32_t i = 0; i < rh->objectCapacity; ++i)
        if (ObjectRecord* o = rh->objectList[i].object; o && o->header.creationId) types.push_back(o->header.type);
    return types;
}

// A frame with objects of the definitions saved by the player, checked to
// load back whole.
quillwriters::Bytes SavedFrame(const std::vector<int32_t>& definitions) {
    Scene scene;
    Open(scene);
    // Stored as complements, so memory holds -1235 and -4. They are set after Open, so the frame
    // is already running when they change, and before the save, so they reach the file.
    scene.scores[0] = ~1234;
    scene.lives[0] = ~3;
    Populate(definitions);
    // Taken before the save and compared after the load: a lost, added or reordered object shows
    // up as a different list.
    const std::vector<int16_t> types = LiveTypes();
    const int fd = MemoryFile(nullptr, 0);
    FUZZ_CHECK(WritePositionFile(fd) == 1);
    const off_t size = lseek(fd, 0, SEEK_END);
    FUZZ_CHECK(size > 0);
    // lseek has left the position at the end of the file; pread takes its own offset, 0, and so
    // needs no seek back.
    quillwriters::Bytes bytes(static_cast<size_t>(size));
    FUZZ_CHECK(pread(fd, bytes.data(), bytes.size(), 0) == size);
    close(fd);
    // Emptied first, so that a box found after the load can only come from the load.
    plat::ClearMessageBoxLog();
    const int back = MemoryFile(bytes.data(), bytes.size());
    // Read into the same running scene, whose objects the load replaces; the bytes become a seed
    // only if this answers 1 without a box.
    FUZZ_CHECK(ReadPositionFile(back, nullptr) == 1);
    close(back);
    FUZZ_CHECK(plat::MessageBoxLog().empty());
    FUZZ_CHECK(LiveTypes() == types);
    Close(scene);
    SeamCalls().clear();
    return bytes;
}

// Compares the characters, not the pointers, so a text must equal the message letter for letter.
bool IsBoxOf(const std::u16string& text, std::initializer_list<const char16_t*> texts) {
    for (const char16_t* t : texts)
        if (text == t) return true;
    return false;
}

} // namespace

std::vector<Seed> Seeds() {
    // SavedFrame creates real objects, so the object types have to be installed before the seeds
    // are made.
    Setup();
    quillwriters::PositionFile old = Rich();
    // 11, as the seed's name says; everything else is the same as in the rich file.
    old.version = 0x000B;
    quillwriters::PositionFile otherFrame = Plain();
    // The scene runs frame 0, so this file names a frame other than the current one.
    otherFrame.frameIndex = 1;
    std::vector<Seed> seeds = {{"plain", quillwriters::BuildPositionFile(Plain())},
                               {"rich", quillwriters::BuildPositionFile(Rich())},
                               {"version11", quillwriters::BuildPositionFile(old)},
                               {"other-frame", quillwriters::BuildPositionFile(otherFrame)}};
    const std::pair<const char*, int32_t> alone[] = {
        {"active", kActiveDef},   {"background-counter", kBackgroundDef}, {"extension", kExtensionDef},
        {"text", kTextDef},       {"question", kQuestionDef},             {"score", kScoreDef},
        {"lives", kLivesDef},     {"counter", kCounterDef},               {"formatted-text", kFormattedDef},
        {"sub-application", kSubApplicationDef}, {"movements", kMoverDef}};
    // Collects each definition as it is saved alone, so that the last seed holds all of them in
    // the same order.
    std::vector<int32_t> every;
    for (const auto& [name, d] : alone) {
        seeds.push_back({std::string("saved-") + name, SavedFrame({d})});
        every.push_back(d);
    }
    seeds.push_back({"saved-every-type", SavedFrame(every)});
    return seeds;
}

void Setup() {
    StartLibrary();
    // Built-in and formatted text objects are installed before the first scene is opened, since
    // SavedFrame below creates both kinds.
    InstallObjects();
    InstallFormattedTextObject();
    Library();
    // A frame of every type saved and loaded once, so that what is made once
    // per process (the platform's fonts among it) is made before the inputs.
    SavedFrame({kActiveDef, kBackgroundDef, kExtensionDef, kTextDef, kQuestionDef, kScoreDef, kLivesDef, kCounterDef,
                kFormattedDef, kSubApplicationDef, kMoverDef});
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillrun;
    // Each input gets a scene of its own, so nothing an earlier file loaded or damaged can change
    // the answer for this one.
    quillfuzz::Scene scene;
    quillfuzz::Open(scene);
    RunHeader* before = CurrentRunHeader();
    // A mark to know the frame by: if a refused file had restarted it, the run header or this
    // count would no longer be the same.
    before->tickCounter = 12345;
    plat::ClearMessageBoxLog();
    const int fd = quillfuzz::MemoryFile(data, size);
    int32_t query = 0;
    const int32_t answer = ReadPositionFile(fd, &query);
    // The caller's handle stays open.
    FUZZ_CHECK(File_Tell(fd) != 0xFFFFFFFFu);
    close(fd);
    // A copy, not a reference, so the texts stay available whatever happens to the log later.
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
        // The version message goes only with answer 0, after the restart; here it would mean that
        // the file was refused at the wrong stage.
        FUZZ_CHECK(!quillfuzz::IsBoxOf(boxes[0].text, {u"This file was saved by a incompatible version of the application."}));
    }
    plat::ClearMessageBoxLog();
    // Closed whatever the answer was: even a refused file may have left objects, arrays or a frame
    // effect behind, and Close frees them all.
    quillfuzz::Close(scene);
    SeamCalls().clear();
    return 0;
}
