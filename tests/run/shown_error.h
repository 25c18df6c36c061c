// The error id whose box the player showed last, read back from the recorded
// message boxes: the box's text is the id's string (after the file name for
// id 4). 0 when no box was shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/resources.h"
#include "platform/window/window_msgbox.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/translation/import_hooking.h"

namespace quilltest {

inline int ShownErrorId() {
    const std::vector<plat::MessageBoxRecord> boxes = plat::MessageBoxLog();
    if (boxes.empty()) return 0;
    const std::u16string& text = boxes.back().text;
    for (int32_t id = 1; id < 100; ++id) {
        char16_t string[quillrun::kErrorStringCapacity] = {};
        if (quillrun::PlayerImports().LoadStringW(quillrun::PlayerModule(), static_cast<uint32_t>(id), string,
                                                  quillrun::kErrorStringCapacity) <= 0)
            continue;
        if (text == string || (id == quillrun::kErrorOpeningFile && text.ends_with(std::u16string(u" : ") + string)))
            return id;
    }
    return -1;
}

} // namespace quilltest
