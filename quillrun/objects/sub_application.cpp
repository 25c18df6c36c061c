/*
 * Runs another application, or another frame of the same one, inside an object of a parent frame.
 * Opening allocates a descriptor, opens the child, fits its window to the object and gives it a
 * first step; the result is kept in the object's block, where a null child means that none is
 * running. From then on the display call steps the child, once per call or, while it is modal, in
 * a loop with the parent paused, and closes it when it has ended. Many actions only leave an end
 * code or a new size behind, which a later step or display call carries out. The current
 * application is shared state, so code that makes the child current puts another one back before
 * it returns.
 */
#include "quillrun/objects/sub_application.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/draw/icons.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/containers.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/app_icon.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/run/frame_exit.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/run/transitions.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/objects/object_positions.h"

namespace quillrun {

namespace {

// The definition's option word: bit 0x8 visible at start.
constexpr uint32_t kDefOptionWord = 42;
constexpr uint16_t kOptionVisibleAtStart = 0x8;
// The application header's first flag word: 0x8 catch-up mode, 0x10 the
// display stretched to the window.
constexpr uint16_t kFlags1CatchUp = 0x8;
constexpr uint16_t kFlags1StretchedDisplay = 0x10;
// FrameEndCode values that the actions set.
constexpr int16_t kEndNext = 1, kEndPrevious = 2, kEndJumpTo = 3, kEndRestart = 4, kEndQuit = -2,
                  kEndRestartFrame = 101;
constexpr int32_t kJumpFrameIndex = 0x8000;
constexpr int32_t kLastJumpFrame = 4095;
// Stored form of the block.
constexpr size_t kStoredPrevious = 8, kStoredCurrent = 12, kStoredReserved16 = 16, kStoredWidth = 32,
                 kStoredHeight = 36, kStoredReserved40 = 40;

// The hooks found at installation. WriteTypeData and ReadTypeData hand them each object that is
// not a sub-application.
PositionTypeHooks previousHooks;

// Holds at the 16-bit limits instead of wrapping: 40000 gives 32767, where a plain cast would give
// -25536.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// A child can have a frame that has no run header yet. End codes, pausing and showing need both,
// so they ask here first.
bool FrameStarted(const ApplicationRecord* child) {
    return child && child->currentFrame && child->currentFrame->runHeader;
}
RunHeader* ChildRunHeader(const ApplicationRecord* child) {
    return FrameStarted(child) ? child->currentFrame->runHeader : nullptr;
}
// The child's frame number: its current frame, or the frame it is about to
// start while it has none.
int32_t ChildFrameNumber(const ApplicationRecord* child) {
    return child->currentFrameIndex >= 0 ? child->currentFrameIndex : child->nextFrame;
}

// Callers leave the place and size of a maximised window alone. A null handle counts as not
// maximised, so it has to be tested apart.
bool Maximised(plat::WindowHandle w) { return w && plat::IsZoomed(w); }
// Looks at the window's own style bit, whatever the state of its parents. A visible child in a
// hidden main window still counts as visible here.
bool OwnStyleVisible(plat::WindowHandle w) { return w && (plat::GetWindowStyle(w) & plat::style::Visible); }

// A top-level application gives 0 and its child 1. The openers add 1 for the child they are about
// to open before they compare with the depth limit.
int32_t ParentDepth(const ApplicationRecord* app) {
    int32_t depth = 0;
    for (const ApplicationRecord* a = app; a && a->parent; a = a->parent) ++depth;
    return depth;
}

// Only the letters A to Z are folded, so ".QLN" matches as well. Names shorter than four units are
// refused before the suffix is indexed.
bool EndsWithQln(const char16_t* name) {
    if (!name) return false;
    const size_t n = std::char_traits<char16_t>::length(name);
    if (n < 4) return false;
    static constexpr char16_t kSuffix[] = u".qln";
    for (size_t i = 0; i < 4; ++i) {
        char16_t c = name[n - 4 + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kSuffix[i]) return false;
    }
    return true;
}

// The file of a child that is a frame of this application.
const char16_t* ThisApplicationFile(const ApplicationRecord* current) {
    // The order decides the file: a nested application uses its own .qln path, then the program's
    // own data is taken, then the file named by the switches. Null is also the answer when no file
    // was named.
    if (current && current->parent && EndsWithQln(current->filePath)) return current->filePath;
    if (ThePack().ApplicationDataOffset() > 0) return nullptr;  // the program's own data
    const std::u16string& named = Switches().applicationFile;
    return named.empty() ? nullptr : named.c_str();
}

// Closes a child and frees what its object made for it.
void CloseChild(ApplicationRecord* child) {
    if (!child) return;
    // Read before the close, because the child's record must not be used afterwards. The
    // descriptor is freed last, so it stays valid while the application closes.
    CreationDescriptor* creation = child->creation;
    CloseApplication(child);
    std::free(creation);
}

// Starts a child just opened (it is current) and gives it its first step:
// the child, or null when it could not start (then it is closed).
ApplicationRecord* StartChild(ApplicationRecord* child) {
    if (!StartApplicationRun(child)) {
        CloseChild(child);
        return nullptr;
    }
    // Here the run has already begun, so a failed first step has to end it before the close. The
    // failed start above has no run to end.
    if (!StepApplication(child, 1)) {
        EndApplicationRun(child);
        CloseChild(child);
        return nullptr;
    }
    return child;
}

// End code n for a running child whose frame has none yet.
bool SetEndCode(ObjectRecord* object, int16_t code, int32_t target = 0) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    RunHeader* rh = b ? ChildRunHeader(b->child) : nullptr;
    // The first end code wins: a second action before the child has dealt with it changes nothing.
    // False also means that there is no child or no started frame, and
    // SubApplicationRestartApplication relies on that answer.
    if (!rh || rh->endCode != 0) return false;
    rh->endCode = code;
    // Only a jump writes the target; the other codes leave the old value in place.
    if (code == kEndJumpTo) rh->endTarget = target;
    return true;
}

ApplicationRecord* ChildOf(ObjectRecord* object) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    return b ? b->child : nullptr;
}

