/*
 * Turns the application's cloud file requests into calls on Steam's remote storage. Actions,
 * conditions and expressions are plain routines that AssignCloudRoutines puts into the kit's
 * numbered tables; many reach the storage through Storage, which is null until the module is
 * ready. Text saves and loads finish inside the call, while a file copy runs as a session that
 * writes one chunk per Update. Outcomes of copies, saves and loads are posted as notifications,
 * which fill in the extension's last cloud file and status before their condition is raised. The
 * file loop walks a snapshot and raises its conditions directly.
 */
#include "modules/extensions/vaporhub/cloud_files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/platform_access.h"
#include "modules/extensions/vaporhub/texts.h"

namespace vaporhub {

namespace {

inline constexpr int32_t kMinChunk = 102400;
inline constexpr int32_t kMaxChunk = 104857600;
// Limit in bytes for one saved or loaded text. It must stay within the int32_t range, because
// LoadCloudString casts it to int32_t and SaveCloudString casts a length checked against it.
inline constexpr size_t kMaxCloudText = 104857600;

bool Ready() { return Module().steam.ready; }

ISteamRemoteStorage* Storage() { return Ready() ? SteamRemoteStorage() : nullptr; }

// Argument i as text: the slot holds the address of a NUL-terminated UTF-16 string. A missing
// argument array or a null slot gives an empty string. The index is not compared with any count,
// so it must be one the routine's argument list really has.
std::u16string TextAt(const intptr_t* values, int i) {
    const auto* text = values ? reinterpret_cast<const char16_t*>(values[i]) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

int32_t IntAt(const intptr_t* values, int i) { return values ? static_cast<int32_t>(values[i]) : 0; }

std::string Utf8(const std::u16string& text) { return WideToUtf8Static(text); }

// ---- notifications ----

// Every cloud notification names its file; Trigger sets the last cloud file
// and the status.
class CloudFileNotification : public ApiNotification {
public:
    CloudFileNotification(int32_t condition, std::u16string name_, ApiStatus status_)
        : ApiNotification(condition), name(std::move(name_)), status(status_) {}
    // The fields are set before the base class raises the condition, because the application's
    // handlers read them while it runs.
    void Trigger(Extension& extension) override {
        extension.lastCloudFilePath = name;
        extension.lastStatus = status;
        ApiNotification::Trigger(extension);
    }
    std::u16string name;
    ApiStatus status;
};

class ApiNotificationCloudFileSaveSuccess : public CloudFileNotification {
public:
    explicit ApiNotificationCloudFileSaveSuccess(std::u16string name_)
        : CloudFileNotification(29, std::move(name_), kStatusSuccess) {}
};

class ApiNotificationCloudFileSaveError : public CloudFileNotification {
public:
    ApiNotificationCloudFileSaveError(std::u16string name_, ApiStatus status_)
        : CloudFileNotification(28, std::move(name_), status_) {}
};

class ApiNotificationCloudFileLoadSuccess : public CloudFileNotification {
public:
    explicit ApiNotificationCloudFileLoadSuccess(std::u16string name_)
        : CloudFileNotification(31, std::move(name_), kStatusSuccess) {}
};

class ApiNotificationCloudFileLoadError : public CloudFileNotification {
public:
    ApiNotificationCloudFileLoadError(std::u16string name_, ApiStatus status_)
        : CloudFileNotification(30, std::move(name_), status_) {}
};

// ---- the copy ----

class ApiSessionCloudSaveFile : public ApiSession {
public:
    ApiSessionCloudSaveFile(const std::u16string& localPath_, const std::u16string& cloudPath_, Extension* owner,
                            int32_t chunkSize_, uint8_t posts)
        : ApiSession(cloudPath_, owner, posts), chunkSize(chunkSize_), localPath(localPath_), cloudPath(cloudPath_) {}
    // A session deleted while it runs (its object destroyed) stops its
    // stream: the client drops what was written of it.
    ~ApiSessionCloudSaveFile() override {
        CloseSource();
        DropStream();
    }
    int32_t GetType() const override { return kSessionCloudSaveFile; }

    // Opens and measures the source, then takes one of two routes. A file no larger than the chunk
    // size is read whole and stored with one FileWrite; a larger one opens a write stream and
    // sends its first chunk at once through Update. With a chunk size of 102400, a file of 102400
    // bytes goes whole and one of 102401 is streamed.
    void Start() override {
        chunkSize = NormaliseCloudChunkSize(chunkSize);
        const PlatformOperations& p = Platform();
        std::u16string path = localPath;
        NormalizePath(path);
        if (p.fileOpen && !path.empty()) file = p.fileOpen(WideToName(path), plat::FileAccess::Read);
        if (file == plat::kNoFile) {
            Finish(20);
            return;
        }
        // Opened but no file to read (a device): unreadable.
        if (!p.fileIsRegular || !p.fileIsRegular(file)) {
            Finish(46);
            return;
        }
        // A size the 32-bit count cannot hold (or none) is too large.
        const int64_t size = p.fileSize ? p.fileSize(file) : -1;
        if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
            Finish(8);
            return;
        }
        // The size is fixed here: bytes appended to the source later are not copied, and a source
        // that shrinks makes a later Read fall short, which ends the copy with 46.
        fileSize = static_cast<int32_t>(size);
        ISteamRemoteStorage* storage = SteamRemoteStorage();
        const std::string name = Utf8(cloudPath);
        if (fileSize <= chunkSize) {
            if (!Allocate(static_cast<size_t>(fileSize))) return;
            if (!Read(static_cast<size_t>(fileSize))) {
                Finish(46);
                return;
            }
            const bool written = storage && storage->FileWrite(name.c_str(), buffer.data(), fileSize);
            Finish(written ? kStatusSuccess : 5);
            return;
        }
        // The chunk buffer is reserved before the stream is opened, so running out of memory
        // leaves no stream to cancel. Update reuses it for each chunk.
        if (!Allocate(static_cast<size_t>(chunkSize))) return;
        stream = storage ? storage->FileWriteStreamOpen(name.c_str()) : 0;
        if (stream == 0) {
            Finish(30);
            return;
        }
        Update();
    }

    void Update() override {
        if (IsDone()) return;
        // The last chunk shrinks to what is left. A file of 250000 bytes with a chunk size of
        // 102400 goes out as 102400, 102400 and 45200. The buffer keeps its first size, so the
        // shorter read still fits.
        if (chunkSize > fileSize - written) chunkSize = fileSize - written;
        if (!Read(static_cast<size_t>(chunkSize))) {
            Finish(46);
            return;
        }
        ISteamRemoteStorage* storage = SteamRemoteStorage();
        if (!storage || !storage->FileWriteStreamWriteChunk(stream, buffer.data(), chunkSize)) {
            Finish(5);
            return;
        }
        written += chunkSize;
        if (written < fileSize) return;
        // The close stores the file: its answer is the copy's outcome.
        const uint64_t closing = stream;
        // Cleared before the close, so that OnStop and the destructor, which drop a stream that is
        // still set, leave a closed one alone.
        stream = 0;
        Finish(storage->FileWriteStreamClose(closing) ? kStatusSuccess : 5);
    }

    // A stream still open here failed: cancelled, so no part of the file
    // remains.
    void OnStop() override {
        CloseSource();
        DropStream();
    }

    void Notify() override {
        if (status == kStatusSuccess) Post(new ApiNotificationCloudFileSaveSuccess(cloudPath));
        else Post(new ApiNotificationCloudFileSaveError(cloudPath, status));
    }

    int32_t chunkSize;
    std::u16string localPath;
    std::u16string cloudPath;
    int32_t fileSize = 0;
    int32_t written = 0;
    plat::FileHandle file = plat::kNoFile;
    uint64_t stream = 0;
    std::vector<uint8_t> buffer;

private:
    bool Allocate(size_t n) {
        try {
            buffer.assign(n, 0);
        } catch (const std::bad_alloc&) {
            Finish(6);
            return false;
        }
        return true;
    }
    // Exactly n bytes into the buffer.
    bool Read(size_t n) {
        const PlatformOperations& p = Platform();
        if (n == 0) return true;
        size_t got = 0;
        if (!p.fileRead || n > buffer.size()) return false;
        p.fileRead(file, buffer.data(), n, &got);
        return got == n;
    }
    void CloseSource() {
        if (file != plat::kNoFile && Platform().fileClose) Platform().fileClose(file);
        file = plat::kNoFile;
    }
    // Abandons an unfinished stream. The cancel comes before the close, because a close on its own
    // would store the part already sent. Clearing the handle lets OnStop and the destructor both
    // call this.
    void DropStream() {
        if (stream == 0) return;
        if (ISteamRemoteStorage* storage = SteamRemoteStorage()) {
            storage->FileWriteStreamCancel(stream);
            storage->FileWriteStreamClose(stream);
        }
        stream = 0;
    }
};

// ---- the loop ----

void SetLastCloudFileFromIndex(Extension& extension, int32_t index) {
    const CloudFileList* list = extension.cloudFileList;
    if (!list || index < 0 || static_cast<size_t>(index) >= list->entries.size()) return;
    const CloudFileList::Entry& entry = list->entries[static_cast<size_t>(index)];
    extension.lastCloudFileSize = entry.size;
    extension.lastCloudFilePath = Utf8ToWide(entry.name);
}

// Copies names and sizes out of the client in one go. Callers can then delete files or run
// application code between entries without shifting the indexes they walk. No storage gives an
// empty list.
CloudFileList Snapshot(ISteamRemoteStorage* storage) {
    CloudFileList list;
    const int32_t count = storage ? storage->GetFileCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        CloudFileList::Entry entry;
        const char* name = storage->GetFileNameAndSize(i, &entry.size);
        entry.name = name ? name : "";
        list.entries.push_back(std::move(entry));
    }
    return list;
}

// ---- routines ----

intptr_t Text(Extension& e, const std::u16string& text) { return reinterpret_cast<intptr_t>(e.NewRuntimeString(text)); }

intptr_t CopyAction(Extension& e, const intptr_t* v) {
    CopyToCloud(e, TextAt(v, 0), TextAt(v, 1), IntAt(v, 2));
    return 0;
}
intptr_t SaveStringAction(Extension& e, const intptr_t* v) {
    SaveCloudString(e, TextAt(v, 0), TextAt(v, 1));
    return 0;
}
intptr_t LoopAction(Extension& e, const intptr_t*) {
    LoopCloudFiles(e);
    return 0;
}
intptr_t StopLoopAction(Extension& e, const intptr_t*) {
    // Sets a flag and no more: Run reads it after the current item's condition has been handled,
    // then leaves the loop. Without a running loop nothing is set, so no stop is left waiting for
    // a later one.
    if (Ready() && e.cloudFileLoop && e.cloudFileLoop->running) e.cloudFileLoop->stop = true;
    return 0;
}
intptr_t DeleteAction(Extension&, const intptr_t* v) {
    if (ISteamRemoteStorage* s = Storage()) s->FileDelete(Utf8(TextAt(v, 0)).c_str());
    return 0;
}
intptr_t ForgetAction(Extension&, const intptr_t* v) {
    if (ISteamRemoteStorage* s = Storage()) s->FileForget(Utf8(TextAt(v, 0)).c_str());
    return 0;
}
intptr_t ClearAction(Extension&, const intptr_t*) {
    ISteamRemoteStorage* s = Storage();
    if (!s) return 0;
    // Deletes from a snapshot, because a delete changes the client's own list. With 3 files,
    // deleting index 0 would move the old index 1 to 0, and a plain count-up would skip it.
    for (const CloudFileList::Entry& entry : Snapshot(s).entries) s->FileDelete(entry.name.c_str());
    return 0;
}
void SetPlatforms(const std::u16string& name, uint32_t mask) {
    if (ISteamRemoteStorage* s = Storage()) s->SetSyncPlatforms(Utf8(name).c_str(), mask);
}
intptr_t SyncAllAction(Extension&, const intptr_t* v) {
    SetPlatforms(TextAt(v, 0), 0xFFFFFFFFu);
    return 0;
}
intptr_t SyncNoneAction(Extension&, const intptr_t* v) {
    SetPlatforms(TextAt(v, 0), 0);
    return 0;
}
intptr_t SyncToAction(Extension&, const intptr_t* v) {
    SetPlatforms(TextAt(v, 0), CloudPlatformMask(IntAt(v, 1), IntAt(v, 2), IntAt(v, 3), IntAt(v, 4)));
    return 0;
}
template <int Choice> // 1 enable, 0 disable, -1 toggle
intptr_t EnableForAppAction(Extension&, const intptr_t*) {
    ISteamRemoteStorage* s = Storage();
    if (!s) return 0;
    s->SetCloudEnabledForApp(Choice < 0 ? !s->IsCloudEnabledForApp() : Choice == 1);
    return 0;
}

// Answers 1 or 0, and 0 while the storage is unavailable. That form lets AssignCloudRoutines
// register it both as a condition and as an expression, as it does with FilePersists, SyncsTo and
// the CloudAvailable routines.
intptr_t FileExists(Extension&, const intptr_t* v) {
    ISteamRemoteStorage* s = Storage();
    return s && s->FileExists(Utf8(TextAt(v, 0)).c_str());
}
intptr_t FilePersists(Extension&, const intptr_t* v) {
    ISteamRemoteStorage* s = Storage();
    return s && s->FilePersisted(Utf8(TextAt(v, 0)).c_str());
}
// Bit is one platform's bit in the mask that CloudPlatformMask builds: 1, 2, 4 or 8. A file whose
// mask is 9 answers yes for 1 and 8 and no for 2 and 4.
template <uint32_t Bit>
intptr_t SyncsTo(Extension&, const intptr_t* v) {
    ISteamRemoteStorage* s = Storage();
    return s && (s->GetSyncPlatforms(Utf8(TextAt(v, 0)).c_str()) & Bit) != 0;
}
intptr_t CloudAvailable(Extension&, const intptr_t*) {
    ISteamRemoteStorage* s = Storage();
    return s && s->IsCloudEnabledForApp() && s->IsCloudEnabledForAccount();
}
intptr_t CloudAvailableForApp(Extension&, const intptr_t*) {
    ISteamRemoteStorage* s = Storage();
    return s && s->IsCloudEnabledForApp();
}
intptr_t CloudAvailableForAccount(Extension&, const intptr_t*) {
    ISteamRemoteStorage* s = Storage();
    return s && s->IsCloudEnabledForAccount();
}

// 0 total, 1 used, 2 available.
template <int Which>
intptr_t Quota(Extension&, const intptr_t*) {
    ISteamRemoteStorage* s = Storage();
    int32_t total = 0, available = 0;
    if (!s) return 0;
    s->GetQuota(&total, &available);
    // Used space is total minus available, subtracted as unsigned so that extreme values from the
    // client wrap instead of overflowing a signed type. 1000 total and 400 available give 600
    // used.
    return Which == 0 ? total : Which == 1 ? static_cast<int32_t>(static_cast<uint32_t>(total) - static_cast<uint32_t>(available)) : available;
}
intptr_t LoadStringExpression(Extension& e, const intptr_t* v) { return Text(e, LoadCloudString(e, TextAt(v, 0))); }
intptr_t FileSize(Extension&, const intptr_t* v) {
    ISteamRemoteStorage* s = Storage();
    return s ? s->GetFileSize(Utf8(TextAt(v, 0)).c_str()) : 0;
}
intptr_t FileTimestamp(Extension&, const intptr_t* v) {
    ISteamRemoteStorage* s = Storage();
    return s ? static_cast<int32_t>(static_cast<uint32_t>(s->GetFileTimestamp(Utf8(TextAt(v, 0)).c_str()))) : 0;
}
intptr_t TotalFiles(Extension&, const intptr_t*) {
    ISteamRemoteStorage* s = Storage();
    return s ? s->GetFileCount() : 0;
}
intptr_t FilePathAtIndex(Extension& e, const intptr_t* v) {
    ISteamRemoteStorage* s = Storage();
    const int32_t index = IntAt(v, 0);
    const char* name = nullptr;
    if (s && index >= 0 && index < s->GetFileCount()) {
        int32_t size = 0;
        name = s->GetFileNameAndSize(index, &size);
    }
    return reinterpret_cast<intptr_t>(e.NewRuntimeStringFromUtf8(name ? name : ""));
}
intptr_t RealPath(Extension& e, const intptr_t* v) {
    return Text(e, Ready() ? CloudFileRealPath(TextAt(v, 0)) : std::u16string());
}

void Set(std::vector<Routine>& table, int n, Routine routine) {
    if (n >= 0 && static_cast<size_t>(n) < table.size()) table[static_cast<size_t>(n)] = routine;
}

} // namespace

