// A stand-in extension module for the tests of the extension host: one source
// built in variants (the build's definitions choose which entry points exist
// and how they answer).
//
// Every call is logged, one line each, to the file that QUILL_EXTENSION_LOG
// names (nothing is logged without it): the module's own file name, the entry
// point and its arguments. The log is opened for each line, so it outlives the
// module. Answers that the tests choose are set through StandInSetAnswer once
// the module is loaded.
//
//   EXT_REFUSE_INITIALIZE  Initialize answers 1 (a refusal)
//   EXT_BARE               exports GetRunObjectInfos and nothing else
//   EXT_NO_RUN_INFOS       no GetRunObjectInfos
//   EXT_RUN_INFOS_ANSWER   what GetRunObjectInfos answers (default 1)
//   EXT_BOX                the player's box object: each object is a box
//                          filled with one colour, drawn through the surface
//                          GetRunObjectSurface answers. Its edit data holds
//                          {u32 size, u32 0, u32 version, u32 width, u32 height,
//                          u32 colour 0x00BBGGRR}.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "modules/stand_in_log.h"
#include "quillrun/app/base/module_api.h"
#ifdef EXT_BOX
#include <dlfcn.h>

#include "quillcore/core/exports.h"
#include "quillcore/core/surfaces/surface.h"
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef EXT_RUN_INFOS_ANSWER
#define EXT_RUN_INFOS_ANSWER 1
#endif

using namespace quillrun;

namespace {

struct Answers {
    intptr_t priority = 0;
    intptr_t dataSize = 64;
    intptr_t create = 0;
    intptr_t editBlock = 0;   // size of the edit-data block UpdateEditStructure makes; 0: none
    intptr_t windowProc = 0;
};
Answers answers;

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    standin::LogLine("QUILL_EXTENSION_LOG", format, args);
    va_end(args);
}

#ifndef EXT_NO_RUN_INFOS
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

intptr_t Condition0(ObjectRecord*, intptr_t p1, intptr_t p2) {
    Log("Condition 0 %ld %ld", static_cast<long>(p1), static_cast<long>(p2));
    return p1 == p2;
}
intptr_t Condition1(ObjectRecord*, intptr_t, intptr_t) { return 1; }
intptr_t Action0(ObjectRecord*, intptr_t p1, intptr_t p2) {
    Log("Action 0 %ld %ld", static_cast<long>(p1), static_cast<long>(p2));
    return 0;
}
intptr_t Expression0(ObjectRecord*, intptr_t p1) { return p1 + 1; }

ExtConditionFn conditions[] = {Condition0, Condition1};
ExtActionFn actions[] = {Action0};
ExtExpressionFn expressions[] = {Expression0};

#ifdef EXT_BOX
constexpr uint32_t kIdentifier = 'B' | ('O' << 8) | ('X' << 16) | (static_cast<uint32_t>(' ') << 24);
#else
constexpr uint32_t kIdentifier = 'T' | ('E' << 8) | ('S' << 16) | (static_cast<uint32_t>('T') << 24);
#endif
#endif

#ifdef EXT_BOX
// The library's operations the box uses, by ordinal. The library is already
// in the process: linked into the program, or loaded by the player beside
// this module.
template <class Signature> Signature* LibraryOperation(int ordinal) {
    using ExportList = const QuillExport* (*)(int*);
    void* entry = dlsym(RTLD_DEFAULT, "quillcore_exports");
    if (!entry) {
        if (void* library = dlopen("quillcore.so", RTLD_NOW | RTLD_NOLOAD)) {
            entry = dlsym(library, "quillcore_exports");
            dlclose(library);
        }
    }
    if (!entry) return nullptr;
    int count = 0;
    const QuillExport* list = reinterpret_cast<ExportList>(entry)(&count);
    for (int i = 0; list && i < count; ++i)
        if (list[i].ordinal == ordinal) return reinterpret_cast<Signature*>(list[i].address);
    return nullptr;
}

struct SurfaceOperations {
    void (*construct)(cSurfaceHandle*) = LibraryOperation<void(cSurfaceHandle*)>(264);
    void (*destruct)(cSurfaceHandle*) = LibraryOperation<void(cSurfaceHandle*)>(286);
    cSurfaceImplementation* (*create)(cSurfaceHandle*, int32_t, int32_t, const cSurfaceHandle*) =
        LibraryOperation<cSurfaceImplementation*(cSurfaceHandle*, int32_t, int32_t, const cSurfaceHandle*)>(372);
    int32_t (*fill)(cSurfaceHandle*, uint32_t) = LibraryOperation<int32_t(cSurfaceHandle*, uint32_t)>(445);
    bool complete() const { return construct && destruct && create && fill; }
};
const SurfaceOperations& Surfaces() {
    static const SurfaceOperations operations;
    return operations;
}

