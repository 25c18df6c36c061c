// The module's entry points, exported by name with C linkage: those the
// runtime binds, and the authoring tool's, which answer constants.
#include <new>

#include "modules/extensions/vaporhub/description.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/platform_access.h"
#include "modules/extensions/vaporhub/utf8.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the module is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace vaporhub;
using quillrun::ApplicationRecord;
using quillrun::ExtensionRunInfos;
using quillrun::ObjectRecord;
using quillrun::RunHeader;
using quillrun::RuntimeServices;

// --- module level ---

EXPORT intptr_t Initialize(RuntimeServices* services, intptr_t) {
    const int result = LoadDescription(services, ModulePlaces(services));
    ModuleState& m = Module();
    // Both markers must be zero for the runtime; null services count as not being in it.
    // UnloadObject relies on this value later.
    m.runtimeMode = services && services->hostMarkerA == 0 && services->hostMarkerB == 0;
    // In the runtime the client starts, also when the description failed.
    if (m.runtimeMode) {
        // Comes before the start of the client, which takes its flag and application id from the
        // settings read here.
        ReadPackedSettings(services, nullptr);
        StartSteam(m.settings.record.flag, m.settings.record.appId);
    }
    return result;
}

EXPORT intptr_t Free(RuntimeServices*) { return 0; }

// Queries that are not listed, such as 1 or 3 to 5, answer 0.
EXPORT intptr_t GetInfos(intptr_t query) {
    switch (query) {
    case 0: return 1024;
    case 2: return 512;
    case 6: return 2;
    case 7: return 251;
    case 8: return 1;
    default: return 0;
    }
}

EXPORT intptr_t LoadObject(RuntimeServices* services, void*, void* editData, intptr_t) {
    // The count is raised before it is compared, so the first object passes silently and a second
    // one, taking it from 1 to 2, brings up the box. This is only a warning: loading goes on and
    // still answers 0.
    if (++Module().loadedObjectCount > 1) ShowBox(u"You should only have 1 vaporhub object per frame", u"Vaporhub");
    if (services && services->callFunction)
        services->callFunction(reinterpret_cast<RuntimeServices*>(editData), 18, 0, 0, 0);
    return 0;
}

EXPORT intptr_t UnloadObject(RuntimeServices*, void*, intptr_t) {
    if (Module().runtimeMode) --Module().loadedObjectCount;
    return 0;
}

EXPORT void* UpdateEditStructure(RuntimeServices*, void*) { return nullptr; }

EXPORT intptr_t UpdateFileNames(RuntimeServices*, intptr_t, void*, void*) { return 0; }

EXPORT intptr_t GetRunObjectInfos(RuntimeServices*, ExtensionRunInfos* infos) {
    ExtensionKit* kit = Kit();
    // There is no kit until Initialize has loaded a description, so after a failed load the answer
    // is 0 and the infos are left untouched.
    if (!kit || !infos) return 0;
    kit->FillRunInfos(infos);
    return 1;
}

EXPORT intptr_t StartApp(RuntimeServices*, ApplicationRecord*) { return 0; }
EXPORT intptr_t EndApp(RuntimeServices*, ApplicationRecord*) { return 0; }
EXPORT intptr_t StartFrame(RuntimeServices*, ApplicationRecord*, intptr_t) { return 0; }
EXPORT intptr_t EndFrame(RuntimeServices*, ApplicationRecord*, intptr_t) { return 0; }

// --- per object ---

EXPORT intptr_t GetRunObjectDataSize(RunHeader*, void*) { return kRunObjectDataSize; }

// 1 (not made) when the record has no room for the object's own part.
EXPORT intptr_t CreateRunObject(ObjectRecord* record, void*, void*) {
    SteamRunData* data = RunDataOf(record);
    if (!data) return 1;
    // Cleared before the Extension is made, because its constructor is handed the record this data
    // was obtained from.
    for (uint8_t& byte : data->zeroed) byte = 0;
    // The nothrow form turns a failed allocation into a null pointer and the answer 1, instead of
    // an exception leaving a C entry point. The stored null also tells DestroyRunObject that there
    // is nothing to delete.
    data->extension = new (std::nothrow) Extension(record);
    return data->extension ? 0 : 1;
}

EXPORT intptr_t DestroyRunObject(ObjectRecord* record, intptr_t) {
    if (SteamRunData* data = RunDataOf(record); data && data->extension) {
        delete data->extension;
        // Cleared so that a repeated call finds nothing to delete. The record's data itself is not
        // freed here, only the Extension it points to.
        data->extension = nullptr;
    }
    return 0;
}

EXPORT intptr_t HandleRunObject(ObjectRecord* record) {
    // A record without an Extension, for example after a failed creation, answers 0.
    Extension* extension = ExtensionOf(record);
    return extension ? extension->Handle() : 0;
}

