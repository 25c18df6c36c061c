// The client library's cloud files: files of the current user for the
// application under "<user folder>/remote/<name>" (the user folder being
// "<root>/userdata/<account>/<app id>"), with their persisted flags, platform
// masks and times in the side file "<user folder>/remote.index", so that
// another start of the library finds them again.
//
// A name is relative UTF-8, its parts joined by "/" ("\" counts as "/"); a
// name that is empty, starts or ends with a separator, has an empty, "." or
// ".." part or a control character is refused, so nothing is ever written
// outside the remote folder; so is a name longer than the records' arrays
// hold (259 bytes) or with a part longer than a folder holds (255 bytes). A
// file is written whole into the folder "<user folder>/streams" and renamed
// into place; a write stream collects its chunks there and is renamed at its
// close. A stream meets the limits of a whole write at each step: its name
// and a quota with room when it opens, the size (100 MiB) and the quota at
// each chunk and again at its close.
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "modules/online_client/back_end.h"
#include "modules/online_client/client_internal.h"
#include "modules/online_client/online_client_control.h"

namespace onlineclient {
namespace {

namespace fs = std::filesystem;

inline constexpr int32_t kMaxFileBytes = 104857600;
inline constexpr size_t kMaxNameBytes = 259;
inline constexpr size_t kMaxPartBytes = 255;
inline constexpr int32_t kDefaultQuota = 1 << 30;
inline constexpr uint32_t kAllPlatforms = 0xFFFFFFFFu;

struct Meta {
    bool persisted = true;
    uint32_t platforms = kAllPlatforms;
    int64_t time = 0;
};

struct Index {
    bool enabledForApp = true;
    std::map<std::string, Meta> files;
};

struct Stream {
    std::string name;
    std::string temp;
    int64_t size = 0; // written so far
    bool cancelled = false;
};

struct Cloud {
    int32_t quota = kDefaultQuota;
    bool enabledForAccount = true;
    std::map<uint64_t, Stream> streams;
    uint64_t nextStream = 1;
    uint64_t nextContent = 0x5000;
    std::vector<std::pair<std::string, int32_t>> listing; // the last listing's names stay valid
    std::string noName;
};

Cloud& C() {
    static Cloud cloud;
    return cloud;
}

std::string RemoteFolder() { return UserAppFolder() + "/remote"; }
std::string IndexPath() { return UserAppFolder() + "/remote.index"; }
std::string StreamsFolder() { return UserAppFolder() + "/streams"; }

std::string Show(const char* text) { return std::string("\"") + (text ? text : "(none)") + "\""; }

void LogCall(const std::string& method, const std::string& arguments, const std::string& answer) {
    ClientLog("SteamRemoteStorage." + method + "(" + arguments + ") = " + answer);
}

// The name as the folder holds it, or none when refused.
std::optional<std::string> CheckName(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::string name = text;
    if (name.size() > kMaxNameBytes) return std::nullopt;
    std::replace(name.begin(), name.end(), '\\', '/');
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    size_t begin = 0;
    while (true) {
        const size_t end = name.find('/', begin);
        const std::string part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (part.empty() || part == "." || part == ".." || part.size() > kMaxPartBytes) return std::nullopt;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return name;
}

std::string PathOf(const std::string& name) { return RemoteFolder() + "/" + name; }

bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

int64_t SizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

Index ReadIndex() {
    Index index;
    std::ifstream in(IndexPath());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "app") {
            int enabled = 1;
            fields >> enabled;
            index.enabledForApp = enabled != 0;
            continue;
        }
        // "file <persisted> <platforms> <time> <name>": the name is the rest.
        if (word != "file") continue;
        Meta meta;
        int persisted = 1;
        if (!(fields >> persisted >> meta.platforms >> meta.time)) continue;
        meta.persisted = persisted != 0;
        std::string name;
        std::getline(fields, name);
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        if (CheckName(name.c_str())) index.files[name] = meta;
    }
    return index;
}

bool WriteIndex(const Index& index) {
    std::error_code ec;
    fs::create_directories(UserAppFolder(), ec);
    const std::string temp = IndexPath() + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "app " << (index.enabledForApp ? 1 : 0) << "\n";
        for (const auto& [name, meta] : index.files)
            out << "file " << (meta.persisted ? 1 : 0) << " " << meta.platforms << " " << meta.time << " " << name
                << "\n";
        out.close();
        if (out.fail()) return false;
    }
    fs::rename(temp, IndexPath(), ec);
    return !ec;
}

