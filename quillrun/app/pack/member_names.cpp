#include "quillrun/app/pack/member_names.h"

#include <algorithm>

namespace quillrun {

namespace {

// Every part of the name (parts are separated by '\') names an entry.
bool EveryPartNamed(std::u16string_view name) {
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find(u'\\', start), name.size());
        const std::u16string_view part = name.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        if (end == name.size()) return true;
        start = end + 1;
    }
}

} // namespace

bool IsNameInsideFolder(std::u16string_view name) {
    if (name.empty() || name[0] == u'/' || name[0] == u'\\') return false;
    if (name.find_first_of(std::u16string_view(u"\0:", 2)) != std::u16string_view::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"/\\", start);
        if (end == std::u16string_view::npos) end = name.size();
        if (name.substr(start, end - start) == u"..") return false;
        start = end + 1;
    }
    return true;
}

bool IsPackMemberName(std::u16string_view name) {
    return !name.empty() && name.size() <= kMaxMemberName && IsNameInsideFolder(name) &&
           name.find(u'/') == std::u16string_view::npos && EveryPartNamed(name);
}

} // namespace quillrun
