// The movement-module host over lists of module names and the built modules
// (the to-and-fro movement and a variant without CreateMvt): loading, the
// boxes of failures, translation files, lookups, and a module's movement
// carrying an object to and fro.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/movement_modules.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace {

using namespace quillrun;

// Runs the movement-module host against module files copied into a scratch folder that serves as
// the pack's temporary folder. A test installs files under chosen names, has a writer build the
// module list, feeds that to the host, and then looks at the records, the message boxes or the
// movement itself. The application record is made current because lookups by name take no
// application argument. Modules are freed before that record, and the temporary folder,
// translation marker, translator and message log are process-wide, so TearDown resets them for the
// next test.
class MovementModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ClearMessageBoxLog();
        savedTempFolder_ = ThePack().TempFolder();
        // A subfolder of the scratch folder, so files a test writes next to it are not among the
        // modules.
        std::filesystem::create_directories(Temp());
        ThePack().SetTempFolder(plat::Utf8ToUtf16(Temp()));
        // Zeroed memory gives a record without modules or a current frame.
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        // 0 counts as a usable file handle, so "no file" has to be written explicitly.
        app_->file = -1;
        app_->utf16 = 1;
        previous_ = SetCurrentApplication(app_);
    }
    void TearDown() override {
        FreeMovementModules(app_);
        SetCurrentApplication(previous_);
        std::free(app_);
        ThePack().SetTempFolder(savedTempFolder_);
        Startup().translationMarker.clear();
        // The modules' translation files made the translator: the next test starts without one.
        ResourceTranslator().ReleaseImpl();
        plat::ClearMessageBoxLog();
    }
    std::string Temp() const { return outer_.File("temp"); }
    // The variant picks the built module, the name is what the host will see. Overwriting lets a
    // test install another variant under the same name.
    void Install(const std::string& variant, const std::string& name) const {
        std::filesystem::copy_file(std::string(QUILL_TEST_MOVEMENT_DIR) + "/" + variant + ".mvx", Temp() + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The header given to the writer follows app_->utf16, so the list's names are stored in the
    // width the reader expects. A test that wants 8-bit names must clear the flag before calling
    // this.
    int Load(const std::vector<std::u16string>& names) {
        quillwriters::AppDataWriter writer(app_->utf16 ? quillwriters::AppDataHeader{}
                                                    : quillwriters::AppDataHeader{{'P', 'A', 'M', 'E'}});
        const quillwriters::Bytes body = writer.MovementModuleListBody(names);
        return ReadMovementModuleList(app_, body.data(), static_cast<uint32_t>(body.size()));
    }
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const plat::MessageBoxRecord& box : plat::MessageBoxLog()) texts.push_back(plat::Utf16ToUtf8(box.text));
        return texts;
    }

    // Kept apart from the translations folder, so a translation file cannot be mistaken for
    // something in the module folder.
    quilltest::ScratchDir outer_;
    quilltest::ScratchDir translations_;
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    std::u16string savedTempFolder_;
};

TEST_F(MovementModulesTest, LoadingAndItsFailures) {
    // A row gives the files present, the names asked for, the result and the exact boxes. In the
    // first, Walk.dat is asked for and Walk.mvx is found. In the row with ../temp/, the path does
    // lead to an existing file, so the "Cannot find" box shows that the path itself is refused;
    // the box names the file without its folder.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // {variant or "text", name}
        std::vector<std::u16string> names;
        int result;
        std::vector<std::string> boxes;
    } cases[] = {
        {"found with .mvx for another extension", {{"full", "Walk.mvx"}}, {u"Walk.dat"}, 0, {}},
        {"an empty name loads nothing", {}, {u""}, 0, {}},
        {"missing", {}, {u"Walk.mvx"}, -1, {"Cannot find Walk.mvx!"}},
        {"not a library", {{"text", "Walk.mvx"}}, {u"Walk.mvx"}, -1,
         {"Cannot load Walk.mvx. This object might need an external program or library not yet installed."}},
        {"no CreateMvt", {{"bare", "Walk.mvx"}}, {u"Walk.mvx"}, -1,
         {"Cannot load Walk.mvx. This object might need an external program or library not yet installed."}},
        {"a name leading out of the folder is not looked for", {{"full", "Walk.mvx"}}, {u"../temp/Walk.mvx"}, -1,
         {"Cannot find Walk.mvx!"}},
        {"a failure frees the modules loaded before", {{"full", "A.mvx"}}, {u"A.mvx", u"B.mvx"}, -1,
         {"Cannot find B.mvx!"}},
    };
    // The rows share one folder, one log and one record, so these are emptied first; otherwise a
    // file or box of the row before would count for this one.
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(Temp())) std::filesystem::remove(entry);
        plat::ClearMessageBoxLog();
        FreeMovementModules(app_);
        for (const auto& [variant, name] : c.files) {
            // "text" is no built variant: it writes a file with the right name that is not a
            // library.
            if (variant == "text") std::ofstream(Temp() + "/" + name) << "not a library";
            else Install(variant, name);
        }
        EXPECT_EQ(Load(c.names), c.result) << c.what;
        EXPECT_EQ(Boxes(), c.boxes) << c.what;
        // A failed list leaves no records at all, even when an earlier name, such as A.mvx, had
        // loaded.
        if (c.result) {
            EXPECT_EQ(app_->movementModules, nullptr) << c.what;
        }
    }
}

