// Message boxes: dialog boxes of our own (dialog_box.h), drawn as the other
// boxes are, over their owner. Every box is recorded (owner, text, caption,
// flags, answer). With a real display the box is shown and waits (on the
// display's thread); headless, or on another thread, a box runs only when a
// script waits for MessageBoxDialogId, else none is shown and the answer is
// the one set for tests, or the box's default button. Escape and the frame's
// close button back out: Cancel where the box has it, else No, else Abort,
// else OK. mb::DefaultButton2 and 3 make the second or third button the
// default (focused, answering Enter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace plat {

// The template id message boxes are recorded and scripted under (beyond any
// module's 16-bit ids). The text is item 21, the icon's place item 20, each
// button has its answer as id.
constexpr uint32_t MessageBoxDialogId = 0x10000;

struct MessageBoxRecord {
    WindowHandle owner = nullptr;
    std::u16string text;
    std::u16string caption;
    uint32_t flags = 0;
    int answer = 0;
};

// Answers an answer:: value.
int ShowMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t flags);
std::vector<MessageBoxRecord> MessageBoxLog();
void ClearMessageBoxLog();
// The answer of the next headless boxes (0: the default button of each box).
void SetMessageBoxAnswer(int answer);

} // namespace plat