// A child can keep its globals private by a header flag. That one test guards reading and writing,
// for values and strings alike.
bool GlobalsOpen(const ApplicationRecord* child) {
    return child && !(child->header.flags3 & kAppFlags3PrivateGlobals);
}

// The first parameter of the expression being evaluated, as an integer.
int32_t ExpressionParameter(ObjectRecord* object) {
    // Without a run header or the service the answer is 0, which the callers refuse because
    // globals are numbered from 1.
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    if (!rh || !rh->serviceTable.GetFirstExpressionParameter) return 0;
    return static_cast<int32_t>(rh->serviceTable.GetFirstExpressionParameter(object, 0, 0));
}

void ShowChildWindow(ApplicationRecord* child, bool show) {
    // The wish is recorded before the window is looked at, so it also holds for a child whose
    // frame has not started yet.
    child->visible = show ? 1 : 0;
    if (child->creation) child->creation->shown = child->visible;
    if (!FrameStarted(child) || !child->frameWindow) return;
    // The window can stay hidden although the child counts as visible: in full screen with the
    // display module in use, or when the child is drawn through the frame surface.
    const bool hidden = !show || (DisplayModuleInUse() && IsFullScreen()) || (child->creationFlags & kSubFrameSurface);
    plat::ShowWindow(child->frameWindow, hidden ? plat::show::Hide : plat::show::Normal);
    if (child->creationFlags & kSubDocked) LayoutChildWindows();
}

} // namespace

// --- the definition's block ---

int32_t SubApplicationDataView::width() const { return static_cast<int32_t>(LoadLE32(block + kSubDataWidth)); }
int32_t SubApplicationDataView::height() const { return static_cast<int32_t>(LoadLE32(block + kSubDataHeight)); }
uint16_t SubApplicationDataView::startFrame() const { return LoadLE16(block + kSubDataStartFrame); }
uint32_t SubApplicationDataView::flags() const { return LoadLE32(block + kSubDataFlags); }
// The method is const because the view itself only holds a pointer. The write goes into the
// definition's data, so it outlasts the view.
void SubApplicationDataView::setFlags(uint32_t flags) const { StoreLE32(block + kSubDataFlags, flags); }

// Reads at most one unit less than the field holds, so a name without a terminator still ends
// inside the field.
std::u16string SubApplicationDataView::name() const {
    std::u16string out;
    for (uint32_t i = 0; i + 1 < kSubDataNameUnits; ++i) {
        const char16_t c = static_cast<char16_t>(LoadLE16(block + kSubDataName + 2 * i));
        if (!c) break;
        out.push_back(c);
    }
    return out;
}

// A name that is too long is cut to leave room for the terminator. Units behind the terminator
// keep their old contents, which name() never reaches.
void SubApplicationDataView::setName(std::u16string_view name) const {
    const size_t n = std::min<size_t>(name.size(), kSubDataNameUnits - 1);
    for (size_t i = 0; i < n; ++i) StoreLE16(block + kSubDataName + 2 * i, name[i]);
    StoreLE16(block + kSubDataName + 2 * n, 0);
}

// The offset counts from the start of the block, and zero means no icon. The size is all that
// follows: with 1000 bytes of data and an offset of 600 it is 400. It is written only when an icon
// is returned.
const uint8_t* SubApplicationDataView::icon(uint32_t* iconSize) const {
    const uint32_t at = LoadLE32(block + kSubDataIcon);
    if (!at || at >= size) return nullptr;
    *iconSize = size - at;
    return block + at;
}

bool ReadSubApplicationData(uint8_t* definitionData, uint32_t dataSize, SubApplicationDataView* out) {
    // The definition must reach past the 16-bit offset word before that word can be read.
    if (!definitionData || dataSize < kDefTypeDataOffset + 2) return false;
    const uint32_t at = LoadLE16(definitionData + kDefTypeDataOffset);
    // The whole block has to lie inside the data, which lets the accessors of the view read
    // without checks of their own. On failure the view is left untouched.
    if (!at || uint64_t{at} + kSubDataSize > dataSize) return false;
    out->block = definitionData + at;
    out->size = dataSize - at;
    return true;
}

// A child without an own window ignores caption, border and frame flags. With an own window, the
// tool window and system menu flags count only together with the caption flag.
SubApplicationStyles StylesOfSubApplication(uint32_t flags) {
    namespace st = plat::style;
    SubApplicationStyles s;
    if (!(flags & kSubOwnWindow)) {
        s.style = st::Child | st::ClipChildren;
        s.exStyle = plat::exstyle::NoParentNotify;
    } else {
        s.style = st::Popup | st::ClipChildren;
        if (flags & kSubCaption) {
            s.style |= st::Caption;
            if (flags & kSubToolWindow) s.exStyle |= plat::exstyle::ToolWindow;
            if (flags & kSubSystemMenu) s.style |= st::SysMenu;
        }
        if (flags & kSubBorder) s.style |= st::Border;
        if (flags & kSubSizingFrame) s.style |= st::ThickFrame;
        if (flags & kSubDialogFrame) s.style |= st::DialogFrame;
    }
    if (flags & kSubClipSiblings) s.style |= st::ClipSiblings;
    return s;
}

// The block lies inside the object's own record, so its pointer is good only as long as the
// object. Null for an object of another type lets the actions and conditions use this as their
// type check.
SubApplicationBlock* SubApplicationBlockOf(ObjectRecord* object) {
    return object && object->header.type == kObjectSubApplication && object->header.typeDataOffset
               ? reinterpret_cast<SubApplicationBlock*>(reinterpret_cast<char*>(object) + object->header.typeDataOffset)
               : nullptr;
}

// --- opening ---

intptr_t CreateSubApplication(ObjectRecord* object, uint8_t* definitionData, CreateObjectInfo*) {
    // While a position loads nothing is opened here. ReadSubApplicationState opens the child
    // later, at its saved frame.
    ApplicationRecord* current = CurrentApplication();
    if (!current || !current->loadingPosition) OpenSubApplication(object, definitionData, 1, -1);
    return 0;
}