CloudFileLoop::CloudFileLoop(Extension& owner_, int32_t count_, int32_t start, int32_t each, int32_t finish,
                             Callback callback_)
    : owner(owner_), count(count_), startCondition(start), eachCondition(each), finishCondition(finish),
      callback(callback_) {}

// Runs the loop to its end inside this call, with the application's handlers running within it.
// Those handlers steer it through flags that are read after each item: stop ends the loop and
// restart goes back to item 0. With 3 items and one restart asked for during item 1, the callback
// sees 0, 1, 0, 1, 2. The start condition is not raised again for a restart, and the finish
// condition is raised after a stop as well.
void CloudFileLoop::Run() {
    if (running) {
        restart = true;
        return;
    }
    running = true;
    index = 0;
    if (startCondition) owner.bridge.RaiseConditionNow(startCondition);
    while (index < count) {
        if (callback) callback(owner, index);
        if (eachCondition) owner.bridge.RaiseConditionNow(eachCondition);
        // Stop is tested before restart, so it wins when handlers asked for both.
        if (stop) {
            stop = false;
            running = false;
            break;
        }
        if (restart) {
            restart = false;
            index = 0;
        } else {
            ++index;
        }
    }
    if (finishCondition) owner.bridge.RaiseConditionNow(finishCondition);
}

