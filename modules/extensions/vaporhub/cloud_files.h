// Cloud files: copies of local files into the cloud (whole, or one chunk per
// pump pass), texts saved and loaded, the loop over the files, their
// settings and the quota, the share session content publishing uses, and the
// naming of cloud files after local ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/sessions.h"
#include "modules/online_client/online_client.h"

namespace vaporhub {

class Extension;
class ExtensionKit;

// The files the client listed at the start of a loop or of "Clear files", in
// its index order.
struct CloudFileList {
    struct Entry {
        std::string name; // UTF-8, as the client gave it
        int32_t size = 0;
    };
    std::vector<Entry> entries;
};

// A loop over a count of items that raises its conditions at once (0: none);
// a start while it runs only asks for a restart.
class CloudFileLoop {
public:
    using Callback = void (*)(Extension& owner, int32_t index);

    CloudFileLoop(Extension& owner, int32_t count, int32_t startCondition, int32_t eachCondition,
                  int32_t finishCondition, Callback callback);
    void Run();

    Extension& owner;
    bool running = false;
    bool restart = false;
    bool stop = false;
    int32_t index = 0;
    int32_t count;
    int32_t startCondition;
    int32_t eachCondition;
    int32_t finishCondition;
    Callback callback;
};

// Shares a cloud file (kind 6): 21 when it does not exist, 45 when the share
// cannot be made or fails. It posts nothing; its creator listens.
class ApiSessionCloudShareFile : public ApiSession {
public:
    ApiSessionCloudShareFile(const std::u16string& cloudName, Extension* owner);
    int32_t GetType() const override { return kSessionCloudShareFile; }
    void Start() override;
    void OnShared(RemoteStorageFileShareResult_t* result, bool ioFailure);

    CCallResult<ApiSessionCloudShareFile, RemoteStorageFileShareResult_t> call;
    std::u16string cloudName;
    int32_t shareResult = 0;
};

// The chunk size of a copy: 0 and anything above 100 MiB give 100 MiB,
// anything below 100 KiB gives 100 KiB.
int32_t NormaliseCloudChunkSize(int32_t chunkSize);

// Copies the local file (path as given, "\" as "/") into the cloud file; a
// copy to the same cloud name still running takes it over.
void CopyToCloud(Extension& extension, const std::u16string& localPath, const std::u16string& cloudName,
                 int32_t chunkSize);
// A new copy session (kind 5, id the cloud name), neither added nor started.
ApiSession* NewCloudSaveFile(const std::u16string& localPath, const std::u16string& cloudName, Extension* owner,
                             int32_t chunkSize, uint8_t postsNotifications);
// Saves the text as UTF-8; condition 29 or 28 follows on the next pump pass.
void SaveCloudString(Extension& extension, const std::u16string& cloudName, const std::u16string& value);
// The cloud file's text (empty on failure); condition 31 or 30 follows on
// the next pump pass, once per call.
std::u16string LoadCloudString(Extension& extension, const std::u16string& cloudName);
// Raises condition 25 for each cloud file and 26 at the end, at once.
void LoopCloudFiles(Extension& extension);
// Where the client keeps the cloud file: "<user data root>/remote/<name>";
// empty when it does not exist.
std::u16string CloudFileRealPath(const std::u16string& cloudName);
// The cloud name for a local file: its name without folder and extension,
// the suffix, then the extension given (or its own); without overwriting,
// the first of 2, 3, ... after the suffix that names no cloud file. Empty
// for an empty path.
std::u16string MakeCloudFileName(const std::u16string& localPath, const std::u16string& suffix,
                                 const std::u16string* extension, bool mayOverwrite);
// The mask of A39: Windows' own value with bit 0 when it is not 0, then 2,
// 4 and 8 for the others that are not 0.
uint32_t CloudPlatformMask(int32_t windows, int32_t osx, int32_t ps3, int32_t linuxPlatform);

// Puts the routines of this area into the kit.
void AssignCloudRoutines(ExtensionKit& kit);

} // namespace vaporhub