// A nonzero creation takes place and size from the definition, as for a new object; zero keeps
// what the object has. A startFrame of -1 leaves the choice to the definition. Failure is not
// reported: the block's child is then simply null.
void OpenSubApplication(ObjectRecord* object, uint8_t* definitionData, int32_t creation, int32_t startFrame) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b) return;
    // The old pointer is dropped without a close, so a caller must kill a running child first.
    // Clearing it here makes each early return below mean that nothing is running.
    b->child = nullptr;
    ObjectHeader& h = object->header;
    SubApplicationDataView data;
    if (!ReadSubApplicationData(definitionData, h.definitionDataSize, &data)) return;
    // 1.
    if (creation) {
        b->reserved2 = 0;
        b->displayWidth = h.width = data.width();
        b->displayHeight = h.height = data.height();
    }
    // 2. The definition's block changes for every object of the definition.
    uint32_t flags = data.flags();
    // Stretching needs a size to stretch to, so it brings the object-size flag with it. The frame
    // surface in turn is dropped when the screen mode has no display module.
    if (flags & kSubStretch) flags |= kSubObjectSize;
    if (!(ScreenModeWord() & kScreenModeDisplayModule)) flags &= ~kSubFrameSurface;
    data.setFlags(flags);
    ApplicationRecord* parent = CurrentApplication();
    if (!parent) return;
    // 3. An own window stands at a screen position.
    if (creation && (flags & kSubOwnWindow) && parent->frameWindow) {
        // The object's place is relative to the parent's client area up to here. With the client
        // area at screen row 200, a y of 40 becomes 240. A later opening passes creation as 0, or
        // the origin would be added a second time.
        plat::Point origin{0, 0};
        plat::ClientToScreen(parent->frameWindow, &origin);
        plat::Rect client;
        plat::GetClientRect(parent->frameWindow, &client);
        h.y = WrapAdd(h.y, origin.y);
        h.x = WrapAdd(h.x, std::min(origin.x, client.Width()));
    }
    // 4 and 5.
    if (startFrame == -1) startFrame = (flags & kSubThisApplication) ? data.startFrame() : 0;
    const std::u16string name = data.name();
    // An empty name is accepted only for a frame of this application that exists and is not the
    // one the parent is in. That frame holds this object and would open itself again inside
    // itself.
    if (name.empty() && (!(flags & kSubThisApplication) || startFrame < 0 ||
                         startFrame >= static_cast<int32_t>(parent->header.frameCount) ||
                         startFrame == parent->currentFrameIndex))
        return;
    if (ParentDepth(parent) + 1 > kMaxSubApplicationDepth) return;
    // 6 and 7.
    const SubApplicationStyles styles = StylesOfSubApplication(flags);
    const char16_t* file = (flags & kSubThisApplication) ? ThisApplicationFile(parent) : name.c_str();
    // The descriptor belongs to this function until the child is open, so a failed opening frees
    // it here. After that CloseChild frees it through the child's creation pointer.
    auto* descriptor = static_cast<CreationDescriptor*>(std::calloc(1, sizeof(CreationDescriptor)));
    if (!descriptor) return;
    const uint8_t visible = (LoadLE16(definitionData + kDefOptionWord) & kOptionVisibleAtStart) ? 1 : 0;
    descriptor->flags = flags;
    descriptor->x = Clamp16(h.x);
    descriptor->y = Clamp16(h.y);
    descriptor->width = Clamp16(data.width());
    descriptor->height = Clamp16(data.height());
    descriptor->shown = visible;
    // 8.
    ApplicationRecord* child = OpenApplication(file, startFrame, parent, descriptor, styles.style,
                                               static_cast<int32_t>(styles.exStyle));
    if (!child) {
        std::free(descriptor);
    } else if (startFrame < 0 || startFrame >= static_cast<int32_t>(child->header.frameCount)) {
        // A start frame the child does not have (a saved position's, say).
        CloseChild(child);
        child = nullptr;
    } else {
        // Set before the child starts, so that GetSubApplicationSize can already find the object
        // when the child's first step asks for a size.
        child->ownerObject = object;
        if (!(flags & kSubModal)) child->header.flags1 &= static_cast<uint16_t>(~kFlags1CatchUp);
        child->visible = visible;
        SetUpSubApplicationWindow(object, child, data, 0, 0);
        // A child that could not start has been closed by then and the result is null, so the old
        // pointer must not be used again.
        child = StartChild(child);
    }
    // The child was current while it started. The parent is put back on the failing paths too.
    SetCurrentApplication(parent);
    // 9.
    b->child = child;
    if (!child) return;
    // With a started frame both numbers are filled, so SubApplicationFrameChanged does not compare
    // this child with a frame of the one before it.
    b->currentFrame = ChildFrameNumber(child);
    if (RunHeader* rh = ChildRunHeader(child)) {
        b->previousFrame = b->currentFrame;
        b->currentFrame = rh->application ? ChildFrameNumber(rh->application) : b->currentFrame;
    }
}