TEST_F(MovementModulesTest, RecordsLookupsAndTranslationFiles) {
    Install("full", "Walk.mvx");
    Install("full", "Plain.mvx");
    // Files exist for Walk.txt, Plain.txt and Plain, so the zero references of the module named
    // "Plain" further down come from its name having no dot and not from a missing file.
    std::ofstream(translations_.File("Walk.txt")) << "{}";
    std::ofstream(translations_.File("Plain.txt")) << "{}";
    std::ofstream(translations_.File("Plain")) << "{}";
    Startup().translationMarker = plat::Utf8ToUtf16(translations_.path());
    app_->utf16 = 0;  // 8-bit names are widened
    ASSERT_EQ(Load({u"a.b.Walk.mvx", u"Plain"}), -1);  // a.b.Walk.mvx is not there
    // The failed list and its box are cleared away before the list that should load.
    FreeMovementModules(app_);
    plat::ClearMessageBoxLog();
    // The empty third name still takes a record, which keeps the list's indexes in step with the
    // names; its instance stays null.
    ASSERT_EQ(Load({u"Walk.mvx", u"Plain", u""}), 0);
    ASSERT_EQ(app_->movementModuleCount, 3);
    EXPECT_NE(app_->movementModules[0].CreateMvt, nullptr);
    EXPECT_EQ(app_->movementModules[2].instance, nullptr);
    // Found ignoring case; a record without name never matches.
    EXPECT_EQ(FindMovementModule(u"WALK.MVX"), &app_->movementModules[0]);
    EXPECT_EQ(FindMovementModule(u"plain"), &app_->movementModules[1]);
    EXPECT_EQ(FindMovementModule(u""), nullptr);
    // The whole name has to match, extension included.
    EXPECT_EQ(FindMovementModule(u"Walk"), nullptr);
    // "Walk.mvx" registers "Walk.txt"; a name without "." registers nothing.
    EXPECT_EQ(ResourceTranslator().ModuleReferences(app_->movementModules[0].instance), 1);
    EXPECT_EQ(ResourceTranslator().ModuleReferences(app_->movementModules[1].instance), 0);
    // An index outside the list.
    EXPECT_EQ(LoadMovementModule(app_, 3, u"Walk.mvx"), kErrorModuleMissing);
    // A record that holds a module keeps it.
    void* held = app_->movementModules[0].instance;
    // Answers 0, as for a success, though the name asked for is another module's: the record is
    // taken as already loaded.
    EXPECT_EQ(LoadMovementModule(app_, 0, u"Plain"), 0);
    EXPECT_EQ(app_->movementModules[0].instance, held);
}

