// The frame window's place inside the main window, and the docking of
// sub-application windows along the main window's edges.
#include <algorithm>

#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/shell/shell_internal.h"

namespace quillrun {

namespace {

// Record flag of a frame window that FitWindowToFrame leaves alone.
constexpr uint16_t kRecordMdiClientFrame = 0x400;
// The four values of a two-bit field (bits 22 and 23). Left is 0, so an undocked window would look
// docked to the left; kCreationDocked has to be tested first, as LayoutChildWindows does.
constexpr uint32_t kDockLeft = 0, kDockTop = 0x400000, kDockRight = 0x800000, kDockBottom = 0xC00000;

int32_t Width(const plat::Rect& r) { return r.right - r.left; }
int32_t Height(const plat::Rect& r) { return r.bottom - r.top; }

} // namespace

// Works out where the frame window's client area should lie in its parent, without touching a
// window. Size and position start from the current ones, each case overwrites only what it
// governs, and `move` and `resize` come from comparing the result with the start. A
// sub-application with kCreationCurrentSize that is not docked therefore gets no change at all.
FitResult ComputeFrameFit(const FitInput& in) {
    FitResult out;
    const int32_t x = in.current.left, y = in.current.top;
    int32_t width = Width(in.current), height = Height(in.current);
    int32_t nx = x, ny = y;
    if (in.subApplication) {
        // A docked window takes its recorded size and stays where it is; its place at the edge
        // comes from LayoutChildWindows.
        if (in.creationFlags & kCreationDocked) {
            width = in.recordedWidth;
            height = in.recordedHeight;
        } else if (!(in.creationFlags & kCreationCurrentSize)) {
            // The window may not be larger than the frame: a recorded 800 x 600 with a 640 x 480
            // frame becomes 640 x 480, and the limited size is handed back for storing.
            width = std::min(in.recordedWidth, in.frameWidth);
            height = std::min(in.recordedHeight, in.frameHeight);
            out.storedWidth = width;
            out.storedHeight = height;
        }
    } else if (in.mdi) {
        // `move` and `resize` stay false here, so the caller leaves the window as it is.
        out.wanted = in.current;
        return out;
    } else if (!(in.flags1 & kFlags1Stretched)) {
        width = in.frameWidth;
        height = in.frameHeight;
        if (!(in.flags2 & kFlags2KeepPosition)) {
            // Centred in the part of the client area that fits the screen: client 1000, screen
            // 1920 and frame 640 give (1000 - 640) / 2 = 180. A frame wider than that area gets a
            // negative position and is cut on both sides.
            nx = (std::min(in.clientWidth, in.screenWidth) - width) / 2;
            ny = (std::min(in.clientHeight, in.screenHeight) - height) / 2;
        }
    } else if (!(in.flags1 & kFlags1KeepRatio)) {
        nx = ny = 0;
        width = in.clientWidth;
        height = in.clientHeight;
    } else {
        const int32_t fw = in.frameExists ? in.frameWidth : Width(in.current);
        const int32_t fh = in.frameExists ? in.frameHeight : Height(in.current);
        const int32_t cw = in.clientWidth, ch = in.clientHeight;
        // The side that fills up first sets the scale. A 640 x 480 frame in a 1280 x 720 client
        // compares 0.5 with 0.667, so the height becomes 720, the width 720 * 640 / 480 = 960 and
        // the left edge 160. If a size is zero or negative, the division is skipped and the
        // current size is only centred.
        if (fw > 0 && fh > 0 && cw > 0 && ch > 0) {
            if (static_cast<double>(fw) / cw <= static_cast<double>(fh) / ch) {
                height = ch;
                width = std::max(1, ch * fw / fh);
            } else {
                width = cw;
                height = std::max(1, cw * fh / fw);
            }
        }
        nx = (cw - width) / 2;
        ny = (ch - height) / 2;
    }
    out.wanted = {nx, ny, nx + width, ny + height};
    out.move = nx != x || ny != y;
    out.resize = width != Width(in.current) || height != Height(in.current);
    return out;
}

// Gathers the measurements for ComputeFrameFit from the current application and its windows, then
// carries out the result. The recorded size in the creation descriptor is updated along the way,
// so a later call starts from the limited size.
void FitWindowToFrame() {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !app->frameWindow || !app->frameWindowRecord) return;
    if (app->frameWindowRecord->flags & kRecordMdiClientFrame) return;
    plat::WindowHandle frameWindow = app->frameWindow;
    plat::WindowHandle parent = plat::GetParent(frameWindow);
    if (!parent) parent = MainWindow();