// The meta of an existing file (a file the index does not know: persisted,
// every platform, its modification time).
Meta MetaOf(const Index& index, const std::string& name) {
    if (auto it = index.files.find(name); it != index.files.end()) return it->second;
    Meta meta;
    struct stat st{};
    if (::stat(PathOf(name).c_str(), &st) == 0) meta.time = st.st_mtime;
    return meta;
}

// Every file of the remote folder, in name order, with its size.
std::vector<std::pair<std::string, int32_t>> List() {
    std::vector<std::pair<std::string, int32_t>> files;
    std::error_code ec;
    const std::string root = RemoteFolder();
    if (!fs::is_directory(root, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = fs::relative(it->path(), root, ec).generic_string();
        if (ec || !CheckName(name.c_str())) continue;
        files.emplace_back(name, static_cast<int32_t>(std::min<int64_t>(SizeOf(it->path()), INT32_MAX)));
    }
    std::sort(files.begin(), files.end());
    return files;
}

int64_t UsedBytes(const Index& index, const std::string& except) {
    int64_t used = 0;
    for (const auto& [name, size] : List())
        if (name != except && MetaOf(index, name).persisted) used += size;
    return used;
}

bool FitsQuota(const std::string& name, int64_t size) {
    return UsedBytes(ReadIndex(), name) + size <= C().quota;
}

// Moves a finished file into place and records it as persisted now.
bool Commit(const std::string& temp, const std::string& name) {
    std::error_code ec;
    const std::string path = PathOf(name);
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec || fs::is_directory(path, ec)) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    Index index = ReadIndex();
    Meta meta = MetaOf(index, name);
    meta.persisted = true;
    meta.time = static_cast<int64_t>(std::time(nullptr));
    index.files[name] = meta;
    return WriteIndex(index);
}

bool WriteBytes(const std::string& path, const void* data, size_t size, bool append) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (size) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close(); // what the close fails to write is a failed write
    return !out.fail();
}

} // namespace

bool ReadCloudFile(const std::string& text, std::vector<uint8_t>* bytes) {
    const auto name = CheckName(text.c_str());
    if (!name || !IsFile(PathOf(*name))) return false;
    std::ifstream in(PathOf(*name), std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    if (bytes) *bytes = std::move(read);
    return true;
}

bool CloudRemoteStorage::FileWrite(const char* text, const void* data, int32_t size) {
    const auto name = CheckName(text);
    bool ok = name && size >= 0 && size <= kMaxFileBytes && (size == 0 || data) && !TakeSyncOutcome("FileWrite").refused &&
              FitsQuota(*name, size);
    if (ok) {
        const std::string temp = StreamsFolder() + "/write.tmp";
        ok = WriteBytes(temp, data, static_cast<size_t>(size), false) && Commit(temp, *name);
    }
    LogCall("FileWrite", "name=" + Show(text) + ", size=" + std::to_string(size), std::to_string(ok));
    return ok;
}

int32_t CloudRemoteStorage::FileRead(const char* text, void* buffer, int32_t size) {
    const auto name = CheckName(text);
    const SyncOutcome outcome = TakeSyncOutcome("FileRead");
    int32_t got = 0;
    if (name && buffer && size > 0 && !outcome.refused && IsFile(PathOf(*name))) {
        std::ifstream in(PathOf(*name), std::ios::binary);
        const int64_t wanted = std::max<int64_t>(0, std::min<int64_t>(size, SizeOf(PathOf(*name))) - outcome.result);
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(wanted));
        got = static_cast<int32_t>(in.gcount());
    }
    LogCall("FileRead", "name=" + Show(text) + ", size=" + std::to_string(size), std::to_string(got));
    return got;
}

bool CloudRemoteStorage::FileForget(const char* text) {
    const auto name = CheckName(text);
    const bool ok = name && IsFile(PathOf(*name));
    if (ok) {
        Index index = ReadIndex();
        Meta meta = MetaOf(index, *name);
        meta.persisted = false;
        index.files[*name] = meta;
        WriteIndex(index);
    }
    LogCall("FileForget", "name=" + Show(text), std::to_string(ok));
    return ok;
}

