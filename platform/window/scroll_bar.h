// The scroll-bar control: a child window of the class "SCROLLBAR", drawn by
// us, horizontal or (style SBS_VERT) vertical, with a range and a thumb. Its
// arrows, the page areas on either side of the thumb and the thumb dragged
// send msg::HScroll or msg::VScroll to the parent: wParam = the scroll code |
// the position << 16 (all 32 bits of it, so its low 16 bits are where a 16-bit
// reader looks), lParam = the bar's handle. An arrow or page area held down
// steps again after 250 ms and then every 50 ms while the pointer stays on it
// (a page area: until the thumb reaches the pointer); the release sends
// sb::EndScroll. The wheel (msg::MouseWheel) steps three lines a notch, up or
// left away from the user, then sends sb::EndScroll.
//
// Geometry along the bar: an arrow square at each end (as long as the bar is
// thick, or half the bar when it is shorter than two of them), the track
// between them and in it a square thumb, placed by the position within the
// range; no thumb when the track is shorter than the thumb or the range is
// empty.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace plat {

inline constexpr char16_t kScrollBarClass[] = u"SCROLLBAR";

// Styles of the class (the low word of the window style).
namespace sbs {
constexpr uint32_t Horizontal = 0x0000;
constexpr uint32_t Vertical = 0x0001;
} // namespace sbs

// Scroll codes (the low word of wParam).
namespace sb {
constexpr uint32_t LineUp = 0;        // also line left
constexpr uint32_t LineDown = 1;      // also line right
constexpr uint32_t PageUp = 2;
constexpr uint32_t PageDown = 3;
constexpr uint32_t ThumbPosition = 4; // the drag ended at the position
constexpr uint32_t ThumbTrack = 5;    // the thumb is being dragged to the position
constexpr uint32_t Top = 6;
constexpr uint32_t Bottom = 7;
constexpr uint32_t EndScroll = 8;     // the button was released
} // namespace sb

// The thumb's position that msg::HScroll and msg::VScroll carry with
// sb::ThumbPosition and sb::ThumbTrack: the 32 bits above the code (a
// 16-bit read loses the positions of a range past 32,767).
inline int32_t ScrollMessagePosition(uintptr_t wParam) {
    return static_cast<int32_t>(static_cast<uint32_t>(wParam >> 16));
}

// The range (min <= max; the position is clamped into it). False for a
// window that is not a scroll bar.
bool SetScrollRange(WindowHandle bar, int32_t minimum, int32_t maximum, bool redraw);
bool GetScrollRange(WindowHandle bar, int32_t* minimum, int32_t* maximum);
// Moves the thumb (clamped into the range); answers the previous position.
int32_t SetScrollPos(WindowHandle bar, int32_t position, bool redraw);
int32_t GetScrollPos(WindowHandle bar);

namespace detail {
intptr_t ScrollBarProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
} // namespace detail

} // namespace plat