ApiSessionCloudShareFile::ApiSessionCloudShareFile(const std::u16string& cloudName_, Extension* owner)
    : ApiSession(cloudName_, owner, 0), cloudName(cloudName_) {}

void ApiSessionCloudShareFile::Start() {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    const std::string name = Utf8(cloudName);
    if (!storage || !storage->FileExists(name.c_str())) {
        Finish(21);
        return;
    }
    const SteamCallHandle h = storage->FileShare(name.c_str());
    if (h == 0) {
        Finish(45);
        return;
    }
    call.Set(h, this, &ApiSessionCloudShareFile::OnShared);
}

void ApiSessionCloudShareFile::OnShared(RemoteStorageFileShareResult_t* result, bool ioFailure) {
    // Keeps the client's own result code beside the session status, which folds each failure here
    // into 45; 0 stands for no answer.
    shareResult = result ? result->result : 0;
    Finish(result && result->result == 1 && !ioFailure ? kStatusSuccess : 45);
}

// 0 asks for the largest chunk and must be tested first, as it would otherwise count as too small.
// 50000 gives 102400, -1 gives 102400 as well, and 200000 stays as it is.
int32_t NormaliseCloudChunkSize(int32_t chunkSize) {
    if (chunkSize == 0) return kMaxChunk;
    if (chunkSize < kMinChunk) return kMinChunk;
    if (chunkSize > kMaxChunk) return kMaxChunk;
    return chunkSize;
}

