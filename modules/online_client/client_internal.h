// What the parts of the online-platform client library share inside it: the
// log, the clock, the delivery queue, the images and the record kinds. Not a
// public header: the extension and the tests use online_client.h and
// online_client_control.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modules/online_client/online_client.h"

namespace onlineclient {

// One line of the call log.
__attribute__((format(printf, 1, 2))) void Log(const char* format, ...);

// The platform's millisecond clock (the library's own without a platform).
uint32_t Now();

// The application the interface objects answer for (the started one, else
// the setting's) and the current user's account number.
uint32_t CurrentAppId();
uint32_t CurrentAccount();

// A record kind the library can describe, override and post.
struct RecordKind {
    int32_t id;
    const char* name;
    uint32_t size;
    int32_t resultOffset; // -1: no result code
    std::string (*decode)(const std::vector<uint8_t>&);
};

// The kinds of the statistics' records (user_stats.cpp); null for another id.
const RecordKind* UserStatsRecordKind(int32_t id);

// A change the record announces, made just before it is delivered: it sees
// the record as it will be delivered, and the I/O failure flag.
using BeforeDelivery = std::function<void(const std::vector<uint8_t>& record, bool ioFailure)>;

// Queues a record as the operation's next outcome says; false when the
// outcome refuses it.
bool Schedule(const std::string& operation, bool isCall, SteamCallHandle call, int32_t id,
              std::vector<uint8_t> bytes, BeforeDelivery beforeDelivery);

// Starts an asynchronous call of the operation whose result is the record:
// its handle, or 0 when the outcome refuses it.
SteamCallHandle StartCall(const std::string& operation, int32_t id, std::vector<uint8_t> bytes,
                          BeforeDelivery beforeDelivery);

// A new image of the pattern (red the column, green the row, blue the tint,
// opaque): its handle, 0 for an empty or too large size.
int32_t MakeImage(uint32_t width, uint32_t height, int32_t tint);

// The statistics' interface object, and forgetting every statistic (a reset).
ISteamUserStats* UserStatsObject();
void ResetUserStats();

template <class Record> std::vector<uint8_t> RecordBytes(const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

} // namespace onlineclient
