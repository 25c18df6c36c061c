/*
 * Routes each text operation to the real display's clipboard when there is one, converting between
 * UTF-16 and UTF-8, and otherwise to a mutex-guarded string in memory. Emptying is the same path
 * as setting an empty text.
 */
#include "platform/window/clipboard.h"

#include <mutex>

#include "platform/base/utf.h"
#include "platform/window/display_backend.h"

namespace plat {

namespace {

// The headless clipboard.
std::mutex memoryMutex;
std::u16string memoryText;
bool memoryHasText = false;

} // namespace

bool IsClipboardTextAvailable() {
    if (detail::DisplayBackend* backend = detail::RealDisplay()) return backend->HasClipboardText();
    std::lock_guard<std::mutex> lock(memoryMutex);
    return memoryHasText;
}

bool GetClipboardText(std::u16string* out) {
    if (!out) return false;
    // Cleared before either path, so a failed read leaves no stale text with the caller.
    out->clear();
    if (detail::DisplayBackend* backend = detail::RealDisplay()) {
        std::string utf8;
        if (!backend->ClipboardText(&utf8)) return false;
        *out = Utf8ToUtf16(utf8);
        return true;
    }
    std::lock_guard<std::mutex> lock(memoryMutex);
    if (!memoryHasText) return false;
    *out = memoryText;
    return true;
}

bool SetClipboardText(std::u16string_view text) {
    if (detail::DisplayBackend* backend = detail::RealDisplay()) return backend->PlaceClipboardText(Utf16ToUtf8(text));
    std::lock_guard<std::mutex> lock(memoryMutex);
    memoryText.assign(text);
    // Empty text counts as no text, so a later GetClipboardText returns false.
    memoryHasText = !text.empty();
    return true;
}

bool EmptyClipboard() { return SetClipboardText(u""); }

} // namespace plat