// Opens frame 0 of the named file in place of the definition's own choice. A width or height of 0
// means the definition's value, and a visibility of -1 its option word, while 0 and 1 override it.
// An earlier child has to be killed first, since the block's pointer is overwritten at the end.
void ReopenSubApplication(ObjectRecord* object, const char16_t* fileName, int32_t width, int32_t height,
                          int32_t visibility) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b || !fileName || !*fileName) return;
    ObjectHeader& h = object->header;
    SubApplicationDataView data;
    if (!ReadSubApplicationData(h.definitionData, h.definitionDataSize, &data)) return;
    ApplicationRecord* parent = CurrentApplication();
    if (!parent) return;
    // 2 and 3.
    uint32_t flags = data.flags() & ~static_cast<uint32_t>(kSubThisApplication);
    // The new name stays in the definition, and so does the cleared this-application flag. A later
    // restart through OpenSubApplication therefore opens this file again. The name opened below is
    // read back from the block, in the length that fitted.
    data.setName(fileName);
    if (flags & kSubStretch) flags |= kSubObjectSize;
    const SubApplicationStyles styles = StylesOfSubApplication(flags);
    // The outer-size flag is added only for the opening: the descriptor and the window setup read
    // it from the block, and the flags are stored again without the addition afterwards.
    const bool outerSize = (flags & kSubOwnWindow) && width && height;
    data.setFlags(outerSize ? flags | kSubOuterSize : flags);
    ApplicationRecord* child = nullptr;
    if (ParentDepth(parent) + 1 <= kMaxSubApplicationDepth) {
        auto* descriptor = static_cast<CreationDescriptor*>(std::calloc(1, sizeof(CreationDescriptor)));
        if (descriptor) {
            const uint8_t visible = visibility == -1
                                        ? ((LoadLE16(h.definitionData + kDefOptionWord) & kOptionVisibleAtStart) ? 1 : 0)
                                        : (visibility ? 1 : 0);
            descriptor->flags = data.flags();
            descriptor->x = Clamp16(h.x);
            descriptor->y = Clamp16(h.y);
            descriptor->width = Clamp16(width ? width : data.width());
            descriptor->height = Clamp16(height ? height : data.height());
            descriptor->shown = visible;
            // 4.
            const std::u16string name = data.name();
            child = OpenApplication(name.c_str(), 0, parent, descriptor, styles.style,
                                    static_cast<int32_t>(styles.exStyle));
            if (!child) {
                std::free(descriptor);
            } else {
                child->ownerObject = object;
                child->visible = visible;
                SetUpSubApplicationWindow(object, child, data, width, height);
                child = StartChild(child);
            }
        }
    }
    // Runs whether the child opened or not, so an added outer-size flag is not left behind in the
    // definition.
    data.setFlags(flags);
    // 5.
    SetCurrentApplication(parent);
    b->child = child;
}

// Gives the object and the child's window one common size, taken from the definition or the
// caller, from the docked band, or from the child's own header. It must run before the child
// starts, and it reads the flags from the block, not from the child.
void SetUpSubApplicationWindow(ObjectRecord* object, ApplicationRecord* child, const SubApplicationDataView& data,
                               int32_t width, int32_t height) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b || !child) return;
    // The child is current up to the end of the function, on each way out; the guard then puts the
    // earlier application back.
    CurrentApplicationGuard guard(child);
    ObjectHeader& h = object->header;
    const uint32_t flags = data.flags();
    plat::WindowHandle window = child->frameWindow;
    // 1.
    if (window) {
        plat::DragAcceptFiles(window, true);
        if ((flags & kSubOwnWindow) && !Maximised(window))
            plat::SetWindowPos(window, nullptr, h.x, h.y, 0, 0,
                               plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate);
    }
    // Writes one size to all its places so that they agree. Only the descriptor is held to 16
    // bits: a width of 40000 stays 40000 in the object and becomes 32767 there.
    auto takeSize = [&](int32_t w, int32_t hgt) {
        b->displayWidth = h.width = w;
        b->displayHeight = h.height = hgt;
        if (child->creation) {
            child->creation->width = Clamp16(w);
            child->creation->height = Clamp16(hgt);
        }
    };
    if (flags & kSubObjectSize) {
        // 2.
        if (flags & kSubStretch) {
            child->header.flags1 |= kFlags1StretchedDisplay;
            child->effectsInUse = 1;
        }
        // Both numbers must be given. With a width of 300 and a height of 0 the definition
        // supplies both, so a given and a stored dimension are never mixed.
        const bool given = width && height;
        takeSize(given ? width : data.width(), given ? height : data.height());
        if (window && !Maximised(window))
            plat::SetWindowPos(window, nullptr, 0, 0, b->displayWidth, b->displayHeight,
                               plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
    } else if (flags & kSubDocked) {
        // 3.
        h.x = h.y = 0;
        takeSize(data.width(), data.height());
        const uint32_t side = flags & kSubDockSide;
        // Only the descriptor gets the screen's extent along one axis, chosen by the docking side.
        // The object and the block keep the definition's size set just above.
        if (child->creation) {
            if (side == 0 || side == 0x800000)
                child->creation->height = Clamp16(Shell().screenHeight);
            else
                child->creation->width = Clamp16(Shell().screenWidth);
        }
        LayoutChildWindows();
    } else {
        // 4.
        takeSize(child->header.windowWidth, child->header.windowHeight);
        if (child->frameWindowRecord && (Window_GetWord(child->frameWindowRecord) & WINDOW_FLAG_MDI_CHILD) && window) {
            // An MDI child takes its real size, measured in the MDI client window, or in the main
            // window if there is none. Corners at 10, 20 and 330, 260 give 320 by 240 and replace
            // the header's size.
            plat::WindowHandle main = MainWindow();
            WindowContext* mainRecord = MainWindowRecord();
            plat::WindowHandle client = mainRecord && mainRecord->mdiClient ? mainRecord->mdiClient : main;
            plat::Rect r;
            plat::GetClientRect(window, &r);
            plat::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            plat::MapWindowPoints(window, client, corners, 2);
            const RunHeader* rh = CurrentRunHeader();
            h.x = WrapAdd(corners[0].x, rh ? rh->scrollX : 0);
            h.y = WrapAdd(corners[0].y, rh ? rh->scrollY : 0);
            takeSize(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
        }
    }
    // 5.
    uint32_t iconSize = 0;
    if (const uint8_t* icon = data.icon(&iconSize)) {
        // The old icon is deleted before its pointer is overwritten, as nothing here would hold it
        // any more.
        if (child->secondIcon) plat::DeleteIcon(child->secondIcon);
        child->secondIcon = IconFromData(icon, iconSize);
    }
    // An icon from the definition goes before the child's own one.
    plat::Icon* shown = child->secondIcon ? child->secondIcon : child->icon;
    if (shown && window)
        plat::SendMessage(window, plat::msg::SetIcon, plat::iconkind::Small, reinterpret_cast<intptr_t>(shown));
}

// --- per tick ---

intptr_t UpdateSubApplication(ObjectRecord* object) {
    // The display step uses the object's x and y directly as the window's top left corner, so the
    // hot spot has to stay at zero.
    object->header.hotSpotX = object->header.hotSpotY = 0;
    return 1;
}

// Moves the current frame number to the previous one at each call, so a frame change is seen until
// the next call. When a child goes from frame 0 to 1, the pair reads 0 and 1 once, then 1 and 1.
// While no frame is started the numbers stand still.
intptr_t HandleSubApplication(ObjectRecord* object) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b || !b->child) return 0;
    if (RunHeader* rh = ChildRunHeader(b->child)) {
        b->previousFrame = b->currentFrame;
        b->currentFrame = rh->application ? ChildFrameNumber(rh->application) : ChildFrameNumber(b->child);
    }
    return 2;
}

