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

// Notes the server time of a key or button event the display told (the
// user's last input), which activations made in answer to it carry.
void X11NoteUserTime(const SDL_Event& e);
// Gives a shown window the keyboard as the program's answer to the user's
// last input: the window manager is asked to activate it with that input's
// time (a request without one it may take for focus stealing and refuse).
// While a window of the program has the keyboard (keyboardHere), and always
// with no window manager, the focus is also set on it here at once. False
// when the window is not on an X display (the caller falls back on SDL's
// raise).
bool X11ActivateWindow(SDL_Window* window, bool keyboardHere);
// Shows a window that takes no activation (a drop-down) without giving it
// the keyboard, not even for a moment: SDL gives every window it shows the
// X input focus when it saw no window manager at its start, and the focus's
// going and coming makes it release every key held and press the modifiers
// again (Alt pressed anew closes the menu just opened). Mapped and raised
// here; SDL learns it is shown from the map's own event, taken at once.
// False (nothing done) when the window is not on an X display: the caller
// shows it through SDL.
bool X11ShowWithoutKeyboard(SDL_Window* window);
// With no window manager nobody gives the keyboard back when the window that
// holds it goes: the window about to go (or be hidden) that holds the focus
// hands it to `next` (shown, another window). Called before `leaving` goes;
// nothing with a window manager, which moves the focus by its own rule.
void X11HandKeyboardOn(SDL_Window* leaving, SDL_Window* next);

// Whether the window is shown on an X display that no window manager runs on
// (nobody answers SDL's requests for full screen there).
bool X11Unmanaged(SDL_Window* window);
// The window's place and size on the screen as the server has it; false when
// it is not on an X display.
bool X11Place(SDL_Window* window, SDL_Rect* out);
// Places and sizes the window on the screen itself, as a client with no window
// manager does, and raises it (`raise`); false when it is not on an X display.
bool X11MoveResize(SDL_Window* window, const SDL_Rect& place, bool raise);
// Tells the window manager that a window is a box with the small frame: moved
// and closed (and sized when `resizable`), never minimised or maximised. Made
// before the window is first shown.
void X11MarkAsBox(SDL_Window* window, bool resizable);

} // namespace plat::detail
