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
//   EXT_SLEEP_INITIALIZE   Initialize starts a process that sleeps that many
//                          seconds, logs both process numbers ("Initialize
//                          sleeps module=N helper=N"), and sleeps as long
//   EXT_BARE               exports GetRunObjectInfos and nothing else
//   EXT_NO_RUN_INFOS       no GetRunObjectInfos
//   EXT_RUN_INFOS_ANSWER   what GetRunObjectInfos answers (default 1)
//   EXT_NARROW             the module exchanges 8-bit strings (GetInfos(8)
//                          answers 0)
//   EXT_BOX                the player's box object: each object is a box
//                          filled with one colour, drawn through the surface
//                          GetRunObjectSurface answers. Its edit data holds
//                          {u32 size, u32 0, u32 version, u32 width, u32 height,
//                          u32 colour 0x00BBGGRR}. Its condition -81 "reached
//                          an edge" is raised (service word 216) when the box
//                          comes to touch the frame's left or right edge;
//                          action 80 "set colour" (one parameter, 0x00BBGGRR)
//                          refills it; expression 80 "colour" answers it.
//                          A saved position holds its colour (SaveRunObject,
//                          LoadRunObject).
//
// The routines of the other variants log "<kind> <own number> object=<object
// number>" and what they read, and answer what the tests script:
//   conditions -81, -82  log their words and trigger flag; answer "condition"
//                        plus "conditionStep" times the object's number
//   condition -83        reads "reads" parameters through service word 232
//                        (kind "readKind") and logs them; answers "condition"
//   actions 80, 81       log their words
//   action 82 / 83       raise / queue own condition "raiseN" with parameter
//                        "raiseParameter" (service words 216 / 217)
//   action 84            reads "reads" parameters through word 232
//   action 85            evaluates "reads" parameters through word 243
//   action 86            makes the routine-tables record (word 239), logs its
//                        four addresses and frees it
//   expression 80        reads "reads" parameters through words 219 and 220
//                        (kind "readKind"), logs them and answers
//                        "expression" of kind "resultKind" (0 integer,
//                        1 string, 2 float bits)
// Words are logged as numbers, or as strings where bit k of "strings" says
// word k (from 0) is one: its characters, \xNN for one outside ASCII.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "modules/position_block.h"
#include "modules/stand_in_log.h"
#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/base/runtime_services.h"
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
    // The routines' script.
    intptr_t condition = 0;
    intptr_t conditionStep = 0;   // added once per object number to "condition"
    intptr_t expression = 0;
    intptr_t resultKind = 0;
    intptr_t readKind = -1;
    intptr_t reads = 0;
    intptr_t raiseN = 0;
    intptr_t raiseParameter = 0;
    intptr_t strings = 0;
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

#ifndef EXT_BOX
#ifdef EXT_NARROW
using ModuleChar = unsigned char;
#else
using ModuleChar = char16_t;
#endif

