// What the parts of the online-platform client library share beyond
// back_end.h: the log, the outcome queues, call results and the user's
// folders, and the interface parts kept in files of their own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modules/online_client/online_client.h"

namespace onlineclient {

// One line of the call log.
void ClientLog(const std::string& line);

// The next outcome queued for a synchronous operation: whether it is refused
// and its result word (0 when none was queued).
struct SyncOutcome {
    bool refused = false;
    int32_t result = 0;
};
SyncOutcome TakeSyncOutcome(const std::string& operation);

// Starts a call of the operation whose result is the record (its outcome
// taken from the operation's queue): its handle, or 0 when refused.
SteamCallHandle StartCallResult(const std::string& operation, int32_t callbackId, std::vector<uint8_t> record);

// The current user's account, the application id as SteamAPI_Init found it,
// and the user's folder for the application,
// "<root>/userdata/<account>/<app id>".
uint32_t CurrentAccount();
uint32_t CurrentAppId();
std::string UserAppFolder();
// Whether the account is a friend of the current user.
bool IsFriend(uint32_t account);

template <class Record> std::vector<uint8_t> RecordBytes(const Record& record) {
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// The leaderboard operations of the statistics interface.
class LeaderboardUserStats : public ISteamUserStats {
public:
    SteamCallHandle FindLeaderboard(const char* name) override;
    SteamCallHandle FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) override;
    SteamCallHandle DownloadLeaderboardEntries(SteamLeaderboard board, int32_t request, int32_t start,
                                               int32_t end) override;
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries entries, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t* details, int32_t maxDetails) override;
    SteamCallHandle UploadLeaderboardScore(SteamLeaderboard board, int32_t method, int32_t score,
                                           const int32_t* details, int32_t count) override;

protected:
    ~LeaderboardUserStats() = default;
};

// The cloud files.
class CloudRemoteStorage : public ISteamRemoteStorage {
public:
    bool FileWrite(const char* name, const void* data, int32_t size) override;
    int32_t FileRead(const char* name, void* buffer, int32_t size) override;
    bool FileForget(const char* name) override;
    bool FileDelete(const char* name) override;
    SteamCallHandle FileShare(const char* name) override;
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override;
    uint64_t FileWriteStreamOpen(const char* name) override;
    bool FileWriteStreamWriteChunk(uint64_t stream, const void* data, int32_t size) override;
    bool FileWriteStreamClose(uint64_t stream) override;
    bool FileWriteStreamCancel(uint64_t stream) override;
    bool FileExists(const char* name) override;
    bool FilePersisted(const char* name) override;
    int32_t GetFileSize(const char* name) override;
    int64_t GetFileTimestamp(const char* name) override;
    uint32_t GetSyncPlatforms(const char* name) override;
    int32_t GetFileCount() override;
    const char* GetFileNameAndSize(int32_t index, int32_t* size) override;
    bool GetQuota(int32_t* total, int32_t* available) override;
    bool IsCloudEnabledForAccount() override;
    bool IsCloudEnabledForApp() override;
    void SetCloudEnabledForApp(bool enabled) override;

protected:
    ~CloudRemoteStorage() = default;
};

// Back to the starting state (OnlineClientReset).
void ResetLeaderboards();
void ResetCloudFiles();

} // namespace onlineclient