// The box's own data, behind the runtime's blocks of its object.
struct BoxData {
    alignas(cSurfaceHandle) unsigned char handle[sizeof(cSurfaceHandle)];
    uint8_t made;
};
// Room for the runtime's blocks whatever the definition's flags, then the box.
constexpr intptr_t kBoxRecordSize = static_cast<intptr_t>(sizeof(ObjectRecord) + sizeof(MovementBlock) +
                                                          sizeof(AnimationBlock) + sizeof(SpriteBlock) +
                                                          sizeof(AlterableValuesBlock) + 64 + sizeof(BoxData));
constexpr uint32_t kBoxEditSize = 24;

BoxData* BoxOf(ObjectRecord* object) {
    const ObjectHeader& h = object->header;
    if (h.typeDataOffset + sizeof(BoxData) > h.recordSize) return nullptr;
    return reinterpret_cast<BoxData*>(reinterpret_cast<char*>(object) + h.typeDataOffset);
}
cSurfaceHandle* HandleOf(BoxData* box) { return reinterpret_cast<cSurfaceHandle*>(box->handle); }

uint32_t EditWord(const void* edit, uint32_t at) {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const unsigned char*>(edit) + at, sizeof value);
    return value;
}
#endif

} // namespace

EXPORT void StandInSetAnswer(const char* what, intptr_t value) {
    const std::string key = what ? what : "";
    if (key == "priority") answers.priority = value;
    else if (key == "dataSize") answers.dataSize = value;
    else if (key == "create") answers.create = value;
    else if (key == "editBlock") answers.editBlock = value;
    else if (key == "windowProc") answers.windowProc = value;
}

#ifndef EXT_NO_RUN_INFOS
EXPORT intptr_t GetRunObjectInfos(RuntimeServices* services, ExtensionRunInfos* infos) {
    Log("GetRunObjectInfos text=%s", services && services->moduleText ? Narrow(services->moduleText).c_str() : "-");
    infos->conditions = conditions;
    infos->actions = actions;
    infos->expressions = expressions;
    infos->conditionCount = 2;
    infos->actionCount = 1;
    infos->expressionCount = 1;
    infos->editDataSize = 8;
    infos->options = kExtensionOptionWindowMessages;
    infos->windowProcPriority = static_cast<uint8_t>(answers.priority);
    infos->identifier = kIdentifier;
    infos->editDataVersion = 1;
    return EXT_RUN_INFOS_ANSWER;
}
#endif

#ifndef EXT_BARE

EXPORT intptr_t Initialize(RuntimeServices*, intptr_t reserved) {
    Log("Initialize %ld", static_cast<long>(reserved));
#ifdef EXT_REFUSE_INITIALIZE
    return 1;
#else
    return 0;
#endif
}

EXPORT intptr_t Free(RuntimeServices*) {
    Log("Free");
    return 0;
}

EXPORT intptr_t GetInfos(intptr_t query) {
    Log("GetInfos %ld", static_cast<long>(query));
    return query == kExtensionInfoUtf16 ? 1 : 0;
}

EXPORT intptr_t LoadObject(RuntimeServices*, void*, void*, intptr_t one) {
    Log("LoadObject %ld", static_cast<long>(one));
    return 0;
}

EXPORT intptr_t UnloadObject(RuntimeServices*, void*, intptr_t one) {
    Log("UnloadObject %ld", static_cast<long>(one));
    return 0;
}

EXPORT intptr_t UpdateFileNames(RuntimeServices*, intptr_t, void*, void*) {
    Log("UpdateFileNames");
    return 0;
}

EXPORT intptr_t WindowProc(RunHeader*, plat::WindowTag*, uint32_t message, uintptr_t, intptr_t) {
    Log("WindowProc %u", message);
    return answers.windowProc;
}

EXPORT intptr_t EnumElts(RuntimeServices*, void*, void*, intptr_t, void*, void*) {
    Log("EnumElts");
    return 0;
}

EXPORT intptr_t StartApp(RuntimeServices* services, ApplicationRecord* app) {
    Log("StartApp %s", services && services->currentApplication == app ? "current" : "other");
    return 0;
}

EXPORT intptr_t EndApp(RuntimeServices* services, ApplicationRecord* app) {
    Log("EndApp %s", services && services->currentApplication == app ? "current" : "other");
    return 0;
}

EXPORT intptr_t StartFrame(RuntimeServices*, ApplicationRecord*, intptr_t frameIndex) {
    Log("StartFrame %ld", static_cast<long>(frameIndex));
    return 0;
}

EXPORT intptr_t EndFrame(RuntimeServices*, ApplicationRecord*, intptr_t frameIndex) {
    Log("EndFrame %ld", static_cast<long>(frameIndex));
    return 0;
}

EXPORT void* UpdateEditStructure(RuntimeServices*, void*) {
    Log("UpdateEditStructure");
    if (answers.editBlock < 4) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(answers.editBlock)));
    if (!block) return nullptr;
    std::memset(block, 0xAB, static_cast<size_t>(answers.editBlock));
    const uint32_t size = static_cast<uint32_t>(answers.editBlock);
    std::memcpy(block, &size, sizeof size);
    return block;
}