// A number as text (std::to_string would give the module a unique symbol,
// which keeps it from ever being unloaded).
std::string Number(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

// A word as the log shows it: the k-th word of a routine (from 0).
std::string Word(intptr_t word, int k) {
    if (!(answers.strings & (intptr_t{1} << k))) return Number(static_cast<long>(word));
    if (!word) return "null";
    std::string out = "'";
    for (const ModuleChar* c = reinterpret_cast<const ModuleChar*>(word); *c; ++c) {
        char escaped[16];
        if (*c >= 0x20 && *c < 0x7F) {
            out += static_cast<char>(*c);
        } else {
            std::snprintf(escaped, sizeof escaped, "\\x%X", static_cast<unsigned>(*c));
            out += escaped;
        }
    }
    return out + "'";
}

const RunHeaderServiceTable* ServiceTable(ObjectRecord* object) {
    return object && object->header.runHeader ? &object->header.runHeader->serviceTable : nullptr;
}

std::string Head(const char* kind, ObjectRecord* object) {
    return std::string(kind) + " " + Number(object->header.routineNumber) + " object=" +
           Number(object->header.number);
}

// The words of "reads" parameters read through service word 232.
std::string ReadRoutineParameters(ObjectRecord* object) {
    std::string out;
    const RunHeaderServiceTable* t = ServiceTable(object);
    for (int k = 0; t && t->GetNextRoutineParameter && k < answers.reads; ++k) {
        out += ' ';
        out += Word(t->GetNextRoutineParameter(object, answers.readKind, 0), k);
    }
    return out;
}

intptr_t LoggedCondition(ObjectRecord* object, intptr_t p1, intptr_t p2) {
    Log("%s p1=%s p2=%s trigger=%d", Head("Condition", object).c_str(), Word(p1, 0).c_str(), Word(p2, 1).c_str(),
        (object->header.flags2 & kObject2TriggerForm) ? 1 : 0);
    return answers.condition + answers.conditionStep * object->header.number;
}
intptr_t ReadingCondition(ObjectRecord* object, intptr_t, intptr_t) {
    Log("%s read%s", Head("Condition", object).c_str(), ReadRoutineParameters(object).c_str());
    return answers.condition;
}
intptr_t LoggedAction(ObjectRecord* object, intptr_t p1, intptr_t p2) {
    Log("%s p1=%s p2=%s", Head("Action", object).c_str(), Word(p1, 0).c_str(), Word(p2, 1).c_str());
    return 0;
}
intptr_t RaisingAction(ObjectRecord* object, intptr_t, intptr_t) {
    Log("%s raise %ld", Head("Action", object).c_str(), static_cast<long>(answers.raiseN));
    if (const RunHeaderServiceTable* t = ServiceTable(object); t && t->RaiseModuleCondition)
        t->RaiseModuleCondition(object, answers.raiseN, answers.raiseParameter);
    return 0;
}
intptr_t QueueingAction(ObjectRecord* object, intptr_t, intptr_t) {
    Log("%s queue %ld", Head("Action", object).c_str(), static_cast<long>(answers.raiseN));
    if (const RunHeaderServiceTable* t = ServiceTable(object); t && t->QueueModuleCondition)
        t->QueueModuleCondition(object, answers.raiseN, answers.raiseParameter);
    return 0;
}
intptr_t ReadingAction(ObjectRecord* object, intptr_t, intptr_t) {
    Log("%s read%s", Head("Action", object).c_str(), ReadRoutineParameters(object).c_str());
    return 0;
}
intptr_t EvaluatingAction(ObjectRecord* object, intptr_t, intptr_t) {
    std::string out;
    const RunHeaderServiceTable* t = ServiceTable(object);
    for (int k = 0; t && t->EvaluateNextParameter && k < answers.reads; ++k) {
        out += ' ';
        out += Number(static_cast<long>(t->EvaluateNextParameter(object)));
    }
    Log("%s evaluate%s", Head("Action", object).c_str(), out.c_str());
    return 0;
}
intptr_t TablesAction(ObjectRecord* object, intptr_t, intptr_t) {
    const RunHeaderServiceTable* t = ServiceTable(object);
    auto* record = t && t->CreateRoutineTablesObject
                       ? reinterpret_cast<RoutineTablesRecord*>(t->CreateRoutineTablesObject(0, 0, 0))
                       : nullptr;
    if (!record) {
        Log("%s tables none", Head("Action", object).c_str());
        return 0;
    }
    Log("%s tables %p %p %p %p", Head("Action", object).c_str(), static_cast<const void*>(record->triggerConditions),
        static_cast<const void*>(record->polledConditions), static_cast<const void*>(record->actions),
        static_cast<const void*>(record->expressions));
    std::free(record);
    return 0;
}
intptr_t LoggedExpression(ObjectRecord* object, intptr_t) {
    std::string out;
    const RunHeaderServiceTable* t = ServiceTable(object);
    for (int k = 0; t && k < answers.reads; ++k) {
        const auto fetch = k == 0 ? t->GetFirstExpressionParameter : t->GetNextExpressionParameter;
        if (fetch) {
            out += ' ';
            out += Word(fetch(object, answers.readKind, 0), k);
        }
    }
    Log("%s read%s", Head("Expression", object).c_str(), out.c_str());
    if (answers.resultKind == 1) object->header.flags2 |= kObject2StringResult;
    if (answers.resultKind == 2) object->header.flags2 |= kObject2FloatResult;
    return answers.expression;
}

ExtConditionFn conditions[] = {LoggedCondition, LoggedCondition, ReadingCondition};
ExtActionFn actions[] = {LoggedAction, LoggedAction, RaisingAction, QueueingAction,
                         ReadingAction, EvaluatingAction, TablesAction};
ExtExpressionFn expressions[] = {LoggedExpression};
#endif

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
    uint8_t touching;             // touched the frame's left or right edge at the last handle call
    uint32_t colour;              // 0x00BBGGRR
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

// Condition -81 "reached an edge": true when raised (the handle routine
// raises it), false when polled.
intptr_t BoxReachedEdge(ObjectRecord* object, intptr_t, intptr_t) {
    return (object->header.flags2 & kObject2TriggerForm) ? 1 : 0;
}
// Action 80 "set colour": the box refilled with the colour (0x00BBGGRR).
intptr_t BoxSetColour(ObjectRecord* object, intptr_t colour, intptr_t) {
    BoxData* box = BoxOf(object);
    if (!box || !box->made) return 0;
    box->colour = static_cast<uint32_t>(colour) & 0xFFFFFF;
    Surfaces().fill(HandleOf(box), box->colour);
    Log("SetColour %06X", box->colour);
    return 0;
}
// Expression 80 "colour".
intptr_t BoxColour(ObjectRecord* object, intptr_t) {
    BoxData* box = BoxOf(object);
    return box ? static_cast<intptr_t>(box->colour) : 0;
}

ExtConditionFn conditions[] = {BoxReachedEdge};
ExtActionFn actions[] = {BoxSetColour};
ExtExpressionFn expressions[] = {BoxColour};
#endif

} // namespace