bool CloudRemoteStorage::FileDelete(const char* text) {
    const auto name = CheckName(text);
    std::error_code ec;
    const bool ok = name && IsFile(PathOf(*name)) && fs::remove(PathOf(*name), ec);
    if (name) {
        Index index = ReadIndex();
        if (index.files.erase(*name)) WriteIndex(index);
    }
    LogCall("FileDelete", "name=" + Show(text), std::to_string(ok));
    return ok;
}

SteamCallHandle CloudRemoteStorage::FileShare(const char* text) {
    const auto name = CheckName(text);
    SteamCallHandle call = 0;
    if (name) {
        RemoteStorageFileShareResult_t r{};
        const bool exists = IsFile(PathOf(*name));
        r.result = exists ? kResultOK : 9; // 9: file not found
        r.content = exists ? C().nextContent : 0;
        CopyUtf8Bounded(r.name, sizeof r.name, *name);
        call = StartCallResult("FileShare", r.kCallbackId, RecordBytes(r));
        if (call && exists) ++C().nextContent;
    }
    LogCall("FileShare", "name=" + Show(text), std::to_string(call));
    return call;
}

bool CloudRemoteStorage::SetSyncPlatforms(const char* text, uint32_t platforms) {
    const auto name = CheckName(text);
    const bool ok = name && IsFile(PathOf(*name));
    if (ok) {
        Index index = ReadIndex();
        Meta meta = MetaOf(index, *name);
        meta.platforms = platforms;
        index.files[*name] = meta;
        WriteIndex(index);
    }
    LogCall("SetSyncPlatforms", "name=" + Show(text) + ", platforms=" + std::to_string(platforms), std::to_string(ok));
    return ok;
}

uint64_t CloudRemoteStorage::FileWriteStreamOpen(const char* text) {
    const auto name = CheckName(text);
    uint64_t handle = 0;
    // A quota that leaves no byte refuses the stream at once.
    if (name && !TakeSyncOutcome("FileWriteStreamOpen").refused && FitsQuota(*name, 1)) {
        const uint64_t next = C().nextStream;
        Stream stream{*name, StreamsFolder() + "/stream" + std::to_string(next) + ".tmp"};
        if (WriteBytes(stream.temp, nullptr, 0, false)) {
            handle = next;
            ++C().nextStream;
            C().streams[handle] = std::move(stream);
        }
    }
    LogCall("FileWriteStreamOpen", "name=" + Show(text), std::to_string(handle));
    return handle;
}

bool CloudRemoteStorage::FileWriteStreamWriteChunk(uint64_t handle, const void* data, int32_t size) {
    auto it = C().streams.find(handle);
    bool ok = it != C().streams.end() && !it->second.cancelled && size >= 0 && (size == 0 || data) &&
              !TakeSyncOutcome("FileWriteStreamWriteChunk").refused;
    // A chunk that would take the stream past a whole write's size or the
    // quota is refused (the stream stays as it was).
    if (ok) {
        Stream& stream = it->second;
        const int64_t after = stream.size + size;
        ok = after <= kMaxFileBytes && FitsQuota(stream.name, after) &&
             WriteBytes(stream.temp, data, static_cast<size_t>(size), true);
        if (ok) stream.size = after;
    }
    LogCall("FileWriteStreamWriteChunk", "stream=" + std::to_string(handle) + ", size=" + std::to_string(size),
        std::to_string(ok));
    return ok;
}

bool CloudRemoteStorage::FileWriteStreamClose(uint64_t handle) {
    auto it = C().streams.find(handle);
    bool ok = false;
    if (it != C().streams.end()) {
        Stream stream = std::move(it->second);
        C().streams.erase(it);
        if (!stream.cancelled) {
            const int64_t size = SizeOf(stream.temp);
            ok = !TakeSyncOutcome("FileWriteStreamClose").refused && size >= 0 && size <= kMaxFileBytes &&
                 FitsQuota(stream.name, size) && Commit(stream.temp, stream.name);
            std::error_code ec;
            if (!ok) fs::remove(stream.temp, ec);
        }
    }
    LogCall("FileWriteStreamClose", "stream=" + std::to_string(handle), std::to_string(ok));
    return ok;
}

bool CloudRemoteStorage::FileWriteStreamCancel(uint64_t handle) {
    auto it = C().streams.find(handle);
    const bool ok = it != C().streams.end() && !it->second.cancelled;
    if (ok) {
        std::error_code ec;
        fs::remove(it->second.temp, ec);
        it->second.cancelled = true; // its close answers false
    }
    LogCall("FileWriteStreamCancel", "stream=" + std::to_string(handle), std::to_string(ok));
    return ok;
}