intptr_t DisplaySubApplication(ObjectRecord* object) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b || !b->child) return 0;
    ApplicationRecord* child = b->child;
    ObjectHeader& h = object->header;
    ApplicationRecord* previous = CurrentApplication();
    // Read while the parent is still current. Its scroll position places the window, and its
    // presence decides whether there is a run to pause.
    RunHeader* parentRun = CurrentRunHeader();
    const uint32_t flags = child->creationFlags;
    plat::WindowHandle window = child->frameWindow;
    bool moved = false;
    // 1. Following the object.
    if (window && !(flags & kSubStays)) {
        if (flags & kSubOwnWindow) {
            // An own window is compared in screen coordinates, which OpenSubApplication gave the
            // object, so no scroll offset is applied here.
            plat::Rect r;
            plat::GetWindowRect(window, &r);
            if ((r.left != h.x || r.top != h.y) && !Maximised(window)) {
                plat::SetWindowPos(window, nullptr, h.x, h.y, 0, 0,
                                   plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate);
                moved = true;
            }
        } else if (plat::WindowHandle owner = plat::GetParent(window)) {
            plat::Rect r;
            plat::GetWindowRect(window, &r);
            // The window's rectangle comes in screen coordinates and is mapped to its parent for
            // the comparison. The object's place is in frame coordinates: an x of 500 with the
            // frame scrolled by 120 puts the window at 380.
            plat::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            plat::MapWindowPoints(nullptr, owner, corners, 2);
            // The window's place in 64 bits, held to the window layer's range.
            const int32_t x = ClampToInt32(int64_t{h.x} - (parentRun ? parentRun->scrollX : 0));
            const int32_t y = ClampToInt32(int64_t{h.y} - (parentRun ? parentRun->scrollY : 0));
            if (corners[0].x != x || corners[0].y != y) {
                // The old rectangle is taken before the move, so that the parent repaints what the
                // window uncovers.
                const plat::Rect old{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
                plat::InvalidateRect(owner, &old, false);
                if (!Maximised(window)) {
                    plat::SetWindowPos(window, nullptr, x, y, 0, 0,
                                       plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate);
                    moved = true;
                }
            }
        }
    }
    // 2. The re-show countdown.
    if (child->reshowCountdown != 0 && --child->reshowCountdown == 0 && window && OwnStyleVisible(window)) {
        // Happens once, in the call that brings the count to zero. A count of 2 drops to 1 in the
        // first call and re-shows in the second; a count already at 0 is not touched.
        plat::ShowWindow(window, plat::show::Hide);
        plat::ShowWindow(window, plat::show::Normal);
    }
    // 3.
    const bool modal = child->visible && (flags & kSubModal);
    bool pausedParent = false;
    if (modal) {
        // A count and not a flag, because a modal child can itself run a modal child. The matching
        // decrement follows the loop.
        ++Shell().inputHeld;
        if (parentRun) {
            // Pausing must come before the child is made current, since it acts on the current
            // run. For the same reason the resume below waits until the parent is current again.
            PauseRun();
            pausedParent = true;
        }
    }
    // 4.
    SetCurrentApplication(child);
    if (moved && child->frameWindowRecord) Window_AddUpdateRect(child->frameWindowRecord, nullptr);
    // A child on the frame surface has its window hidden by ShowChildWindow, so the style bit says
    // nothing about it and the check is left out.
    const bool checkVisibility =
        !(IsFullScreen() && !DisplayModuleInUse()) && !(flags & kSubFrameSurface);
    // Notices a window that was hidden without ShowChildWindow and marks the child invisible. This
    // counts only while the owner and the main window are on screen and not minimised. For a modal
    // child it also ends the loop below.
    auto visibilityCheck = [&] {
        if (!checkVisibility || !child->visible || !child->frameWindow || OwnStyleVisible(child->frameWindow)) return;
        plat::WindowHandle owner = plat::GetParent(child->frameWindow);
        plat::WindowHandle main = MainWindow();
        if ((!owner || plat::IsWindowVisible(owner)) && main && plat::IsWindowVisible(main) && !plat::IsIconic(main)) {
            child->visible = 0;
            if (child->creation) child->creation->shown = 0;
        }
    };
    bool running = false;
    // A child that is not modal gets one step and leaves at the bottom. A modal one goes round
    // until it ends, a quit request is held or it is hidden. One that was only hidden is still
    // running, so it stays open and is stepped as a plain child from the next call on.
    for (;;) {
        running = StepApplication(child, 0) != 0;
        visibilityCheck();
        if (modal && running) {
            WaitNextFrame();
            visibilityCheck();
            RunHeader* rh = ChildRunHeader(child);
            // An end code still standing after the wait ends the modal child. Without a run header
            // it is between frames and goes on.
            running = !rh || rh->endCode == 0;
        }
        // A quit request of the system ends a modal child (and every modal
        // child it runs in), as it ends a dialog box.
        if (modal && Shell().quitHeld) running = false;
        // A docked band is sized by the main window's layout, which answers
        // every other size with its own.
        if (plat::WindowHandle w = child->frameWindow; w && !(flags & kSubDocked) && !Maximised(w) && !plat::IsIconic(w)) {
            plat::Rect r;
            plat::GetWindowRect(w, &r);
            // This is where a new size takes effect: after SubApplicationSetWidth has changed the
            // object from 320 to 400, the window still measures 320 here and is resized. The
            // window is looked up anew in each round, as the step may have changed it.
            if (r.Width() != h.width || r.Height() != h.height) {
                if (plat::WindowHandle owner = plat::GetParent(w)) {
                    plat::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
                    plat::MapWindowPoints(nullptr, owner, corners, 2);
                    const plat::Rect old{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
                    plat::InvalidateRect(owner, &old, false);
                }
                plat::SetWindowPos(w, nullptr, 0, 0, h.width, h.height,
                                   plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
            }
        }
        if (!modal || !running || !child->visible) break;
    }
    // The modal value was fixed before the loop, so this matches the increment even if the child
    // was hidden meanwhile.
    if (modal && Shell().inputHeld > 0) --Shell().inputHeld;
    // The quit request goes on to the loop outside.
    if (modal && Shell().quitHeld) {
        Shell().quitHeld = false;
        const plat::Message& quit = Shell().heldQuit;
        plat::PostMessage(quit.window, quit.message, quit.wParam, quit.lParam);
    }
    // 5.
    if (running) {
        if (child->visible && (flags & kSubFrameSurface)) {
            // The list holds the object's pointer, not the child's, which is why
            // KillSubApplication unlinks the object before it closes the child.
            ApplicationRecord* top = TopLevelApplication(child);
            if (top && top->currentFrame) HandleList_AddLast(&top->currentFrame->subApplications, reinterpret_cast<intptr_t>(object));
        }
    } else {
        // A modal child can leave the loop by an end code or a quit request with its frame still
        // started. The frame is ended first, while the child is current, then the run, then the
        // application.
        if (modal && child->currentFrame && child->currentFrame->runHeader) ProcessFrameExit();
        EndApplicationRun(child);
        CloseChild(child);
        b->child = nullptr;
        if (plat::WindowHandle main = MainWindow())
            plat::RedrawWindow(main, nullptr, plat::redraw::Invalidate | plat::redraw::AllChildren);
    }
    // 6.
    SetCurrentApplication(previous);
    if (pausedParent) ResumeRun();
    if (!running && previous && previous->frameWindowRecord) Window_AddUpdateRect(previous->frameWindowRecord, nullptr);
    return 0;
}

// Closes the child at once, whatever it is doing, instead of leaving it an end code. Without a
// child it returns early, so a second call changes nothing.
intptr_t KillSubApplication(ObjectRecord* object, intptr_t) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b || !b->child) return 0;
    ApplicationRecord* child = b->child;
    ApplicationRecord* previous = CurrentApplication();
    // The frame exit below works on the current application, so the child has to be current until
    // it is closed.
    SetCurrentApplication(child);
    // A fade is ended (a fade-in after one more step), and a started frame
    // ends whatever the state it leaves (the step may have taken a command
    // that finished or restarts the child): a frame freed without its end
    // would keep its objects and run header alive.
    if (child->state == kStateFadeIn) {
        StepTransition(child);
        EndTransition(child, 0);
    } else if (child->state == kStateFadeOut) {
        EndTransition(child, 1);
    }
    if (child->currentFrame && child->currentFrame->runHeader) ProcessFrameExit();
    // The frame is freed only after its exit has run, and the pointer is cleared so that the calls
    // below do not meet a freed frame.
    if (child->currentFrame) FreeFrame(child->currentFrame);
    child->currentFrame = nullptr;
    if (child->creationFlags & kSubFrameSurface) {
        ApplicationRecord* top = TopLevelApplication(child);
        if (top) UnlinkSubApplicationSurface(top->currentFrame, object);
    }
    EndApplicationRun(child);
    CloseChild(child);
    b->child = nullptr;
    // If the child itself was current when the call came, null is set, as its record has been
    // closed by now.
    SetCurrentApplication(previous && previous != child ? previous : nullptr);
    return 0;
}

