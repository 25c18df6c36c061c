// The application writer: the application data that a JSON description
// describes (`quillbuild app`, and `quillbuild pack --app`).
//
// The description is a JSON object; every key is optional except "frames":
//   "name", "about" (the About box's second line), "aboutText", "help": strings
//   "strings": "utf16" (default) or "8bit"; "codePage": number (8-bit data)
//   "build": the authoring tool's build number (290)
//   "window": {"width", "height", "border"}; "frameRate": number (50)
//   "flags1", "flags2", "flags3", "displayMode": the header's words
//   "score", "lives": initial values; "players": [{"control", "keys": [8 codes]}]
//   "protect": {"folder": string}: the recorded folders, the chunk key, the
//       enciphered chunks and the integrity check
//   "compress": true: the menu and the layers stored compressed
//   "menu": {"extended": bool, "bar": [ITEM...], "accelerators": [{"key", "id",
//       "shift", "control", "alt", "checked" (flag 0x40)}]}; ITEM is {"text", "id",
//       "grayed", "checked"}, {"text", "items": [ITEM...]} or {"separator": true}
//   "extensions": [file name...]: the extension modules, slot by slot ("Box.qlx")
//   "movementModules": [file name...]: the movement modules ("ToAndFro.mvx")
//   "fonts": [{"height" (pixels; negative: the characters' height), "width",
//       "weight" (400), "italic": bool, "face"}]: the font bank, by index
//   "images": [{"width", "height" (1 to 4096), "colour" ("#RRGGBB" or a
//       number), "border" (a colour: a 2-pixel frame round the image), "band":
//       {"colour", "top", "height"} (rows of a second colour), "hotSpot": [x,
//       y], "actionPoint": [x, y], "digit": {"character" ("0" to "9" or "-"),
//       "colour"}: the character drawn in seven segments, a seventh of the
//       width clear at each side}]: the image bank,
//       32-bit solid pictures numbered from 0 in the order given; definitions
//       name them by index
//   "sounds": [{"name" (1 to 64 characters, unique regardless of case),
//       "frequency" (Hz of its tone, 20 to 20000: 880), "ms" (its length, 1
//       to 10000: 150), "rate" (samples a second, 8000 to 48000: 22050),
//       "volume" (0 to 100: 50)}]: the sound bank, samples numbered from 0 in
//       the order given, each a 16-bit mono WAV file of a sine tone that fades
//       out, written by the media writer; parameters name them
//   "definitions": [{"handle" (default its index), "name", "type" (0 a quick
//       backdrop, 1 a backdrop, 2 and above)
//       or "extension" (a file name of "extensions": its slot's type, 32 + slot),
//       "flags" (the data's object flags; without 0x4 a moving object is
//       never erased and leaves its old pictures behind), "options" (the option word, default 8:
//       visible at start), "identifier" (four characters), "qualifiers": [up to
//       eight numbers from 0 to 32767: the qualifiers it carries], "editData":
//       {"version", "words": [number or "#RRGGBB"...]} (stored as {u32 size,
//       u32 0, u32 version, the words as u32}), "movements": [MOVEMENT...],
//       "animations":
//       [ANIMATION or null...] (by animation number: 0 stopped, 1 walking, 2
//       running, 3 appearing, 4 disappearing; null: none; needs flags 0x20),
//       and for a text (type 3) "width", "height" (its display size) and
//       "paragraphs": [{"font" (an index of "fonts"; none: the default font),
//       "flags" (the paragraph flags: 0x1 centred, 0x2 right, 0x4 vertically
//       centred, 0x8 bottom, 0x20 single line), "colour", "text"}], the first
//       one shown; for a sub-application (type 9) "subApplication": {"width",
//       "height" (320, 200), "flags" (the SubApplicationFlags), "startFrame" (a
//       frame of this application, run when "file" is not given), "file" (the
//       application file to run), "icon" (4 or 8: a small icon of that depth)};
//       for a formatted text (type 8) "width", "height",
//       "textOptions" (0x1 transparent, 0x2 vertical bar, 0x4 horizontal bar,
//       0x8 hidden text shown), "colour" (its background) and "rtf" (the RTF
//       text) or "rtfFile" (a file of it, from the description's folder)},
//       and for a score (type 5), lives (6) or counter (7)
//       "display": {"kind" (1 digit images, 2 vertical bar, 3 horizontal
//       bar, 4 an image chosen by the value, lives: one a life, 5 text),
//       "width", "height" (1 to 32767: the bars' and the text's frame),
//       "player" (score and lives: 1 to 4, 1), "format" (the number format
//       word), "images" (kind 1: 14 of "images" for "0" to "9", "-", "+", ".",
//       "e", null for none; kind 4: the list), "font" (kind 5: an index of
//       "fonts"), "colour" (kind 5), "shape" (bars: {"fill" (1 solid, 2
//       gradient), "thickness", "border", "colour", "colour2", "vertical"})}
//       (none: nothing shown) and for a counter "limits": {"initial",
//       "minimum", "maximum"} (0, 0 and 0)];
//       backdrops (types 0 and 1) take instead "obstacle" (0 none, 1 obstacle,
//       2 platform, 3 ladder, 4 excluded), "collision" (0 fine, 1 box: the
//       default), "width" and "height" (an image backdrop: the image's by
//       default), "image" (type 1: a number of "images") or "shape" (type 0):
//       {"shape" (1 line, 2 rectangle, 3 ellipse), "fill" (0 none, 1 solid, 2
//       gradient, 3 motif), "thickness", "border" (colour), "colour", "colour2"
//       (colours; a motif's "colour" is the number of an image), "vertical":
//       bool, "mirror" (line flags 1 and 2)}
//   MOVEMENT: a module's {"module" (a file name of "movementModules"),
//       "identifier" (four characters), "data": [number...] (the module's
//       private data, as u32)}, or a built-in one {"type" (1 mouse, 2 race
//       car, 3 eight directions, 4 bouncing ball, 9 platform), "player" (0 to 4;
//       1, the ball 0), "moveAtStart" (true), "bisect" (option bit 0: false),
//       "directions" (the initial direction mask, 1), then the type's fields:
//       mouse "left", "right", "top", "bottom" (offsets from the place at
//       start, 0); race car "maxSpeed" (0 to 250: 50), "acceleration",
//       "deceleration" (50), "rotatingSpeed" (0 to 100: 50), "directionCount"
//       (0 to 3: 4, 8, 16 or 32 directions; 3), "reverse" (false); eight
//       directions "maxSpeed", "acceleration", "deceleration" (as the race
//       car's), "allowed" (the directions it may take, a mask: all); bouncing
//       ball "speed" (0 to 250: 50), "randomiser" (0 to 100: 0), "angles" (0 to
//       2: 8, 16 or 32 directions; 2), "security" (0 to 100: 0), "deceleration" (0);
//       platform (type 9) "maxSpeed", "acceleration", "deceleration" (as the race
//       car's), "jumpControl" (0 none, 1 up and a side, 2 fire 1, 3 fire 2: 1),
//       "gravity" (0 to 100: 20), "jumpStrength" (0 to 250: 40);
//       or a path {"type": 5, "moveAtStart" (true), "loop", "returnToStart",
//       "reverse" (at the end; all false), "nodes": [{"dx", "dy" (pixels),
//       "speed" (0 to 250: 50), "pause" (20 ms units: 0), "name" ("")}...]}}
//   ANIMATION: [{"direction" (0 to 31, 0 = right, counter-clockwise; default
//       0), "minSpeed", "maxSpeed" (0 to 100: frames x 100 a tick), "repeat"
//       (plays; 0 = forever), "loopBack" (the frame after the last), "frames":
//       [image index...]}...]
//   "frames": [{"name", "width", "height", "background" ("#RRGGBB" or a number),
//       "flags", "password", "layers": [{"name", "flags" (0x1/0x2 scroll with
//       the coefficients, 0x10 visible, 0x20/0x40 wrap), "x", "y" (the
//       coefficients)}] (each layer's first item and count follow the items),
//       "pasteMaximum" (the pasted backdrops a layer keeps at most),
//       "items": [{"definition" (a handle), "x", "y", "layer", "number"
//       (default its index + 1)}], "fadeIn", "fadeOut": TRANSITION,
//       "events": [EVENT...]}]
//   TRANSITION is {"module" (a file name, "quilltrans.trans"), "effect" (four
//       characters, "FADE"), "duration" (milliseconds), "colour" ("#RRGGBB" or a
//       number: the fade goes from or to it instead of the default),
//       "parameters": [byte...] (the effect's parameter block)}
//   EVENT: {"conditions": [ITEM...], "actions": [ITEM...]}: one event group
//   ITEM: {"type" (-7 to -1: player, keyboard and mouse, creation, timer,
//       frame, speaker, system), "object" (a definition's name: its type and
//       object info) or "qualifier" (a number the definitions carry: their
//       type, which must be one), "number" (a condition's negative, an action's from 0;
//       an object's own routines from 80, own conditions from -81), "flags"
//       (the item's flags byte; 32 files a group's first condition in the
//       list polled every tick), "negated": bool, "parameters": [PARAMETER...]};
//       a condition {"type": -1, "number": -25} (logical) or -24 (filtered)
//       separates OR branches, each branch's first condition filed as a group's first
//   PARAMETER: {"code", then one of "value" (a number: 32 bits for codes 2,
//       24 and 29, else 16), "key" (a key's name: "Space", "Escape", "Enter",
//       "Tab", "Left", "Up", "Right", "Down", "Shift", "Control", "Delete", "Backspace", "A" to "Z",
//       "0" to "9", "F1" to "F12"; 16 bits), "expression" (infix: numbers,
//       "strings", global(N), mousex, mousey, framerate, timer, - ( ) + - * / % ^ & | xor, Distance(x1, y1,
//       x2, y2), VectorAngle(x, y), Range(v, low, high), RandomRange(a, b)
//       and object expressions such as X("Amber box"), Height("Green box")
//       or DistanceTo("Signal", x, y) (event_writer.h lists them), or any
//       expression of an object by number, Expression("Steam", 82) (an
//       extension's expression n as 80 + n); with "comparison"
//       (0 to 5) before its tokens for codes 23 and 46) or "create" (code 9:
//       {"x", "y", "layer" (0), "directions" (a mask: 1), "item" (the index of
//       a frame item, -1 none), "definition" (a handle)}: an absolute place),
//       "object" or "qualifier" (code 1: as an item's, an object parameter)
//       or "sample" (codes 6 and 35: a name of "sounds"; with "sampleFlags",
//       the parameter's flags word, 0: bit 0 lets the play replace a busy
//       channel's sound) or "group" (code 39: the index in "events" of the
//       event that opens the group, first condition {"type": -1, "number":
//       -10}, whose parameter is {"code": 38, "value": its flags})}
#pragma once

#include <string>

#include "tools/quillbuild/common.h"

namespace quillbuild {

// The application data of the description in that file (the files it names
// are read from its folder); fails naming what is wrong.
Bytes BuildApplication(const std::string& descriptionPath);

} // namespace quillbuild
