// Saved positions: the position file (.qls) that holds the running frame's
// whole state, its writer and reader, the dialogs that choose it, and the
// typed values and effect heads that its blocks share with the objects'.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/files.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/position_stream.h"

class CEffectEx;

namespace quillrun {

inline constexpr char kPositionMagic[] = "QLW2Position:";
inline constexpr size_t kPositionMagicSize = 13;
inline constexpr uint16_t kPositionVersionWritten = 0x800C;
inline constexpr uint16_t kPositionVersionMask = 0x7FFF;
inline constexpr uint16_t kPositionOldestVersion = 10;
inline constexpr uint16_t kPositionNewestVersion = 12;
// Files of version 10 hold the alterable values without their count.
inline constexpr uint16_t kPositionVersionUncountedValues = 10;
// Files of versions 10 and 11 hold the event groups' words as u16.
inline constexpr uint16_t kPositionVersionShortGroupWords = 11;

// Reading errors; the box shows string 129 + the error.
enum : int32_t {
    kPositionErrorRead = 1,
    kPositionErrorNotPosition = 2,
    kPositionErrorOtherApplication = 3,
    kPositionErrorOtherRuntime = 4,
    kPositionErrorOtherBuild = 5,
    kPositionErrorOtherFrame = 6,
};
inline constexpr uint32_t kPositionErrorStrings = 129;
inline constexpr uint32_t kPositionWriteErrorString = 140;

// The longest file name the dialogs return, in characters.
inline constexpr uint32_t kPositionNameCapacity = 4096;

// Saves the running frame: file -1 asks for the name, and the file takes
// that name's place only once whole (a failed save leaves what was there).
// 1 saved; 0 failed (the box was shown) or nothing chosen. A handle given by
// the caller stays open.
int32_t WritePositionFile(int32_t file);
// Loads a position into the running frame (file -1 asks for the name). With
// a non-zero *query on entry only the header is checked and the file's frame
// index stored in *query (answer 0). Otherwise 1 when loaded, or when a
// check before the frame restart refused the file (nothing changed, the box
// was shown); 0 when nothing was chosen, or loading failed after the restart.
int32_t ReadPositionFile(int32_t file, int32_t* query);
// The frame index of a file the user chooses, or -1 (none chosen, or
// refused). A valid file's name and the expected key are kept in the
// application for the load that follows.
int32_t QueryPositionFileFrame();

// The dialogs: 1 with the file begun (saving: the new file that replaces
// the name's when the save is whole, plat::BeginFileReplacement; loading:
// the opened file), its handle -1 when it could not be; 0 when nothing was
// chosen. A name left by a system action comes first; loading then takes
// the name kept by QueryPositionFileFrame, whose key becomes *key. A handle
// other than -1 given for loading is used as it is.
int32_t AskPositionFileToSave(std::u16string* name, plat::FileReplacement* file);
int32_t AskPositionFileToLoad(std::u16string* name, int32_t* file, uint32_t* key);

// u16 type, then the 32-bit integer (type 0) or the double (type 2); other
// types fail (0).
int32_t WriteTypedValue(PositionWriter& out, const ValueRecord& value);
int32_t ReadTypedValue(PositionReader& in, ValueRecord* value);

// An effect object's head {u32 index, u32 colour, u32 parameter count; -1,
// -1, 0 for none} and its parameters, 4 bytes each by type.
void WriteEffectHead(PositionWriter& out, CEffectEx* effect);
// Reads it back into *effect: kept when its index matches, else replaced by a
// new one for the stored index (null for -1 or an index the application's
// table lacks); *replaced tells. False when the file is damaged.
bool ReadEffectHead(PositionReader& in, CEffectEx** effect, bool* replaced);

} // namespace quillrun