// --- saved positions ---

intptr_t WriteSubApplicationState(ObjectRecord* object, int32_t file) {
    // One byte tells whether a child runs, and the child's own position follows only after a 1. An
    // object without a child thus stores just that byte and still reports success with 1; 0 means
    // a failed write.
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    const uint8_t running = b && b->child ? 1 : 0;
    if (File_Write(file, &running, 1) != 0) return 0;
    if (!running) return 1;
    CurrentApplicationGuard guard(b->child);
    return WritePositionFile(file) ? 1 : 0;
}

intptr_t ReadSubApplicationState(ObjectRecord* object, int32_t file) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b) return 0;
    uint8_t running = 0;
    if (File_Read(file, &running, 1) != 0) return 0;
    if (running == 0) return 1;
    // The saved frame number comes from ReadTypeData, so the block must be restored before this
    // call. With creation 0 the object's restored place and size stay as they are. A frame that
    // the child does not have leaves no child, and the read fails.
    OpenSubApplication(object, object->header.definitionData, 0, b->currentFrame);
    if (!b->child) return 0;
    CurrentApplicationGuard guard(b->child);
    StepApplication(b->child, 0);
    return ReadPositionFile(file, nullptr) ? 1 : 0;
}

namespace {

void WriteTypeData(ObjectRecord* object, uint8_t* out80) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b) {
        if (previousHooks.writeTypeData) previousHooks.writeTypeData(object, out80);
        return;
    }
    // The block is stored field by field, low byte first, and its child pointer has no place in
    // the stored form. Clearing first gives the gaps, such as bytes 4 to 7, a fixed value.
    std::memset(out80, 0, kPositionTypeDataSize);
    std::memcpy(out80, b->reserved0, 2);
    StoreLE16(out80 + 2, b->reserved2);
    StoreLE32(out80 + kStoredPrevious, static_cast<uint32_t>(b->previousFrame));
    StoreLE32(out80 + kStoredCurrent, static_cast<uint32_t>(b->currentFrame));
    std::memcpy(out80 + kStoredReserved16, b->reserved16, sizeof b->reserved16);
    StoreLE32(out80 + kStoredWidth, static_cast<uint32_t>(b->displayWidth));
    StoreLE32(out80 + kStoredHeight, static_cast<uint32_t>(b->displayHeight));
    std::memcpy(out80 + kStoredReserved40, b->reserved40, sizeof b->reserved40);
}

