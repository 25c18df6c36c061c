#include <vector>

#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

extern "C" {
intptr_t Initialize(quillrun::RuntimeServices* services, intptr_t reserved);
intptr_t Free(quillrun::RuntimeServices* services);
intptr_t LoadObject(quillrun::RuntimeServices* services, void* definition, void* editData, intptr_t word);
intptr_t UnloadObject(quillrun::RuntimeServices* services, void* editData, intptr_t word);
intptr_t GetRunObjectDataSize(quillrun::RunHeader* runHeader, void* editData);
intptr_t HandleRunObject(quillrun::ObjectRecord* record);
void* UpdateEditStructure(quillrun::RuntimeServices* services, void* editData);
intptr_t CreateObject();
intptr_t GetProperties();
intptr_t GetHelpFileName();
}

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

using EntryPointsTest = VaporhubTest;

// In the runtime (both markers 0) the module counts its definitions up and
// down; a second definition loaded, and each further one while more than one
// is, shows the warning. Each load asks the runtime's code 18 with the edit
// data.
TEST_F(EntryPointsTest, LoadObjectWarnsFromTheSecondDefinition) {
    ASSERT_EQ(Initialize(&host.services, 0), 0); // the description from the resource
    EXPECT_TRUE(Module().runtimeMode);
    // Initialize asked for the settings property (code 7) first.
    ASSERT_EQ(host.runtimeCalls.size(), 1u);
    EXPECT_EQ(host.runtimeCalls[0].first, 7);
    host.runtimeCalls.clear();
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    uint8_t edit[3][16] = {};
    const struct {
        bool load;
        int boxes;
    } steps[] = {{true, 0}, {true, 1}, {true, 2}, {false, 2}, {false, 2}, {true, 3}, {true, 4}};
    int index = 0;
    for (const auto& step : steps) {
        if (step.load) EXPECT_EQ(LoadObject(&host.services, nullptr, edit[index++ % 3], 0), 0);
        else UnloadObject(&host.services, nullptr, 0);
        EXPECT_EQ(static_cast<int>(plat::MessageBoxLog().size()), step.boxes);
    }
    for (const auto& box : plat::MessageBoxLog()) {
        EXPECT_EQ(box.text, u"You should only have 1 vaporhub object per frame");
        EXPECT_EQ(box.caption, u"Vaporhub");
        EXPECT_EQ(box.owner, nullptr);
    }
    ASSERT_EQ(host.runtimeCalls.size(), 5u);
    EXPECT_EQ(host.runtimeCalls[0], (std::pair<int32_t, intptr_t>{18, reinterpret_cast<intptr_t>(edit[0])}));
    EXPECT_EQ(host.runtimeCalls[1].second, reinterpret_cast<intptr_t>(edit[1]));
    EXPECT_EQ(Free(&host.services), 0);
}

// Another host (a marker set) never counts down.
TEST_F(EntryPointsTest, OtherHostsKeepTheCount) {
    host.services.hostMarkerB = 1;
    ASSERT_EQ(Initialize(&host.services, 0), 0);
    EXPECT_FALSE(Module().runtimeMode);
    LoadObject(&host.services, nullptr, nullptr, 0);
    UnloadObject(&host.services, nullptr, 0);
    LoadObject(&host.services, nullptr, nullptr, 0);
    EXPECT_EQ(Module().loadedObjectCount, 2);
    EXPECT_EQ(plat::MessageBoxLog().size(), 1u);
}

// The record holds the runtime's blocks, 16 zeroed bytes and the Extension.
TEST_F(EntryPointsTest, ObjectRecordAndItsExtension) {
    EXPECT_EQ(GetRunObjectDataSize(host.runHeader, nullptr), kRunObjectDataSize);
    quillrun::ObjectRecord* object = host.AddObject(0, static_cast<uint32_t>(kRunObjectDataSize));
    ASSERT_NE(object, nullptr);
    SteamRunData* data = RunDataOf(object);
    ASSERT_NE(data, nullptr);
    std::fill(std::begin(data->zeroed), std::end(data->zeroed), uint8_t{0xEE});
    ASSERT_EQ(CreateRunObject(object, nullptr, nullptr), 0);
    for (uint8_t byte : data->zeroed) EXPECT_EQ(byte, 0);
    Extension* extension = data->extension;
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->bridge.record, object);
    EXPECT_EQ(extension->bridge.selection.owner, extension);
    EXPECT_EQ(extension->bridge.selection.runHeader, host.runHeader);
    EXPECT_EQ(HandleRunObject(object), 0);
    EXPECT_EQ(DestroyRunObject(object, 1), 0);
    EXPECT_EQ(data->extension, nullptr);
    EXPECT_EQ(DestroyRunObject(object, 0), 0);
    // Records whose own part would not fit are refused.
    quillrun::ObjectRecord* small = host.AddObject(0, static_cast<uint32_t>(sizeof(quillrun::ObjectRecord) + 8));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(CreateRunObject(small, nullptr, nullptr), 1);
    EXPECT_EQ(DestroyRunObject(small, 0), 0);
    EXPECT_EQ(UpdateEditStructure(&host.services, nullptr), nullptr);
    EXPECT_EQ(CreateObject(), -1);
    EXPECT_EQ(GetProperties(), 1);
    EXPECT_EQ(GetHelpFileName(), 0);
}

} // namespace