    FitInput in;
    plat::Rect r;
    plat::GetWindowRect(frameWindow, &r);
    plat::Rect client;
    // The rule compares client areas, so the frame window's client rectangle is converted through
    // screen coordinates into the parent's. The outer rectangle in `r` is only needed later for
    // the border size.
    plat::GetClientRect(frameWindow, &client);
    plat::Point origin{0, 0};
    plat::ClientToScreen(frameWindow, &origin);
    plat::Point at = origin;
    plat::ScreenToClient(parent, &at);
    in.current = {at.x, at.y, at.x + client.Width(), at.y + client.Height()};
    ApplicationRecord* top = TopLevelApplication(app);
    in.subApplication = app->parent != nullptr;
    in.creationFlags = app->creationFlags;
    if (app->creation) {
        in.recordedWidth = app->creation->width;
        in.recordedHeight = app->creation->height;
    }
    // The MDI, stretch and position flags come from the top-level application even for a
    // sub-application, while the frame and header sizes are the application's own.
    in.mdi = (top->header.flags2 & kAppFlags2Mdi) != 0;
    in.flags1 = top->header.flags1;
    in.flags2 = top->header.flags2;
    in.frameExists = app->currentFrame != nullptr;
    if (app->currentFrame) {
        in.frameWidth = app->currentFrame->width;
        in.frameHeight = app->currentFrame->height;
    } else {
        in.frameWidth = app->header.windowWidth;
        in.frameHeight = app->header.windowHeight;
    }
    plat::Rect mainClient;
    // This is the client area of the parent found above, which for a sub-application need not be
    // the main window.
    plat::GetClientRect(parent, &mainClient);
    in.clientWidth = mainClient.Width();
    in.clientHeight = mainClient.Height();
    in.screenWidth = Shell().screenWidth;
    in.screenHeight = Shell().screenHeight;

    const FitResult fit = ComputeFrameFit(in);
    // -1 means that there is nothing to store. This stands before the early return because the
    // limit has to be recorded even when the window already has the right size.
    if (fit.storedWidth >= 0 && app->creation) {
        app->creation->width = static_cast<int16_t>(fit.storedWidth);
        app->creation->height = static_cast<int16_t>(fit.storedHeight);
    }
    if (!fit.move && !fit.resize) return;
    // A maximised window is neither moved nor resized here; after a size difference it is still
    // redrawn and its actual size recorded.
    const bool zoomed = plat::IsZoomed(frameWindow);
    namespace swp = plat::swp;
    if (!fit.resize) {
        if (!zoomed)
            plat::SetWindowPos(frameWindow, nullptr, fit.wanted.left, fit.wanted.top, 0, 0,
                               swp::NoSize | swp::NoZOrder | swp::NoActivate);
        return;
    }
    if (!zoomed) {
        // The wanted size is the client's; the window adds its frame.
        const int32_t frameW = r.Width() - client.Width(), frameH = r.Height() - client.Height();
        uint32_t flags = swp::NoZOrder | swp::NoActivate | (fit.move ? 0 : swp::NoMove);
        plat::SetWindowPos(frameWindow, nullptr, fit.wanted.left, fit.wanted.top, fit.wanted.Width() + frameW,
                           fit.wanted.Height() + frameH, flags);
    }
    plat::InvalidateRect(frameWindow, nullptr, true);
    // Runs only when the size differs, as a mere move has already returned.
    FreeFrameEffectSurface(app->currentFrame);
    if (!IsFullScreen()) Window_ResetScreenDevice(app->frameWindowRecord);
    // The record must match what is on the screen: a maximised window kept its size, so its client
    // area is measured again, while another one has been given the wanted size. The fields are 16
    // bits wide.
    if (app->parent && app->creation) {
        if (zoomed) {
            plat::GetClientRect(frameWindow, &client);
            app->creation->width = static_cast<int16_t>(client.Width());
            app->creation->height = static_cast<int16_t>(client.Height());
        } else {
            app->creation->width = static_cast<int16_t>(fit.wanted.Width());
            app->creation->height = static_cast<int16_t>(fit.wanted.Height());
        }
    }
}