TEST_F(MovementModulesTest, DamagedListsAreRefused) {
    quillwriters::AppDataWriter writer;
    const std::vector<std::u16string> names = {u"Walk.mvx"};
    quillwriters::Bytes body = writer.MovementModuleListBody(names);
    // An entry past the body's end, a name without terminator, a name inside the head.
    std::vector<uint8_t> cut(body.begin(), body.end() - 1);
    EXPECT_EQ(ReadMovementModuleList(app_, cut.data(), static_cast<uint32_t>(cut.size())), kErrorFile);
    std::vector<uint8_t> open = body;
    // With the default header the name ends in a two-byte zero; overwriting both bytes leaves no
    // terminator before the body's end.
    open[open.size() - 1] = 'x';
    open[open.size() - 2] = 'x';
    EXPECT_EQ(ReadMovementModuleList(app_, open.data(), static_cast<uint32_t>(open.size())), kErrorFile);
    std::vector<uint8_t> inside = body;
    // Points the entry at byte 4, which belongs to the list's head and not to a name.
    inside[4] = 4;
    EXPECT_EQ(ReadMovementModuleList(app_, inside.data(), static_cast<uint32_t>(inside.size())), kErrorFile);
    // One byte is too short even for the head, so the count may not be read from it.
    const uint8_t tiny[1] = {1};
    EXPECT_EQ(ReadMovementModuleList(app_, tiny, 1), kErrorFile);
    // The damaged lists left no records behind, and kErrorFile is reported by its value without a
    // box.
    EXPECT_EQ(app_->movementModules, nullptr);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MovementModulesTest, TheModuleCarriesAnObjectToAndFro) {
    Install("full", "ToAndFro.mvx");
    ASSERT_EQ(Load({u"ToAndFro.mvx"}), 0);
    MovementModuleRecord* module = FindMovementModule(u"ToAndFro.mvx");
    ASSERT_NE(module, nullptr);
    MovementDefinitionObject* definition = module->CreateMvt(0x54534554);
    ASSERT_NE(definition, nullptr);
    // Speed counts eighths of a pixel per tick: 64 / 8 = 8.
    const uint32_t speed = 64;  // eight pixels a tick
    definition->LoadPrivateData(&speed, 4, kMovementDataUtf16);

    FrameRecord frame{};
    RunHeader rh{};
    frame.runHeader = &rh;
    app_->currentFrame = &frame;
    rh.application = app_;
    rh.frame = &frame;
    rh.frameWidth = 100;
    rh.frameHeight = 100;
    // The module moves its object through this service table, so the entry must be filled before
    // the first tick.
    rh.serviceTable.MoveByCurrentSpeed = MoveByCurrentSpeed;
    // The movement block lies behind the object record in the same allocation, as the
    // kObjectMovement flag set next announces.
    auto* object = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + sizeof(MovementBlock)));
    object->header.flags = kObjectMovement;
    object->header.runHeader = &rh;
    // With a width of 20 in a frame of 100 and the hot spot at 0, x can reach 80 before the box
    // passes the right edge.
    object->header.width = 20;
    object->header.x = 40;
    // Room for the common part, a 4-byte count, one 16-byte list entry and one 26-byte movement.
    std::vector<uint8_t> data(kDefCommonSize + 4 + 16 + 26, 0);
    data[kDefMovementsOffset] = kDefCommonSize;
    data[kDefCommonSize] = 1;
    // The entry starts after the count. Its field at 8 is the movement's offset from the list, 4 +
    // 16 = 20, and the one at 12 is the size, 26. The type then sits two bytes into the movement,
    // at list + 22.
    data[kDefCommonSize + 4 + 8] = 20;
    data[kDefCommonSize + 4 + 12] = 26;
    data[kDefCommonSize + 20 + 2] = kMovementTypeModule;
    // Indexed like the movement list, so entry 0 belongs to movement 0.
    MovementDefinitionObject* objects[1] = {definition};
    ObjectDefinition def{};
    def.data = data.data();
    def.dataSize = static_cast<uint32_t>(data.size());
    def.movementObjects = objects;
    def.movementCount = 1;
    SetupObjectMovement(0, object, &def, nullptr);
    ASSERT_EQ(object->extended.movementRoutine, ModuleMovementTick);
    std::vector<int32_t> xs;
    for (int tick = 0; tick < 14; ++tick) {
        object->extended.movementRoutine(object);
        xs.push_back(object->header.x);
    }
    // 40 + 5 x 8 = 80 puts the right edge at 100; the next tick already goes back.
    EXPECT_EQ(xs, (std::vector<int32_t>{48, 56, 64, 72, 80, 72, 64, 56, 48, 40, 32, 24, 16, 8}));
    for (int tick = 0; tick < 2; ++tick) object->extended.movementRoutine(object);
    EXPECT_EQ(object->header.x, 8);  // turned at the left edge: 0, then back to 8
    // The request service reaches the instance: its state saved to a file.
    const int file = File_CreateA(outer_.File("state").c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(MovementRequestService(object, kMovementRequestSave, file), 1);
    // The file's size shows that the module wrote its state and not just an answer.
    EXPECT_EQ(File_GetSize(file), 12u);
    File_Close(file);
    // The instance is released through the object, so this comes before the object's memory goes,
    // and the definition object it came from is released last.
    FreeObjectMovement(object);
    std::free(object);
    definition->Release();
    // The frame is a local variable; the record, which lives on into TearDown, must not keep its
    // address.
    app_->currentFrame = nullptr;
}

