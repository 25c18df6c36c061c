// Sub-application objects (type 9): an object that runs a second
// application, a frame of this one or another application file, inside the
// running frame (a child window of the frame window) or beside it (a window
// of its own, or a band docked along an edge of the main window). The child
// is a whole ApplicationRecord driven by the application core's own
// operations: the object's display routine steps it once a parent tick, or,
// for a modal child, until it is done or hidden.
#pragma once

#include <cstdint>
#include <string>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"

namespace quillrun {

// SubApplicationData, at the offset the definition data's word at +12 gives:
// +4 s32 width, +8 s32 height, +14 u16 start frame, +16 u32 flags, +20 u32
// offset of the icon bitmap from the block's start (0: none), +28 the file
// name, 260 UTF-16 units, terminated (empty: a frame of this application).
inline constexpr uint32_t kSubDataWidth = 4;
inline constexpr uint32_t kSubDataHeight = 8;
inline constexpr uint32_t kSubDataStartFrame = 14;
inline constexpr uint32_t kSubDataFlags = 16;
inline constexpr uint32_t kSubDataIcon = 20;
inline constexpr uint32_t kSubDataName = 28;
inline constexpr uint32_t kSubDataNameUnits = 260;
inline constexpr uint32_t kSubDataSize = kSubDataName + 2 * kSubDataNameUnits;

// SubApplicationFlags.
enum : uint32_t {
    kSubShareGlobals = 0x1,
    kSubShareLives = 0x2,
    kSubShareScores = 0x4,
    kSubStretch = 0x10,
    kSubOwnWindow = 0x20,
    kSubCaption = 0x40,
    kSubToolWindow = 0x80,
    kSubBorder = 0x100,
    kSubSizingFrame = 0x200,
    kSubSystemMenu = 0x400,
    kSubModal = 0x1000,
    kSubDialogFrame = 0x2000,
    kSubThisApplication = 0x4000,
    kSubObjectSize = 0x10000,
    kSubClipSiblings = 0x40000,
    kSubShareControls = 0x80000,
    kSubStays = 0x100000,
    kSubDocked = 0x200000,
    kSubDockSide = 0xC00000,     // 0 left, 0x400000 top, 0x800000 right, 0xC00000 bottom
    kSubOuterSize = 0x1000000,
    kSubFrameSurface = 0x4000000,
};

// A child's application header flag (third word): its parent may neither
// read nor set its global values and strings.
inline constexpr uint16_t kAppFlags3PrivateGlobals = 0x8;

// Levels of parents above a child at most: frames that show each other stop
// opening children there.
inline constexpr int32_t kMaxSubApplicationDepth = 8;

// The window style and extended style of a child's frame window.
struct SubApplicationStyles {
    uint32_t style = 0;
    uint32_t exStyle = 0;
};
SubApplicationStyles StylesOfSubApplication(uint32_t flags);

// The type data of a sub-application object; null for other objects.
SubApplicationBlock* SubApplicationBlockOf(ObjectRecord* object);

// The definition's block as read (false: the definition has none, or it does
// not hold the whole block).
struct SubApplicationDataView {
    uint8_t* block = nullptr;   // in the definition's loaded (writable) data
    uint32_t size = 0;          // bytes from the block to the end of the data
    int32_t width() const;
    int32_t height() const;
    uint16_t startFrame() const;
    uint32_t flags() const;
    void setFlags(uint32_t flags) const;
    std::u16string name() const;
    void setName(std::u16string_view name) const;  // cut at 259 characters
    // The icon bitmap (null: none, or it lies outside the data).
    const uint8_t* icon(uint32_t* iconSize) const;
};
bool ReadSubApplicationData(uint8_t* definitionData, uint32_t dataSize, SubApplicationDataView* out);

// --- routines of the type ---

intptr_t CreateSubApplication(ObjectRecord* object, uint8_t* definitionData, CreateObjectInfo* info);
void OpenSubApplication(ObjectRecord* object, uint8_t* definitionData, int32_t creation, int32_t startFrame);
void ReopenSubApplication(ObjectRecord* object, const char16_t* fileName, int32_t width, int32_t height,
                          int32_t visibility);
void SetUpSubApplicationWindow(ObjectRecord* object, ApplicationRecord* child, const SubApplicationDataView& data,
                               int32_t width, int32_t height);
intptr_t UpdateSubApplication(ObjectRecord* object);
intptr_t HandleSubApplication(ObjectRecord* object);
intptr_t DisplaySubApplication(ObjectRecord* object);
intptr_t KillSubApplication(ObjectRecord* object, intptr_t fast);
intptr_t WriteSubApplicationState(ObjectRecord* object, int32_t file);
intptr_t ReadSubApplicationState(ObjectRecord* object, int32_t file);

// --- what the application core asks of sub-application objects ---

int32_t GetSubApplicationSize(ApplicationRecord* app, int32_t* width, int32_t* height);
ObjectRecord* NextSubApplicationObject(ObjectRecord* after);
int32_t DescribeSubApplication(ObjectRecord* object, SubApplicationView* view);
// The position file's type block of type 9, chained before the hooks in place.
void InstallSubApplicationPositionHooks();

// --- conditions, actions and expressions (own numbers from 80) ---

intptr_t SubApplicationFrameChanged(ObjectRecord* object, intptr_t, intptr_t);     // -81
intptr_t SubApplicationIsNotRunning(ObjectRecord* object, intptr_t, intptr_t);     // -82
intptr_t SubApplicationIsVisible(ObjectRecord* object, intptr_t, intptr_t);        // -83
intptr_t SubApplicationIsPaused(ObjectRecord* object, intptr_t, intptr_t);         // -84

intptr_t SubApplicationRestartApplication(ObjectRecord* object, intptr_t, intptr_t);  // 80
intptr_t SubApplicationRestartFrame(ObjectRecord* object, intptr_t, intptr_t);        // 81
intptr_t SubApplicationNextFrame(ObjectRecord* object, intptr_t, intptr_t);           // 82
intptr_t SubApplicationPreviousFrame(ObjectRecord* object, intptr_t, intptr_t);       // 83
intptr_t SubApplicationEnd(ObjectRecord* object, intptr_t, intptr_t);                 // 84
// p1: the file name (const char16_t*).
intptr_t SubApplicationReopen(ObjectRecord* object, intptr_t name, intptr_t);         // 85
intptr_t SubApplicationJumpToFrame(ObjectRecord* object, intptr_t n, intptr_t);       // 86
// The typed value is the run header's second parameter value.
intptr_t SubApplicationSetGlobalValue(ObjectRecord* object, intptr_t n, intptr_t);    // 87
intptr_t SubApplicationShow(ObjectRecord* object, intptr_t, intptr_t);                // 88
intptr_t SubApplicationHide(ObjectRecord* object, intptr_t, intptr_t);                // 89
// p2: the text (const char16_t*).
intptr_t SubApplicationSetGlobalString(ObjectRecord* object, intptr_t n, intptr_t text);  // 90
intptr_t SubApplicationPause(ObjectRecord* object, intptr_t, intptr_t);               // 91
intptr_t SubApplicationResume(ObjectRecord* object, intptr_t, intptr_t);              // 92
intptr_t SubApplicationSetWidth(ObjectRecord* object, intptr_t w, intptr_t);          // 93
intptr_t SubApplicationSetHeight(ObjectRecord* object, intptr_t h, intptr_t);         // 94

// Expressions fetch their parameter through the run header's service 219.
intptr_t SubApplicationFrameNumber(ObjectRecord* object, intptr_t tokens);   // 80
intptr_t SubApplicationGlobalValue(ObjectRecord* object, intptr_t tokens);   // 81
intptr_t SubApplicationGlobalString(ObjectRecord* object, intptr_t tokens);  // 82

// The tables, indexed by the own number (condition -81 - num, action and
// expression num - 80), in the extension convention.
inline constexpr int kSubApplicationConditionCount = 4;
inline constexpr int kSubApplicationActionCount = 15;
inline constexpr int kSubApplicationExpressionCount = 3;
extern const ExtConditionFn kSubApplicationConditions[kSubApplicationConditionCount];
extern const ExtActionFn kSubApplicationActions[kSubApplicationActionCount];
extern const ExtExpressionFn kSubApplicationExpressions[kSubApplicationExpressionCount];

} // namespace quillrun