// Per-object entry points.
#ifdef EXT_BOX
EXPORT intptr_t GetRunObjectDataSize(RunHeader*, void*) {
    Log("GetRunObjectDataSize");
    return kBoxRecordSize;
}

// The box takes its size and colour from the edit data and fills its surface
// once; 1 (a failure) without edit data, room or surface.
EXPORT intptr_t CreateRunObject(ObjectRecord* object, void* edit, void*) {
    BoxData* box = BoxOf(object);
    ObjectHeader& h = object->header;
    const auto refuse = [](const char* why) {
        Log("CreateRunObject refused: %s", why);
        return intptr_t{1};
    };
    if (!box) return refuse("no room");
    if (!edit || EditWord(edit, 0) < kBoxEditSize) return refuse("no edit data");
    if (!Surfaces().complete()) return refuse("no library");
    if (!h.runHeader || !h.runHeader->application || !h.runHeader->application->surfacePrototype)
        return refuse("no surface prototype");
    const auto width = static_cast<int32_t>(EditWord(edit, 12));
    const auto height = static_cast<int32_t>(EditWord(edit, 16));
    if (width < 1 || height < 1 || width > 0x7FFF || height > 0x7FFF) return refuse("size");
    cSurfaceHandle* surface = HandleOf(box);
    Surfaces().construct(surface);
    box->made = 1;
    if (!Surfaces().create(surface, width, height, h.runHeader->application->surfacePrototype))
        return refuse("no surface");
    Surfaces().fill(surface, EditWord(edit, 20));
    h.width = width;
    h.height = height;
    h.hotSpotX = h.hotSpotY = 0;
    Log("CreateRunObject %dx%d", width, height);
    return 0;
}

EXPORT intptr_t DestroyRunObject(ObjectRecord* object, intptr_t fast) {
    Log("DestroyRunObject %ld", static_cast<long>(fast));
    if (BoxData* box = BoxOf(object); box && box->made) {
        Surfaces().destruct(HandleOf(box));
        box->made = 0;
    }
    return 0;
}

EXPORT void* GetRunObjectSurface(ObjectRecord* object) {
    BoxData* box = BoxOf(object);
    return box && box->made ? HandleOf(box) : nullptr;
}
#else
EXPORT intptr_t GetRunObjectDataSize(RunHeader*, void*) {
    Log("GetRunObjectDataSize");
    return answers.dataSize;
}

EXPORT intptr_t CreateRunObject(ObjectRecord*, void*, void*) {
    Log("CreateRunObject");
    return answers.create;
}

EXPORT intptr_t DestroyRunObject(ObjectRecord*, intptr_t fast) {
    Log("DestroyRunObject %ld", static_cast<long>(fast));
    return 0;
}

EXPORT void* GetRunObjectSurface(ObjectRecord*) { return nullptr; }
#endif
EXPORT void* GetDebugTree(ObjectRecord*) { return nullptr; }
EXPORT intptr_t GetDebugItem(void*, ObjectRecord*, intptr_t) { return 0; }
EXPORT intptr_t EditDebugItem(ObjectRecord*, intptr_t) { return 0; }
EXPORT intptr_t ChangeRunData(ObjectRecord*, void*) { return 0; }
EXPORT intptr_t GetRunObjectFont(ObjectRecord*, void*) { return 0; }
EXPORT intptr_t SetRunObjectFont(ObjectRecord*, void*, void*) { return 0; }
EXPORT intptr_t SetRunObjectTextColor(ObjectRecord*, intptr_t) { return 0; }
EXPORT plat::WindowTag* GetRunObjectWindow(ObjectRecord*) { return nullptr; }
EXPORT void* GetRunObjectCollisionMask(ObjectRecord*, intptr_t) { return nullptr; }
EXPORT intptr_t SaveRunObject(ObjectRecord*, intptr_t) { return 1; }
EXPORT intptr_t LoadRunObject(ObjectRecord*, intptr_t) { return 1; }

#define OBJECT_ENTRY(name)                    \
    EXPORT intptr_t name(ObjectRecord*) {     \
        Log(#name);                           \
        return 0;                             \
    }
OBJECT_ENTRY(HandleRunObject)
OBJECT_ENTRY(DisplayRunObject)
OBJECT_ENTRY(ReInitRunObject)
OBJECT_ENTRY(PauseRunObject)
OBJECT_ENTRY(ContinueRunObject)
OBJECT_ENTRY(PrepareToSaveRunObject)
OBJECT_ENTRY(RestartRunObject)
OBJECT_ENTRY(SaveBackground)
OBJECT_ENTRY(RestoreBackground)
OBJECT_ENTRY(KillBackground)
OBJECT_ENTRY(GetZoneInfo)
OBJECT_ENTRY(GetRunObjectTextColor)
OBJECT_ENTRY(GetRunObjectMemoryUsage)

#endif // EXT_BARE