EXPORT intptr_t DisplayRunObject(ObjectRecord*) { return 0; }
EXPORT intptr_t PauseRunObject(ObjectRecord*) { return 0; }
EXPORT intptr_t ContinueRunObject(ObjectRecord*) { return 0; }
EXPORT void* GetDebugTree(ObjectRecord*) { return nullptr; }
EXPORT intptr_t GetDebugItem(void*, ObjectRecord*, intptr_t) { return 0; }
EXPORT intptr_t EditDebugItem(ObjectRecord*, intptr_t) { return 0; }

// --- the authoring tool's ---

// The files the module needs beside it: its description file when it was
// read from one (the module's name with the extension "json"), then the
// description's dependencies; built once, ended by a null.
EXPORT const char16_t* const* GetDependencies() {
    ModuleState& m = Module();
    // The closing null makes the finished list non-empty even without dependencies, so emptiness
    // means "not built yet". What the first call finds is kept, so the description has to be
    // loaded before it; otherwise the list stays without the description's file and dependencies.
    if (m.dependencies.empty()) {
        if (m.descriptionFromFile) {
            // Only the module's path is used here, so the places can be asked for without runtime
            // services.
            std::string name = ModulePlaces(nullptr).modulePath;
            name = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
            const size_t dot = name.find_last_of('.');
            // For a module at "/a/hub.qlx" the name is "hub.qlx", the part up to the dot is "hub."
            // and the entry becomes "hub.json". A name without a dot gets one added.
            m.dependencyNames.push_back(WidenUtf8((dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + "json"));
        }
        if (m.kit)
            for (const std::string& dependency : m.kit->Dependencies()) m.dependencyNames.push_back(WidenUtf8(dependency));
        // The pointers are taken in a second pass, once all names are in place: adding a name can
        // move the strings and leave earlier pointers dangling. For the same reason the names must
        // not change after this, as the caller receives pointers into them.
        for (const std::u16string& name : m.dependencyNames) m.dependencies.push_back(name.c_str());
        m.dependencies.push_back(nullptr);
    }
    // The array stays owned by the module state; the caller only reads it, up to the null.
    return m.dependencies.data();
}

// Defines an exported function that takes no parameters, touches no state and gives a fixed
// answer.
#define STUB(name, answer) \
    EXPORT intptr_t name() { return answer; }
// The same for entry points that return nothing.
#define EMPTY(name) \
    EXPORT void name() {}
// Creating an object and the three lookups of a code from a menu answer -1; the other stubs answer
// 1 or 0.
STUB(CreateObject, -1)
STUB(GetActionCodeFromMenu, -1)
STUB(GetConditionCodeFromMenu, -1)
STUB(GetExpressionCodeFromMenu, -1)
STUB(GetProperties, 1)
STUB(GetTextFont, 1)
STUB(IsPropEnabled, 1)
STUB(SetTextFont, 1)
STUB(EditObject, 0)
STUB(EditProp, 0)
STUB(GetFilters, 0)
STUB(GetPropCheck, 0)
STUB(GetPropCreateParam, 0)
STUB(GetPropValue, 0)
STUB(GetTextAlignment, 0)
STUB(GetTextCaps, 0)
STUB(GetTextClr, 0)
STUB(MakeIconEx, 0)
STUB(UsesFile, 0)
STUB(IsTransparent, 0)
STUB(GetActionInfos, 0)
STUB(GetConditionInfos, 0)
STUB(GetExpressionInfos, 0)
STUB(GetActionMenu, 0)
STUB(GetConditionMenu, 0)
STUB(GetExpressionMenu, 0)
STUB(GetHelpFileName, 0)
EMPTY(CreateFromFile)
EMPTY(DuplicateObject)
EMPTY(EditParameter)
EMPTY(EditorDisplay)
EMPTY(GetObjectRect)
EMPTY(GetParameterString)
EMPTY(InitParameter)
EMPTY(PrepareToWriteObject)
EMPTY(PutObject)
EMPTY(ReleasePropCreateParam)
EMPTY(ReleaseProperties)
EMPTY(RemoveObject)
EMPTY(SetPropCheck)
EMPTY(SetPropValue)
EMPTY(SetTextAlignment)
EMPTY(SetTextClr)
EMPTY(GetActionString)
EMPTY(GetActionTitle)
EMPTY(GetConditionString)
EMPTY(GetConditionTitle)
EMPTY(GetExpressionString)
EMPTY(GetExpressionTitle)
EMPTY(GetExpressionParam)
EMPTY(GetObjInfos)
EMPTY(PrepareFlexBuild)
#undef STUB
#undef EMPTY
