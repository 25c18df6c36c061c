// Message boxes. Every box is recorded (owner, text, caption, flags, answer);
// headless, none is shown and the answer is the one set for tests, or the
// first button of the box. With a real display the box is shown and waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace plat {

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
// The answer of the next headless boxes (0: the first button of each box).
void SetMessageBoxAnswer(int answer);

} // namespace plat
