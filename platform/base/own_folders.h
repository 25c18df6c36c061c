// Folders of the user's own, and the rule for using a folder in a folder that
// other users share (the folder for temporary files).
//
// A folder is the user's own when it is a folder itself (no link followed to
// reach it), owned by the process's effective user, and nobody else may write
// into it: then nothing inside it was put there by another user. The check is
// made on the opened descriptor, never on a name that may change meanwhile,
// and folders inside one are opened relative to it, one name at a time.
//
// This file stands alone (POSIX only; it also defines folders.h's
// TempFolderPath): the online-platform client library builds it into itself,
// so that it keeps the same rules without the platform.
#pragma once

#include <string>

namespace plat {

// What an open folder is to the process's user.
enum class FolderOwnership {
    NotOwn,      // not a folder, or someone else's
    OpenToOthers, // the user's, but others may write into it
    Own,         // the user's, and only the user's to change
};
FolderOwnership OwnershipOf(int folder);

// The path from the root of the open folder, when no other user can make it
// name another folder: every folder on the way (the folder too) is a folder
// itself (no link), owned by the process's effective user or by root, and
// nobody else may write into it, or only as a sticky folder lets them (its
// entries moved or removed by their owners alone). Empty otherwise, or when
// the path cannot be read.
std::string SteadyPathOf(int folder);

// Opens the folder `name` (one name, no '/') inside the folder open as
// `parent` (AT_FDCWD: the current folder) without following a link; with
// `create`, makes it first (open to the user only) when no entry of that
// name exists. Answers its descriptor (O_PATH, closed on exec) when it is the
// user's own, else -1: *taken (may be null) is then set when an entry of that
// name is there that is not (a link, a file, someone else's folder, a folder
// others may write into).
int OpenOwnFolderAt(int parent, const std::string& name, bool create, bool* taken = nullptr);

// The folders of a '/'-separated relative path below `parent`, each opened
// (and with `create` made) by OpenOwnFolderAt: a link, or a folder not the
// user's own, anywhere on the way gives -1.
int OpenOwnFolders(int parent, const std::string& relative, bool create);

// A folder of the user's own in `shared` (a folder other users may write
// into, such as the folder for temporary files) for a fixed name:
// - "<shared>/<name>" when it is the user's own or is made now;
// - when someone else has that name, "<shared>/<name>-<user id>" the same way;
// - when that is taken too, a new folder "<shared>/<name>-<user id>-" and six
//   random characters, made once per process for that name and used again
//   while it stays the user's own.
// Answers the path, made and checked (no link at its last name); empty when
// no folder can be had. In a folder whose entries only their owners may
// rename or remove (the sticky bit of /tmp), the path keeps naming that
// folder afterwards.
std::string OwnFolderIn(const std::string& shared, const std::string& name);

// Six random characters of [0-9A-Za-z], for a new name in a shared folder.
std::string RandomNameCharacters();

} // namespace plat