void CopyToCloud(Extension& extension, const std::u16string& localPath, const std::u16string& cloudName,
                 int32_t chunkSize) {
    if (!Ready()) return;
    if (extension.SessionForAction(kSessionCloudSaveFile, &cloudName, 1, nullptr, nullptr)) return;
    extension.AddSession(new ApiSessionCloudSaveFile(localPath, cloudName, &extension, chunkSize, 1), true);
}

ApiSession* NewCloudSaveFile(const std::u16string& localPath, const std::u16string& cloudName, Extension* owner,
                             int32_t chunkSize, uint8_t postsNotifications) {
    return new ApiSessionCloudSaveFile(localPath, cloudName, owner, chunkSize, postsNotifications);
}

void SaveCloudString(Extension& extension, const std::u16string& cloudName, const std::u16string& value) {
    ISteamRemoteStorage* storage = Storage();
    if (!storage) return;
    // The UTF-8 length is known before the text is made: an over-long one is
    // refused without its copy.
    size_t bytes = 0;
    // Counts UTF-8 bytes per UTF-16 unit: below 0x80 one, below 0x800 two, a surrogate pair four
    // for its two units, anything else three, an unpaired surrogate included. The text "aé€"
    // counts 1 + 2 + 3 = 6.
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c < 0x80) bytes += 1;
        else if (c < 0x800) bytes += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF)
            bytes += 4, ++i;
        else bytes += 3;
    }
    if (bytes > kMaxCloudText) {
        extension.PostNotification(new ApiNotificationCloudFileSaveError(cloudName, 8));
        return;
    }
    const std::string text = WideToUtf8(value);
    const bool written = storage->FileWrite(Utf8(cloudName).c_str(), text.data(), static_cast<int32_t>(text.size()));
    if (written) extension.PostNotification(new ApiNotificationCloudFileSaveSuccess(cloudName));
    else extension.PostNotification(new ApiNotificationCloudFileSaveError(cloudName, 5));
}