// Every movement module the repository builds (the player's and the tests'
// variants) loads back what it saves, and nothing else: after a save, a
// change and a load, the module saves the same bytes again, its load having
// read exactly the bytes of the first save; a block cut short is refused and
// changes nothing. A variant without CreateMvt makes no movement to save.
TEST_F(MovementModulesTest, EveryBuiltModuleLoadsWhatItSaves) {
    std::vector<std::filesystem::path> built;
    for (const char* folder : {QUILL_MOVEMENT_DIR, QUILL_TEST_MOVEMENT_DIR})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".mvx") built.push_back(entry.path());
    // A folder's listing order is unspecified; sorting makes the modules run in the same order
    // each time.
    std::sort(built.begin(), built.end());
    ASSERT_GE(built.size(), 3u);  // ToAndFro.mvx, full.mvx and bare.mvx at least
    int32_t made = 0;
    for (const std::filesystem::path& module : built) {
        SCOPED_TRACE(module.string());
        // The copy below reuses one file name, so the previous module is unloaded first.
        FreeMovementModules(app_);
        plat::ClearMessageBoxLog();
        std::filesystem::copy_file(module, Temp() + "/Saved.mvx", std::filesystem::copy_options::overwrite_existing);
        // A variant that cannot load is skipped, but it has to have shown exactly one box.
        if (Load({u"Saved.mvx"}) != 0) {
            EXPECT_EQ(Boxes().size(), 1u);  // only a module without CreateMvt
            continue;
        }
        ++made;
        MovementDefinitionObject* definition = FindMovementModule(u"Saved.mvx")->CreateMvt(0x52464154);
        ASSERT_NE(definition, nullptr);
        const uint32_t speed = 24;
        definition->LoadPrivateData(&speed, 4, kMovementDataUtf16);
        MovementInstance* instance = definition->CreateInstance();
        ASSERT_NE(instance, nullptr);
        ObjectRecord object{};
        instance->Initialise(definition, &object);
        // Speed 40 and then a stop: this is the state the first save holds and the last load must
        // bring back.
        instance->SetSpeed(&object, 40);
        instance->Stop(&object, 0);

        const std::string path = outer_.File("saved.bin");
        // Creates the file anew under one path and returns its bytes, so a later save replaces
        // what an earlier step wrote there.
        auto save = [&]() {
            const int file = File_CreateA(path.c_str());
            EXPECT_EQ(instance->Request(&object, kMovementRequestSave, file), 1);
            File_Close(file);
            return quilltest::ReadWholeFile(path);
        };
        const std::vector<uint8_t> first = save();
        ASSERT_FALSE(first.empty());
        // Another speed and a start, to make the state differ from the saved one. Without the
        // difference a load that did nothing would pass.
        instance->SetSpeed(&object, 8);
        instance->Start(&object);
        const std::vector<uint8_t> changed = save();
        EXPECT_NE(changed, first);

        // Cut short: refused, the state as it was.
        quilltest::WriteWholeFile(path, std::vector<uint8_t>(first.begin(), first.end() - 1));
        int file = File_OpenA(path.c_str(), 0);
        EXPECT_EQ(instance->Request(&object, kMovementRequestLoad, file), 0);
        File_Close(file);
        EXPECT_EQ(save(), changed);

        // Whole, with more after it: read to the block's end and no further.
        std::vector<uint8_t> more = first;
        // The extra byte stands for whatever follows in a larger file; the file position after the
        // load must be first.size(), right before it.
        more.push_back(0x5A);
        quilltest::WriteWholeFile(path, more);
        file = File_OpenA(path.c_str(), 0);
        EXPECT_EQ(instance->Request(&object, kMovementRequestLoad, file), 1);
        EXPECT_EQ(File_Tell(file), first.size());
        File_Close(file);
        EXPECT_EQ(save(), first);
        EXPECT_EQ(instance->GetSpeed(&object), 40);

        // The instance goes before the definition object that created it.
        instance->Release();
        definition->Release();
    }
    // At least the two variants with CreateMvt must have got this far, so the loop cannot pass by
    // skipping everything.
    EXPECT_GE(made, 2);
}

} // namespace
