/*
 * Builds folders of small test modules, loads them through CFilterMgr and its image and sound
 * variants, and compares the resulting list, names, paths and instances with fixed expectations. A
 * test fills a FilterFolder, lets a manager load it, and then looks entries up by ID, because
 * their indexes depend on priority. Instances are released first, then the modules are freed, and
 * the folder object goes last. The final test repeats a short load and release through the
 * numbered exports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/media/pictures/filter_folder.h"
#include "tests/support/exports_check.h"

namespace {

using quilltest::FilterFolder;

// The IDs the test modules answer. The refusing module shares kAlpha with alpha.ift, which the
// tests on creating instances rely on.
constexpr uint32_t kAlpha = MakeFilterId('T', 'S', 'T', 'A');
constexpr uint32_t kBeta = MakeFilterId('T', 'S', 'T', 'B');
constexpr uint32_t kEarly = MakeFilterId('T', 'S', 'T', 'E');
constexpr uint32_t kLate = MakeFilterId('T', 'S', 'T', 'L');
constexpr uint32_t kPreferred = MakeFilterId('T', 'S', 'T', 'P');

// Collects the IDs from index 0 upwards, so one comparison checks which modules were kept, how
// many there are and in what order they stand.
std::vector<uint32_t> Ids(CFilterMgr& manager) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < manager.GetCount(); ++i) ids.push_back(manager.GetID(i));
    return ids;
}

// Copies a list of string pointers that ends with a null pointer. A null list and a list without
// entries both give an empty vector, so the tests do not depend on which of the two the manager
// returns.
template <class Char> std::vector<std::basic_string<Char>> Items(const Char* const* list) {
    std::vector<std::basic_string<Char>> items;
    for (; list && *list; ++list) items.emplace_back(*list);
    return items;
}

// Loads the folder's "*.ift" modules into a manager that frees them at the end.
struct LoadedManager {
    explicit LoadedManager(const FilterFolder& folder) { manager.LoadFilters(folder.widePath().c_str(), u"*.ift", 7); }
    // The tests declare the folder before this object, so C++ destroys this object first and the
    // modules are freed while the FilterFolder still exists.
    ~LoadedManager() { manager.FreeFilters(); }
    CFilterMgr manager;
};

TEST(FilterManager, KeepsModulesInUnsignedPriorityOrder) {
    struct Case {
        std::initializer_list<std::string> modules;
        // The IDs expected from index 0 on. Read as a signed number, 0x80000000 would be negative
        // and put late.ift before alpha.ift, so the third case fails if the comparison ever turns
        // signed.
        std::vector<uint32_t> order;
    } cases[] = {
        {{"alpha.ift", "beta.ift"}, {kBeta, kAlpha}},              // equal priorities: the later-loaded first
        {{"alpha.ift", "beta.ift", "early.ift"}, {kEarly, kBeta, kAlpha}},
        {{"alpha.ift", "late.ift"}, {kAlpha, kLate}},              // 0x80000000 sorts after 8192
    };
    for (const Case& c : cases) {
        FilterFolder folder(c.modules);
        LoadedManager loaded(folder);
        EXPECT_EQ(Ids(loaded.manager), c.order);
    }
}

TEST(FilterManager, SkipsFilesThatAreNoFilterModules) {
    FilterFolder folder({"alpha.ift", "nocreate.ift"});
    // Four bytes that form no loadable library, under a name that still matches the "*.ift"
    // pattern, so the loader has to meet the file and pass over it.
    quilltest::WriteWholeFile(folder.File("junk.ift"), {1, 2, 3, 4});
    LoadedManager loaded(folder);
    EXPECT_EQ(Ids(loaded.manager), std::vector<uint32_t>{kAlpha});
    // A missing ID answers -1, because 0 is the valid index of the first entry.
    EXPECT_EQ(loaded.manager.FindID(MakeFilterId('T', 'S', 'T', 'N')), -1);
}

TEST(FilterManager, AnswersNamesAndListsInBothFormsMakingTheOtherOnce) {
    FilterFolder folder({"alpha.ift", "beta.ift", "early.ift"});
    LoadedManager loaded(folder);
    CFilterMgr& m = loaded.manager;
    // Indexes stay usable only as long as the list does not change; nothing is unloaded in this
    // test.
    const int32_t beta = m.FindID(kBeta), alpha = m.FindID(kAlpha), early = m.FindID(kEarly);

    // Beta has both name forms: the UTF-16 one wins and GetFilterName is never called.
    EXPECT_EQ(std::u16string(m.GetNameW(beta)), u"Beta wide");
    EXPECT_STREQ(m.GetNameA(beta), "Beta wide");
    // Both sides are char pointers, so this compares addresses and not text: the second call has
    // to hand back the buffer of the first.
    EXPECT_EQ(m.GetNameA(beta), m.GetNameA(beta)); // made once
    // Asks the loaded module itself for its call counter. The lookup works only while the module
    // is loaded, so it has to come before the manager frees it.
    auto nameCalls = quilltest::ModuleEntry<int()>(folder.File("beta.ift"), "TestFilterNameCalls");
    ASSERT_NE(nameCalls, nullptr);
    EXPECT_EQ(nameCalls(), 0);

    EXPECT_STREQ(m.GetNameA(alpha), "Alpha");
    // The opposite direction to beta: here the UTF-16 name is asked of a module whose expected
    // text is a plain 8-bit name.
    EXPECT_EQ(std::u16string(m.GetNameW(early)), u"Early");
    EXPECT_EQ(Items(m.GetExtsA(alpha)), std::vector<std::string>{"tsa"});
    EXPECT_EQ(Items(m.GetExtsW(beta)), std::vector<std::u16string>{u"tsb"});
    EXPECT_EQ(Items(m.GetExtsW(early)), std::vector<std::u16string>{});
    EXPECT_EQ(Items(m.GetDependenciesA(beta)), std::vector<std::string>{"beta.dat"});
    EXPECT_EQ(Items(m.GetDependenciesW(alpha)), std::vector<std::u16string>{});
    EXPECT_EQ(std::u16string(m.GetPathW(alpha)), folder.widePath() + u"/alpha.ift");
    EXPECT_EQ(std::string(m.GetPathA(alpha)), folder.File("alpha.ift"));
}

TEST(FilterManager, IndexesOutsideTheListAnswerNone) {
    FilterFolder folder({"alpha.ift"});
    LoadedManager loaded(folder);
    CFilterMgr& m = loaded.manager;
    // With one entry loaded, -1 lies just below the valid range, 1 just above it and 1000 far
    // outside.
    for (int32_t index : {-1, 1, 1000}) {
        EXPECT_STREQ(m.GetNameA(index), "");
        EXPECT_EQ(std::u16string(m.GetPathW(index)), u"");
        EXPECT_EQ(m.GetID(index), 0u);
        EXPECT_EQ(Items(m.GetExtsA(index)).size(), 0u);
        EXPECT_EQ(Items(m.GetDependenciesW(index)).size(), 0u);
        EXPECT_EQ(m.CreateByIndex(index), nullptr);
        // Has to do nothing for a bad index; the count after the loop shows that the one real
        // entry survived all three calls.
        m.UnloadFilter(index);
    }
    EXPECT_EQ(m.GetCount(), 1);
}

TEST(FilterManager, AFolderEndingInASeparatorGetsNoSecondOne) {
    FilterFolder folder({"alpha.ift"});
    // A bare manager instead of LoadedManager, because this test frees and loads again on the same
    // object.
    CFilterMgr m;
    std::u16string withSeparator = folder.widePath() + u"/";
    m.LoadFilters(withSeparator.c_str(), u"*.ift", 0);
    ASSERT_EQ(m.GetCount(), 1);
    EXPECT_EQ(std::u16string(m.GetPathW(0)), folder.widePath() + u"/alpha.ift");
    m.FreeFilters();

    // A null folder gives an empty list. The entries of the first load were freed just before, so
    // a count of 0 can only come from this call.
    m.LoadFilters(nullptr, u"*.ift", 0);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.CreateByID(kAlpha), nullptr);
    m.FreeFilters();
}

TEST(FilterManager, ContentQuestionsLeaveTheStreamWhereItWas) {
    FilterFolder folder({"alpha.ift", "late.ift"});
    LoadedManager loaded(folder);
    CFilterMgr& m = loaded.manager;
    const char data[] = "..TSTA and more";
    CInputMemFile stream;
    stream.Open(data, sizeof data);
    // Position 2 is where "TSTA" begins in the data, so alpha.ift recognises its content only if
    // it is asked at the current position and not at the start of the stream.
    stream.Seek(2, SEEK_FROM_BEGIN);
    EXPECT_EQ(m.CanReadFile(m.FindID(kAlpha), &stream), 1);
    EXPECT_EQ(stream.GetPosition(), 2u);
    EXPECT_EQ(m.CanReadFile(m.FindID(kLate), &stream), 0); // no CanReadFile
    EXPECT_EQ(stream.GetPosition(), 2u);
}

TEST(FilterManager, CreateForStreamPrefersTheLowerPriorityAndFallsThroughARefusal) {
    const char data[] = "TSTA";
    struct Case {
        std::initializer_list<std::string> modules;
        // The ID of the instance expected, or 0 when no module makes one.
        uint32_t instanceId;
    } cases[] = {
        {{"alpha.ift", "preferred.ift"}, kPreferred},
        {{"alpha.ift", "refusing.ift"}, kAlpha},
        {{"alpha.ift", "preferred.ift", "refusing.ift"}, kPreferred},
        {{"late.ift", "beta.ift"}, 0}, // nobody reads it
    };
    for (const Case& c : cases) {
        FilterFolder folder(c.modules);
        LoadedManager loaded(folder);
        CInputMemFile stream;
        // Length 4 leaves out the terminating zero of the literal.
        stream.Open(data, 4);
        auto* instance = static_cast<CFilterImpl*>(loaded.manager.CreateForStream(&stream));
        EXPECT_EQ(instance ? instance->GetFilterID() : 0, c.instanceId);
        EXPECT_EQ(stream.GetPosition(), 0u);
        // The caller owns the instance and releases it here, before LoadedManager frees the module
        // it came from at the end of the pass.
        if (instance) instance->Release();
    }
}

TEST(FilterManager, CreateByIdSkipsRefusalsAndUnknownIds) {
    FilterFolder folder({"alpha.ift", "refusing.ift"});
    LoadedManager loaded(folder);
    CFilterMgr& m = loaded.manager;
    // Two entries carry this ID and FindID answers the first. CreateByID must therefore not stop
    // at that index, or it would return null here.
    EXPECT_EQ(m.FindID(kAlpha), 0); // the refusing module (priority 50) comes first
    auto* instance = static_cast<CFilterImpl*>(m.CreateByID(kAlpha));
    ASSERT_NE(instance, nullptr);
    instance->Release();
    EXPECT_EQ(m.FindID(MakeFilterId('N', 'O', 'N', 'E')), -1);
    EXPECT_EQ(m.CreateByID(MakeFilterId('N', 'O', 'N', 'E')), nullptr);
}

TEST(FilterManager, UnloadFilterMovesTheLaterEntriesDown) {
    FilterFolder folder({"alpha.ift", "beta.ift", "early.ift"});
    LoadedManager loaded(folder);
    // The list before this call is early, beta, alpha, so index 1 is beta and alpha moves from
    // index 2 to index 1.
    loaded.manager.UnloadFilter(1);
    EXPECT_EQ(Ids(loaded.manager), (std::vector<uint32_t>{kEarly, kAlpha}));
}

TEST(FilterManager, ImageManagerAsksInstancesWhatTheyRead) {
    FilterFolder folder({"alpha.ift", "anim.ift"});
    CImageFilterMgr* m = CreateImageFilterMgr();
    ASSERT_NE(m, nullptr);
    m->LoadImageFilters(folder.widePath().c_str(), 0);
    ASSERT_EQ(m->GetCount(), 2);
    int32_t anim = m->FindID(MakeFilterId('T', 'A', 'N', 'I'));
    EXPECT_EQ(m->ReadsAnimations(anim), 1);
    EXPECT_EQ(m->ReadsImages(anim), 0);
    // The two entries have indexes 0 and 1, so 1 - anim is the other one, alpha.ift.
    EXPECT_EQ(m->ReadsImages(1 - anim), 1);
    m->FreeFilters();
    // Freeing the modules and giving up the manager object are separate steps; m must not be used
    // after this one.
    m->ReleaseObject();
}

TEST(FilterManager, CopiedSoundManagersShareTheModulesUntilTheLastFreesThem) {
    FilterFolder folder({});
    // The same module under the extension the sound manager looks for.
    folder.AddAs("alpha.ift", "alpha.sft");
    // Static, so that the lambdas below can count without capturing anything. Statics keep their
    // values when a test is repeated in one process, hence the reset on the next line.
    static int started, stopped;
    started = stopped = 0;
    GetSoundFilterHooks() = {[](CSoundFilterMgr*) { ++started; }, [](CSoundFilterMgr*) { ++stopped; }};

    CSoundFilterMgr original;
    original.LoadSoundFiltersA(folder.path().c_str(), 0);
    EXPECT_EQ(started, 1);
    // Copied after the load, so the copy lists the module as well, but the start hook does not run
    // again.
    CSoundFilterMgr copy(original);
    original.FreeFilters();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(original.GetCount(), 0);
    ASSERT_EQ(copy.GetCount(), 1);
    // Finding the entry shows that the module is still loaded for the copy, although the original
    // has freed its filters.
    EXPECT_NE(quilltest::ModuleEntry<int()>(folder.File("alpha.sft"), "TestFilterNameCalls"), nullptr);
    copy.FreeFilters(); // a copy was never counted in: no second stop
    EXPECT_EQ(stopped, 1);
    // The last holder has let go, so the module is unloaded and its entry can no longer be found.
    EXPECT_EQ(quilltest::ModuleEntry<int()>(folder.File("alpha.sft"), "TestFilterNameCalls"), nullptr);
    // The hooks are shared by the whole process and would otherwise go on calling the lambdas in
    // later tests.
    GetSoundFilterHooks() = {};
}

TEST(FilterManager, ExportsTheManagerOperations) {
    // Each pair is an export number and the function expected behind it. Several numbers may lead
    // to one function, as 400, 796 and 864 do.
    quilltest::ExpectExports({{1052, "CFilterMgr::LoadFilters"}, {590, "CFilterMgr::LoadFiltersA"},
                              {455, "CFilterMgr::FreeFilters"}, {400, "ReleaseObject"}, {796, "ReleaseObject"},
                              {864, "ReleaseObject"}, {502, "CFilterMgr::GetCount"}, {382, "CFilterMgr::CreateForStream"},
                              {1043, "CFilterMgr::GetDependenciesW"}, {794, "CreateImageFilterMgr"},
                              {795, "CreateSoundFilterMgr"}, {260, "CSoundFilterMgr::CSoundFilterMgr"},
                              {1053, "CImageFilterMgr::LoadFilters"}, {592, "CSoundFilterMgr::LoadFiltersA"}});
    // Construct in place, load through the export, release through it.
    auto create = reinterpret_cast<CImageFilterMgr* (*)()>(quilltest::ExportAddress(794));
    // Called through a plain function pointer, a method takes its object as the first parameter.
    auto load = reinterpret_cast<void (*)(CImageFilterMgr*, const char16_t*, uint32_t)>(quilltest::ExportAddress(1053));
    auto count = reinterpret_cast<int32_t (*)(CFilterMgr*)>(quilltest::ExportAddress(502));
    auto freeFilters = reinterpret_cast<void (*)(CFilterMgr*)>(quilltest::ExportAddress(456));
    auto release = reinterpret_cast<void (*)(CFilterMgr*)>(quilltest::ExportAddress(400));
    FilterFolder folder({"alpha.ift"});
    CImageFilterMgr* m = create();
    load(m, folder.widePath().c_str(), 0);
    EXPECT_EQ(count(m), 1);
    freeFilters(m);
    release(m);
    // Releasing null has to return quietly; the check is that the test gets past this call.
    release(nullptr);
}

} // namespace