std::u16string LoadCloudString(Extension& extension, const std::u16string& cloudName) {
    ISteamRemoteStorage* storage = Storage();
    if (!storage) return {};
    const std::string name = Utf8(cloudName);
    auto fail = [&](ApiStatus status) {
        extension.PostNotification(new ApiNotificationCloudFileLoadError(cloudName, status));
        return std::u16string();
    };
    if (!storage->FileExists(name.c_str())) return fail(21);
    const int32_t size = storage->GetFileSize(name.c_str());
    if (size > static_cast<int32_t>(kMaxCloudText)) return fail(62);
    if (size < 0) return fail(44);
    std::string bytes;
    try {
        // One byte more than the file holds, so that the text ends in a NUL even when the file has
        // none; the strlen below relies on it.
        bytes.assign(static_cast<size_t>(size) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return fail(6);
    }
    if (storage->FileRead(name.c_str(), bytes.data(), size) != size) return fail(44);
    // The text ends at its first NUL.
    bytes.resize(std::strlen(bytes.c_str()));
    std::u16string text = Utf8ToWide(bytes);
    extension.PostNotification(new ApiNotificationCloudFileLoadSuccess(cloudName));
    return text;
}

// Runs a loop over a snapshot of the cloud files, both living on this function's stack. The
// extension points to them just while Run is active, which is how StopLoopAction and
// SetLastCloudFileFromIndex find them.
void LoopCloudFiles(Extension& extension) {
    if (!Ready()) return;
    // Called from a handler of the running loop: Run notes the restart and returns, and the outer
    // call carries on with the snapshot it already has.
    if (extension.cloudFileLoop) {
        extension.cloudFileLoop->Run();
        return;
    }
    CloudFileList list = Snapshot(SteamRemoteStorage());
    extension.cloudFileList = &list;
    CloudFileLoop loop(extension, static_cast<int32_t>(list.entries.size()), 0, 25, 26, &SetLastCloudFileFromIndex);
    extension.cloudFileLoop = &loop;
    loop.Run();
    // Both pointers must be cleared before the locals go out of scope, or the next call would run
    // a dead loop object.
    extension.cloudFileLoop = nullptr;
    extension.cloudFileList = nullptr;
}

std::u16string CloudFileRealPath(const std::u16string& cloudName) {
    ISteamRemoteStorage* storage = Storage();
    if (!storage || !storage->FileExists(Utf8(cloudName).c_str())) return {};
    std::u16string name = cloudName;
    ReplaceChar(name, u'\\', u'/');
    // Leading slashes are removed so that the join below leaves a single one: /saves/a.txt becomes
    // saves/a.txt. For a name made of slashes alone the search gives npos, and min turns that into
    // the full length, which erases the whole name.
    name.erase(0, std::min(name.find_first_not_of(u'/'), name.size()));
    const std::u16string root = SteamUserDataRoot();
    if (root.empty()) return {};
    return root + u"/remote/" + name;
}

// The path shots/cat.png with the suffix _small gives cat_small.png and, when that cloud file
// exists and may not be overwritten, cat_small2.png, then cat_small3.png. A null extension pointer
// keeps the file's own extension, while an empty string drops it.
std::u16string MakeCloudFileName(const std::u16string& localPath, const std::u16string& suffix,
                                 const std::u16string* extension, bool mayOverwrite) {
    if (localPath.empty()) return {};
    size_t cut = localPath.rfind(u'/');
    if (cut == std::u16string::npos) cut = localPath.rfind(u'\\');
    const std::u16string base = cut == std::u16string::npos ? localPath : localPath.substr(cut + 1);
    const size_t dot = base.rfind(u'.');
    const std::u16string stem = dot == std::u16string::npos ? base : base.substr(0, dot);
    const std::u16string ownExtension = dot == std::u16string::npos ? std::u16string() : base.substr(dot);
    const std::u16string& ending = extension ? *extension : ownExtension;
    std::u16string name = stem + suffix + ending;
    if (mayOverwrite) return name;
    ISteamRemoteStorage* storage = Storage();
    for (int32_t n = 2; storage && storage->FileExists(Utf8(name).c_str()) && n > 0; ++n)
        name = stem + suffix + FormatInteger(n) + ending;
    return name;
}

uint32_t CloudPlatformMask(int32_t windows, int32_t osx, int32_t ps3, int32_t linuxPlatform) {
    // The first value goes in whole with bit 0 set, so it can carry further bits of its own: 16
    // gives 17. The others count just as zero or not: the arguments 1, 0, 0, 5 give 1 | 8 = 9.
    uint32_t mask = windows != 0 ? static_cast<uint32_t>(windows) | 1u : 0u;
    if (osx != 0) mask |= 2;
    if (ps3 != 0) mask |= 4;
    if (linuxPlatform != 0) mask |= 8;
    return mask;
}

// The slot numbers are shared with the code above: the notifications raise conditions 28 to 31 and
// the file loop raises 25 and 26, so a number changed in one place must be changed in the other.
void AssignCloudRoutines(ExtensionKit& kit) {
    auto& c = kit.conditionRoutines;
    auto& a = kit.actionRoutines;
    auto& x = kit.expressionRoutines;
    for (int n : {25, 26, 28, 29, 30, 31}) Set(c, n, &AlwaysTrueCondition);
    Set(c, 27, &FileExists);
    Set(c, 39, &FilePersists);
    Set(c, 32, &SyncsTo<1>);
    Set(c, 33, &SyncsTo<2>);
    Set(c, 34, &SyncsTo<4>);
    Set(c, 35, &SyncsTo<8>);
    Set(c, 36, &CloudAvailable);
    Set(c, 37, &CloudAvailableForApp);
    Set(c, 38, &CloudAvailableForAccount);
    Set(a, 29, &CopyAction);
    Set(a, 35, &SaveStringAction);
    Set(a, 30, &LoopAction);
    Set(a, 31, &StopLoopAction);
    Set(a, 32, &DeleteAction);
    Set(a, 33, &ForgetAction);
    Set(a, 34, &ClearAction);
    Set(a, 37, &SyncAllAction);
    Set(a, 38, &SyncNoneAction);
    Set(a, 39, &SyncToAction);
    Set(a, 40, &EnableForAppAction<1>);
    Set(a, 41, &EnableForAppAction<0>);
    Set(a, 42, &EnableForAppAction<-1>);
    Set(x, 23, &Quota<0>);
    Set(x, 24, &Quota<1>);
    Set(x, 25, &Quota<2>);
    Set(x, 27, &LoadStringExpression);
    Set(x, 28, &FileSize);
    Set(x, 29, &FileTimestamp);
    Set(x, 30, &SyncsTo<1>);
    Set(x, 31, &SyncsTo<2>);
    Set(x, 32, &SyncsTo<4>);
    Set(x, 33, &SyncsTo<8>);
    Set(x, 34, &CloudAvailable);
    Set(x, 35, &CloudAvailableForApp);
    Set(x, 36, &CloudAvailableForAccount);
    Set(x, 37, &FilePersists);
    Set(x, 38, &FileExists);
    Set(x, 39, &TotalFiles);
    Set(x, 40, &FilePathAtIndex);
    Set(x, 41, &RealPath);
}

} // namespace vaporhub