// Windows docked to one edge share it instead of stacking, so a margin is the largest size among
// the shown ones, not their sum. In an 800 x 600 client with a top window of 50, a bottom one of
// 30 and a left one of 120, the left window runs from y 50 to 570 and the MDI client gets 120, 50,
// 800, 570.
DockLayout ComputeDockLayout(int32_t clientWidth, int32_t clientHeight, std::vector<DockedWindow>& docked) {
    DockLayout out;
    int32_t& left = out.margins[0];
    int32_t& top = out.margins[1];
    int32_t& right = out.margins[2];
    int32_t& bottom = out.margins[3];
    // Top and bottom windows span the whole width.
    for (DockedWindow& d : docked) {
        const uint32_t side = d.creationFlags & kCreationDockSide;
        const int32_t h = Height(d.rect);
        if (side == kDockTop) {
            // A hidden window adds no margin but still gets its rectangle.
            if (d.shown) top = std::max(top, h);
            d.rect = {0, 0, clientWidth, h};
        } else if (side == kDockBottom) {
            // The margin grows before the rectangle is taken from it: a single shown window 30
            // high in a client of 600 lies from 570 to 600, whereas a single hidden one starts at
            // 600, just outside.
            if (d.shown) bottom = std::max(bottom, h);
            d.rect = {0, clientHeight - bottom, clientWidth, clientHeight - bottom + h};
        }
    }
    // Left and right windows stand between them.
    const int32_t between = std::max(0, clientHeight - top - bottom);
    // Needs a second pass, because the height left over is only known once all top and bottom
    // windows have been seen.
    for (DockedWindow& d : docked) {
        const uint32_t side = d.creationFlags & kCreationDockSide;
        const int32_t w = Width(d.rect);
        if (side == kDockLeft) {
            if (d.shown) left = std::max(left, w);
            d.rect = {0, top, w, top + between};
        } else if (side == kDockRight) {
            if (d.shown) right = std::max(right, w);
            d.rect = {clientWidth - right, top, clientWidth - right + w, top + between};
        }
    }
    // Margins larger than the client area can turn this rectangle inside out; LayoutChildWindows
    // limits the size to 0 when it applies it.
    out.mdiClient = {left, top, clientWidth - right, clientHeight - bottom};
    return out;
}

// Collects the docked sub-applications, has ComputeDockLayout place them, then writes the result
// to their descriptors and windows. `apps` and `docked` are filled in step, so one index names the
// same window in both.
void LayoutChildWindows() {
    plat::WindowHandle main = MainWindow();
    if (!main) return;
    plat::Rect client;
    plat::GetClientRect(main, &client);
    // With an empty client area, as when the main window is minimised, the layout would overwrite
    // the recorded sizes with zeros.
    if (client.Width() == 0 && client.Height() == 0) return;
    RunGlobals& run = Run();
    std::vector<ApplicationRecord*> apps;
    std::vector<DockedWindow> docked;
    for (int32_t i = 0; i < run.openCount; ++i) {
        ApplicationRecord* app = run.open[i];
        if (!app || !app->parent || !(app->creationFlags & kCreationDocked) || !app->creation) continue;
        const CreationDescriptor& c = *app->creation;
        DockedWindow d;
        d.creationFlags = app->creationFlags;
        d.shown = c.shown != 0;
        d.rect = {c.x, c.y, c.x + c.width, c.y + c.height};
        apps.push_back(app);
        docked.push_back(d);
    }
    const DockLayout layout = ComputeDockLayout(client.Width(), client.Height(), docked);
    std::copy(std::begin(layout.margins), std::end(layout.margins), Shell().mdiMargins);
    namespace swp = plat::swp;
    for (size_t i = 0; i < apps.size(); ++i) {
        CreationDescriptor& c = *apps[i]->creation;
        const plat::Rect& r = docked[i].rect;
        // Written for hidden windows too, so their descriptors follow the main window's size and
        // hold a current place when they are shown.
        c.x = static_cast<int16_t>(r.left);
        c.y = static_cast<int16_t>(r.top);
        c.width = static_cast<int16_t>(r.right - r.left);
        c.height = static_cast<int16_t>(r.bottom - r.top);
        plat::WindowHandle window = apps[i]->frameWindow;
        // Only the window calls are skipped for hidden, absent or maximised windows; the
        // descriptor above has already been updated.
        if (!docked[i].shown || !window || plat::IsZoomed(window)) continue;
        plat::SetWindowPos(window, nullptr, c.x, c.y, c.width, c.height, swp::NoZOrder | swp::NoActivate);
        plat::InvalidateRect(window, nullptr, true);
    }
    if (WindowContext* record = MainWindowRecord(); record && record->mdiClient) {
        const plat::Rect& m = layout.mdiClient;
        plat::SetWindowPos(record->mdiClient, nullptr, m.left, m.top, std::max(0, m.right - m.left),
                           std::max(0, m.bottom - m.top), swp::NoZOrder | swp::NoActivate);
    }
}

} // namespace quillrun