bool ReadTypeData(ObjectRecord* object, const uint8_t* in80) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    // An object of another type goes to the hook installed before, and with no such hook the read
    // counts as successful.
    if (!b) return previousHooks.readTypeData ? previousHooks.readTypeData(object, in80) : true;
    // The child stays as the object has it: none, while a position loads.
    std::memcpy(b->reserved0, in80, 2);
    b->reserved2 = LoadLE16(in80 + 2);
    b->previousFrame = static_cast<int32_t>(LoadLE32(in80 + kStoredPrevious));
    b->currentFrame = static_cast<int32_t>(LoadLE32(in80 + kStoredCurrent));
    std::memcpy(b->reserved16, in80 + kStoredReserved16, sizeof b->reserved16);
    b->displayWidth = static_cast<int32_t>(LoadLE32(in80 + kStoredWidth));
    b->displayHeight = static_cast<int32_t>(LoadLE32(in80 + kStoredHeight));
    std::memcpy(b->reserved40, in80 + kStoredReserved40, sizeof b->reserved40);
    return true;
}

} // namespace

void InstallSubApplicationPositionHooks() {
    PositionTypeHooks& hooks = PositionHooks();
    // A second installation would save these functions as their own predecessors, and an object of
    // another type would then send them calling themselves without end.
    if (hooks.writeTypeData == WriteTypeData) return;
    previousHooks = hooks;
    hooks.writeTypeData = WriteTypeData;
    hooks.readTypeData = ReadTypeData;
}

// --- the application core's questions ---

int32_t GetSubApplicationSize(ApplicationRecord* app, int32_t* width, int32_t* height) {
    // Only a child opened by an object has an owner. For other applications the answer is 0 and
    // the outputs stay unwritten; either output may be null.
    ObjectRecord* object = app ? app->ownerObject : nullptr;
    if (!object) return 0;
    if (width) *width = object->header.width;
    if (height) *height = object->header.height;
    return 1;
}

ObjectRecord* NextSubApplicationObject(ObjectRecord* after) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return nullptr;
    // Null starts at the head of the list. Otherwise the scan passes over entries until it meets
    // the given object, so one that is no longer in the list ends the walk with null.
    bool passed = after == nullptr;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (!o) continue;
        if (!passed) {
            passed = o == after;
            continue;
        }
        if (o->header.type == kObjectSubApplication) return o;
    }
    return nullptr;
}

// Place and size are the object's, while visibility is the child's. Without a running child the
// view is not filled.
int32_t DescribeSubApplication(ObjectRecord* object, SubApplicationView* view) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b || !b->child || !view) return 0;
    view->application = b->child;
    view->x = object->header.x;
    view->y = object->header.y;
    view->width = object->header.width;
    view->height = object->header.height;
    view->visible = b->child->visible;
    return 1;
}

// --- conditions ---

intptr_t SubApplicationFrameChanged(ObjectRecord* object, intptr_t, intptr_t) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    // False without a child, even if the last two numbers kept in the block differ.
    return b && b->child && b->currentFrame != b->previousFrame;
}
// Also true for an object of another type, since ChildOf gives null for that as well.
intptr_t SubApplicationIsNotRunning(ObjectRecord* object, intptr_t, intptr_t) { return ChildOf(object) == nullptr; }
intptr_t SubApplicationIsVisible(ObjectRecord* object, intptr_t, intptr_t) {
    ApplicationRecord* child = ChildOf(object);
    return child && child->visible;
}
intptr_t SubApplicationIsPaused(ObjectRecord* object, intptr_t, intptr_t) {
    RunHeader* rh = ChildRunHeader(ChildOf(object));
    return rh && rh->pauseDepth != 0;
}

// --- actions ---

intptr_t SubApplicationRestartApplication(ObjectRecord* object, intptr_t, intptr_t) {
    // A started frame with no end code yet is left to restart by itself. In the other cases, such
    // as a child that has already ended, the child is killed if there is one and opened anew at
    // the definition's start frame, with the object's place and size kept.
    if (SetEndCode(object, kEndRestart)) return 0;
    if (!SubApplicationBlockOf(object)) return 0;
    KillSubApplication(object, 0);
    OpenSubApplication(object, object->header.definitionData, 0, -1);
    return 0;
}
intptr_t SubApplicationRestartFrame(ObjectRecord* object, intptr_t, intptr_t) {
    SetEndCode(object, kEndRestartFrame);
    return 0;
}
intptr_t SubApplicationNextFrame(ObjectRecord* object, intptr_t, intptr_t) {
    SetEndCode(object, kEndNext);
    return 0;
}
intptr_t SubApplicationPreviousFrame(ObjectRecord* object, intptr_t, intptr_t) {
    SetEndCode(object, kEndPrevious);
    return 0;
}
// The child is not closed here. DisplaySubApplication closes it when a step reports that it no
// longer runs.
intptr_t SubApplicationEnd(ObjectRecord* object, intptr_t, intptr_t) {
    SetEndCode(object, kEndQuit);
    return 0;
}

intptr_t SubApplicationReopen(ObjectRecord* object, intptr_t name, intptr_t) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    if (!b) return 0;
    // The name is copied first: it may live in what the kill frees.
    std::u16string file;
    if (const auto* text = reinterpret_cast<const char16_t*>(name)) file = text;
    // Cut to the same length that setName stores.
    if (file.size() > kSubDataNameUnits - 1) file.resize(kSubDataNameUnits - 1);
    int32_t width = 0, height = 0, visibility = -1;
    if (b->child) {
        // Size and visibility are taken from the old window before the kill, so that the new child
        // appears like the one it replaces. Without a window the starting values leave both to the
        // definition.
        if (plat::WindowHandle w = b->child->frameWindow) {
            plat::Rect r;
            plat::GetWindowRect(w, &r);
            width = r.Width();
            height = r.Height();
            visibility = OwnStyleVisible(w) ? 1 : 0;
        }
        KillSubApplication(object, 0);
    }
    // An empty name is turned away there, so after the kill above no child is left running.
    ReopenSubApplication(object, file.c_str(), width, height, visibility);
    return 0;
}

