// The names of the files a program carries for its temporary folder: the
// members of its pack and its extra files. The player refuses a name these
// refuse, and the application builder (tools/quillbuild, which compiles
// member_names.cpp too) refuses to write one; so this file stands on the
// standard library alone.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillrun {

// The longest member name, in UTF-16 characters.
inline constexpr size_t kMaxMemberName = 259;

// True for a relative name that stays inside the folder it is joined to: not
// empty, no NUL, no ':' (no drive), no leading separator and no ".." part.
bool IsNameInsideFolder(std::u16string_view name);

// True for a name a pack member may have: 1 to kMaxMemberName characters,
// inside its folder (IsNameInsideFolder), its folders separated by '\' only
// (no '/'), and every part between the separators naming an entry: none is
// empty, "." or "..". So the last part is a file, every folder of a member is
// a real sub-folder of the pack folder, and at exit removing the folders of a
// member's path, deepest first, removes exactly what was made for it.
bool IsPackMemberName(std::u16string_view name);

} // namespace quillrun
