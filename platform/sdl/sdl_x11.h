// What the SDL back end does on an X display beyond SDL itself: its own wait
// on the display's connection, and an error handler that outlives windows.
// Kept apart so that the X headers' names meet no other file.
#pragma once

#include <SDL.h>

namespace plat::detail {

// The X connection an SDL window is shown through; null on other drivers.
void* X11DisplayOf(SDL_Window* window);
// Flushes what the program has sent, then tells whether events wait to be
// read (already read from the connection or arrived on it).
bool X11EventsWaiting(void* display);
// The descriptor of the connection, for poll().
int X11Descriptor(void* display);
// Puts in an error handler that drops errors about windows already gone
// (another connection's request can name a window this one has just
// destroyed) and hands every other error to the handler it replaces. Once
// per process; later calls do nothing.
void X11KeepGoingOnGoneWindows();
// What the display's own event of a key press tells: whether the layout's
// third-level shift (AltGr) was held, and what the layout's group in force
// puts on the key.
struct X11KeyPress {
    bool levelThree = false;
    // The key's character at the group's first level (0: none, or a symbol
    // that is no character).
    char32_t symbol = 0;
    // Whether the group has Latin letters on any key.
    bool latinLetters = false;
};
// False (nothing written) for any event but an X display's key press.
bool X11KeyPressOf(const SDL_Event& e, X11KeyPress* out);

} // namespace plat::detail