intptr_t SubApplicationJumpToFrame(ObjectRecord* object, intptr_t n, intptr_t) {
    // The target is the frame index plus 0x8000: 3 is stored as 0x8003 and the last allowed index,
    // 4095, as 0x8FFF. Numbers outside that range are ignored.
    if (n >= 0 && n <= kLastJumpFrame) SetEndCode(object, kEndJumpTo, static_cast<int32_t>(n) + kJumpFrameIndex);
    return 0;
}

intptr_t SubApplicationSetGlobalValue(ObjectRecord* object, intptr_t n, intptr_t) {
    ApplicationRecord* child = ChildOf(object);
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    if (n < 1 || !GlobalsOpen(child) || !rh) return 0;
    // Globals are numbered from 1 for the caller and from 0 in the child, so 1 becomes index 0.
    // The value comes from the run header of the object's own frame, not from the action's last
    // argument.
    SetGlobalValue(child, static_cast<int32_t>(n - 1), &rh->parameterValues[1]);
    return 0;
}

intptr_t SubApplicationShow(ObjectRecord* object, intptr_t, intptr_t) {
    if (ApplicationRecord* child = ChildOf(object)) ShowChildWindow(child, true);
    return 0;
}
intptr_t SubApplicationHide(ObjectRecord* object, intptr_t, intptr_t) {
    if (ApplicationRecord* child = ChildOf(object)) ShowChildWindow(child, false);
    return 0;
}

intptr_t SubApplicationSetGlobalString(ObjectRecord* object, intptr_t n, intptr_t text) {
    ApplicationRecord* child = ChildOf(object);
    if (n < 1 || !GlobalsOpen(child)) return 0;
    SetGlobalString(child, static_cast<int32_t>(n - 1), reinterpret_cast<const char16_t*>(text));
    return 0;
}

intptr_t SubApplicationPause(ObjectRecord* object, intptr_t, intptr_t) {
    ApplicationRecord* child = ChildOf(object);
    if (!FrameStarted(child)) return 0;
    // Pausing acts on the current application, so the child is made current for this one call. The
    // resume action does the same.
    CurrentApplicationGuard guard(child);
    PauseRun();
    return 0;
}
intptr_t SubApplicationResume(ObjectRecord* object, intptr_t, intptr_t) {
    ApplicationRecord* child = ChildOf(object);
    if (!FrameStarted(child)) return 0;
    CurrentApplicationGuard guard(child);
    ResumeRun();
    return 0;
}

intptr_t SubApplicationSetWidth(ObjectRecord* object, intptr_t w, intptr_t) {
    if (!SubApplicationBlockOf(object)) return 0;
    // Only the number changes here; the window follows in the next display step. The descriptor is
    // kept in step just for children that take the object's size.
    object->header.width = static_cast<int32_t>(w);
    ApplicationRecord* child = ChildOf(object);
    if (child && (child->creationFlags & kSubObjectSize) && child->creation) child->creation->width = Clamp16(static_cast<int32_t>(w));
    return 0;
}
intptr_t SubApplicationSetHeight(ObjectRecord* object, intptr_t h, intptr_t) {
    if (!SubApplicationBlockOf(object)) return 0;
    object->header.height = static_cast<int32_t>(h);
    ApplicationRecord* child = ChildOf(object);
    if (child && (child->creationFlags & kSubObjectSize) && child->creation) child->creation->height = Clamp16(static_cast<int32_t>(h));
    return 0;
}

// --- expressions ---

intptr_t SubApplicationFrameNumber(ObjectRecord* object, intptr_t) {
    SubApplicationBlock* b = SubApplicationBlockOf(object);
    // Counted from 1: the first frame, index 0, gives 1. The number outlives the child, as closing
    // it does not clear the block's field.
    return b ? b->currentFrame + 1 : 0;
}

intptr_t SubApplicationGlobalValue(ObjectRecord* object, intptr_t) {
    const int32_t n = ExpressionParameter(object);
    ApplicationRecord* child = ChildOf(object);
    if (n < 1 || !GlobalsOpen(child)) return 0;
    const ValueRecord* v = GetGlobalValue(child, n - 1);
    if (!v) return 0;
    if (v->type == kValueDouble) {
        // A double is returned as the bits of a float, and the flag marks the result as one. The
        // value 1.5 comes back as 0x3FC00000, and digits beyond a float's precision are lost.
        object->header.flags2 |= kObject2FloatResult;
        const float f = static_cast<float>(v->real);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        return static_cast<intptr_t>(bits);
    }
    // A global that is neither a double nor an integer reads as 0.
    return v->type == kValueInteger ? v->integer : 0;
}

intptr_t SubApplicationGlobalString(ObjectRecord* object, intptr_t) {
    const int32_t n = ExpressionParameter(object);
    ApplicationRecord* child = ChildOf(object);
    // Set before the checks, because the early return hands back a string pointer too.
    if (object) object->header.flags2 |= kObject2StringResult;
    static const char16_t kEmpty[] = u"";
    if (n < 1 || !GlobalsOpen(child)) return reinterpret_cast<intptr_t>(kEmpty);
    const char16_t* text = GetGlobalString(child, n - 1);
    return reinterpret_cast<intptr_t>(text ? text : kEmpty);
}

// The array sizes are fixed by the counts, so an entry missing from one of these lists still
// compiles and leaves a null pointer at the end.
const ExtConditionFn kSubApplicationConditions[kSubApplicationConditionCount] = {
    SubApplicationFrameChanged, SubApplicationIsNotRunning, SubApplicationIsVisible, SubApplicationIsPaused};
const ExtActionFn kSubApplicationActions[kSubApplicationActionCount] = {
    SubApplicationRestartApplication, SubApplicationRestartFrame, SubApplicationNextFrame,
    SubApplicationPreviousFrame,      SubApplicationEnd,          SubApplicationReopen,
    SubApplicationJumpToFrame,        SubApplicationSetGlobalValue, SubApplicationShow,
    SubApplicationHide,               SubApplicationSetGlobalString, SubApplicationPause,
    SubApplicationResume,             SubApplicationSetWidth,     SubApplicationSetHeight};
const ExtExpressionFn kSubApplicationExpressions[kSubApplicationExpressionCount] = {
    SubApplicationFrameNumber, SubApplicationGlobalValue, SubApplicationGlobalString};

} // namespace quillrun