EXPORT void StandInSetAnswer(const char* what, intptr_t value) {
    const std::string key = what ? what : "";
    if (key == "priority") answers.priority = value;
    else if (key == "dataSize") answers.dataSize = value;
    else if (key == "create") answers.create = value;
    else if (key == "editBlock") answers.editBlock = value;
    else if (key == "windowProc") answers.windowProc = value;
    else if (key == "condition") answers.condition = value;
    else if (key == "conditionStep") answers.conditionStep = value;
    else if (key == "expression") answers.expression = value;
    else if (key == "resultKind") answers.resultKind = value;
    else if (key == "readKind") answers.readKind = value;
    else if (key == "reads") answers.reads = value;
    else if (key == "raiseN") answers.raiseN = value;
    else if (key == "raiseParameter") answers.raiseParameter = value;
    else if (key == "strings") answers.strings = value;
}

#ifndef EXT_NO_RUN_INFOS
EXPORT intptr_t GetRunObjectInfos(RuntimeServices* services, ExtensionRunInfos* infos) {
    Log("GetRunObjectInfos text=%s", services && services->moduleText ? Narrow(services->moduleText).c_str() : "-");
    infos->conditions = conditions;
    infos->actions = actions;
    infos->expressions = expressions;
    infos->conditionCount = static_cast<uint16_t>(sizeof conditions / sizeof conditions[0]);
    infos->actionCount = static_cast<uint16_t>(sizeof actions / sizeof actions[0]);
    infos->expressionCount = static_cast<uint16_t>(sizeof expressions / sizeof expressions[0]);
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
#ifdef EXT_SLEEP_INITIALIZE
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::sleep(EXT_SLEEP_INITIALIZE);
        ::_exit(0);
    }
    Log("Initialize sleeps module=%d helper=%d", static_cast<int>(::getpid()), static_cast<int>(helper));
    ::sleep(EXT_SLEEP_INITIALIZE);
#endif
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
#ifdef EXT_NARROW
    return 0;
#else
    return query == kExtensionInfoUtf16 ? 1 : 0;
#endif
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
    box->colour = EditWord(edit, 20) & 0xFFFFFF;
    box->touching = 0;
    Surfaces().fill(surface, box->colour);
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

// Raises "reached an edge" when the box comes to touch the frame's left or
// right edge.
EXPORT intptr_t HandleRunObject(ObjectRecord* object) {
    BoxData* box = BoxOf(object);
    RunHeader* rh = object->header.runHeader;
    if (!box || !rh) return 0;
    const int64_t left = int64_t{object->header.x} - object->header.hotSpotX;
    const bool touching = left <= 0 || left + object->header.width >= rh->frameWidth;
    const bool arrived = touching && !box->touching;
    box->touching = touching ? 1 : 0;
    if (arrived && rh->serviceTable.RaiseModuleCondition) rh->serviceTable.RaiseModuleCondition(object, 0, 0);
    return 0;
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
#ifdef EXT_BOX
// A saved position holds the box's colour and whether it touched an edge at
// the last handle call, as a block of two words (modules/position_block.h).
EXPORT intptr_t SaveRunObject(ObjectRecord* object, intptr_t file) {
    const BoxData* box = BoxOf(object);
    if (!box || !box->made) return 0;
    const uint32_t state[2] = {box->colour, box->touching};
    return quillmodule::WriteStateBlock(static_cast<int>(file), state);
}
// The box refilled with its saved colour; nothing changes unless the whole
// block reads.
EXPORT intptr_t LoadRunObject(ObjectRecord* object, intptr_t file) {
    BoxData* box = BoxOf(object);
    uint32_t state[2];
    if (!box || !box->made || !quillmodule::ReadStateBlock(static_cast<int>(file), state) || state[0] > 0xFFFFFF ||
        state[1] > 1)
        return 0;
    box->colour = state[0];
    box->touching = static_cast<uint8_t>(state[1]);
    Surfaces().fill(HandleOf(box), box->colour);
    return 1;
}
#else
// The other variants keep no state of their own: nothing written, nothing read.
EXPORT intptr_t SaveRunObject(ObjectRecord*, intptr_t) { return 1; }
EXPORT intptr_t LoadRunObject(ObjectRecord*, intptr_t) { return 1; }
#endif

#define OBJECT_ENTRY(name)                    \
    EXPORT intptr_t name(ObjectRecord*) {     \
        Log(#name);                           \
        return 0;                             \
    }
#ifndef EXT_BOX
OBJECT_ENTRY(HandleRunObject)
#endif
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