bool CloudRemoteStorage::FileExists(const char* text) {
    const auto name = CheckName(text);
    const bool ok = name && IsFile(PathOf(*name));
    LogCall("FileExists", "name=" + Show(text), std::to_string(ok));
    return ok;
}

bool CloudRemoteStorage::FilePersisted(const char* text) {
    const auto name = CheckName(text);
    const bool ok = name && IsFile(PathOf(*name)) && MetaOf(ReadIndex(), *name).persisted;
    LogCall("FilePersisted", "name=" + Show(text), std::to_string(ok));
    return ok;
}

int32_t CloudRemoteStorage::GetFileSize(const char* text) {
    const auto name = CheckName(text);
    const SyncOutcome outcome = TakeSyncOutcome("GetFileSize");
    int32_t size = 0;
    if (name && IsFile(PathOf(*name)))
        size = outcome.result != 0 ? outcome.result
                                   : static_cast<int32_t>(std::min<int64_t>(SizeOf(PathOf(*name)), INT32_MAX));
    LogCall("GetFileSize", "name=" + Show(text), std::to_string(size));
    return size;
}

int64_t CloudRemoteStorage::GetFileTimestamp(const char* text) {
    const auto name = CheckName(text);
    const int64_t time = name && IsFile(PathOf(*name)) ? MetaOf(ReadIndex(), *name).time : 0;
    LogCall("GetFileTimestamp", "name=" + Show(text), std::to_string(time));
    return time;
}

uint32_t CloudRemoteStorage::GetSyncPlatforms(const char* text) {
    const auto name = CheckName(text);
    const uint32_t platforms = name && IsFile(PathOf(*name)) ? MetaOf(ReadIndex(), *name).platforms : 0;
    LogCall("GetSyncPlatforms", "name=" + Show(text), std::to_string(platforms));
    return platforms;
}

int32_t CloudRemoteStorage::GetFileCount() {
    C().listing = List();
    const auto count = static_cast<int32_t>(C().listing.size());
    LogCall("GetFileCount", "", std::to_string(count));
    return count;
}

const char* CloudRemoteStorage::GetFileNameAndSize(int32_t index, int32_t* size) {
    C().listing = List();
    const char* name = C().noName.c_str();
    int32_t bytes = 0;
    if (index >= 0 && static_cast<size_t>(index) < C().listing.size()) {
        name = C().listing[static_cast<size_t>(index)].first.c_str();
        bytes = C().listing[static_cast<size_t>(index)].second;
    }
    if (size) *size = bytes;
    LogCall("GetFileNameAndSize", "index=" + std::to_string(index), Show(name) + " " + std::to_string(bytes));
    return name;
}

bool CloudRemoteStorage::GetQuota(int32_t* total, int32_t* available) {
    const int64_t used = UsedBytes(ReadIndex(), std::string());
    const int32_t free = static_cast<int32_t>(std::max<int64_t>(0, C().quota - used));
    if (total) *total = C().quota;
    if (available) *available = free;
    LogCall("GetQuota", "", "1 " + std::to_string(C().quota) + " " + std::to_string(free));
    return true;
}

bool CloudRemoteStorage::IsCloudEnabledForAccount() {
    LogCall("IsCloudEnabledForAccount", "", std::to_string(C().enabledForAccount));
    return C().enabledForAccount;
}

bool CloudRemoteStorage::IsCloudEnabledForApp() {
    const bool enabled = ReadIndex().enabledForApp;
    LogCall("IsCloudEnabledForApp", "", std::to_string(enabled));
    return enabled;
}

void CloudRemoteStorage::SetCloudEnabledForApp(bool enabled) {
    Index index = ReadIndex();
    index.enabledForApp = enabled;
    WriteIndex(index);
    ClientLog("SteamRemoteStorage.SetCloudEnabledForApp(enabled=" + std::to_string(enabled) + ")");
}

void ResetCloudFiles() {
    for (const auto& [handle, stream] : C().streams) {
        std::error_code ec;
        fs::remove(stream.temp, ec);
    }
    C() = Cloud{};
}

} // namespace onlineclient

using namespace onlineclient;

ONLINE_CLIENT_API void OnlineClientSetCloudQuota(int32_t total) { C().quota = std::max(total, 0); }
ONLINE_CLIENT_API void OnlineClientSetCloudEnabledForAccount(bool enabled) { C().enabledForAccount = enabled; }
