// The checks of what `quillbuild pack` is given. Each refuses (Fail), naming
// the cause, what would make a program that cannot start: the player ends such
// a start without a word, so the builder must say it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/writers/pack_writer.h"
#include "tools/quillbuild/common.h"

namespace quillbuild {

// PROGRAM must be the player's image: an ELF image with the player's
// extra-file block (its section .quill_extra); the packed player serves as
// well.
void CheckProgramImage(const std::string& path, const Bytes& image);

// A member's name, given in UTF-8: one the player writes (its own rule,
// quillrun::IsPackMemberName) and whose parts a file name on disk can hold,
// not given before in any case (`folded` holds the names given before, case
// folded as the player compares them). Answers the name in UTF-16.
std::u16string CheckMemberName(const std::string& name, std::set<std::u16string>& folded);

// An extra file's name, given in UTF-8: one the player writes into its
// temporary folder (quillrun::IsNameInsideFolder), whose parts a file name on
// disk can hold, that names a file (its last part neither empty nor "."), not
// the name of a member (the player never writes over one), and whose folder,
// if it has one, a member is written into (the player makes no folder for an
// extra file). Answers the name in UTF-16.
std::u16string CheckExtraFileName(const std::string& name, const std::vector<quilltest::PackMember>& members);

// The runtime library member (quillcore.so) put first, as the player expands
// the other members with it; refuses a pack without one, or with one named in
// another case (the player loads it by its exact name).
void PlaceRuntimeLibraryFirst(std::vector<quilltest::PackMember>& members);

} // namespace quillbuild
