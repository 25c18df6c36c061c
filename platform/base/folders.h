// Folders: making and removing them, removing files, the current folder and
// the system's folder for temporary files.
//
// Paths are native (UTF-8, '/'). As in files.h, a path that does not exist as
// written is looked up again without regard to case.
#pragma once

#include <string>

namespace plat {

// The folder for temporary files: $TMPDIR when set, else /tmp; no trailing '/'.
// Always absolute: a relative $TMPDIR is taken from the folder that was
// current when that value was first read.
std::string TempFolderPath();

enum class MakeFolderResult {
    Made,   // the folder is new
    Exists, // an entry of that name was there already (folder or not)
    Failed, // any other refusal (no parent, no permission, no space)
};
// Makes one folder, atomically: two callers never both see Made for one name.
// A private folder is open to its owner only; others follow the process's mask.
MakeFolderResult MakeFolder(const std::string& path, bool privateToOwner = false);
// The same at the path exactly as written (no case-blind lookup).
MakeFolderResult MakeFolderAsNamed(const std::string& path, bool privateToOwner = false);

enum class RemoveResult {
    Removed,
    NotFound, // nothing of that name exists
    Failed,   // it exists and stays (a folder given to RemoveFile, a folder not empty)
};
RemoveResult RemoveFile(const std::string& path);
// Removes an empty folder.
RemoveResult RemoveFolder(const std::string& path);

// True when the path names a folder that can be entered and read.
bool IsFolder(const std::string& path);
// True when the entry of that exact name is itself a folder (not a link to
// one) owned by the process's user (others may write into it or not).
bool IsOwnFolder(const std::string& path);
// A folder of the user's own in the folder for temporary files for a fixed
// name: that name, or where another user has it a folder of the user's own
// beside it (OwnFolderIn, own_folders.h). Empty when none can be had.
std::string OwnTempFolder(const std::string& name);

// The process's current folder (empty when it cannot be told) and changing it.
std::string CurrentFolder();
bool SetCurrentFolder(const std::string& path);

} // namespace plat
