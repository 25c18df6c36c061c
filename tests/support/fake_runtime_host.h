// A host for the online-platform extension's tests in place of the runtime:
// its services record, a top application and a child, module user words, a
// run header with an object list, object infos and qualifier lists, and the
// run header's service words, which record their calls.
//
//   216 runs the test's condition handler at once (and records n);
//   217 queues n;
//   218 allocates a string, freed at EndTick;
//   219, 220 and 232 serve the queued parameter values in order (0 when none
//       is left), recording the slot and the kind asked for;
//   215 and 222-239 record the call and answer 0.
// One host may exist at a time: the service words reach it through a static.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillrun/app/base/module_api.h"

namespace quilltest {

class FakeRuntimeHost {
public:
    // One recorded call of a service word.
    struct Call {
        int slot;
        intptr_t a, b, c;
    };
    // One parameter fetched: the word (219, 220, 232) and the kind asked for.
    struct Fetch {
        int slot;
        intptr_t kind;
    };

    explicit FakeRuntimeHost(int32_t objectInfoCount = 4, int32_t objectCapacity = 16);
    ~FakeRuntimeHost();
    FakeRuntimeHost(const FakeRuntimeHost&) = delete;
    FakeRuntimeHost& operator=(const FakeRuntimeHost&) = delete;

    // Makes a zero-filled object of the object info, newest of its chain, with
    // a record of `size` bytes whose own part starts after the runtime's
    // header; null when the list is full.
    quillrun::ObjectRecord* AddObject(int16_t objectInfo, uint32_t size);
    // The qualifier lists of the frame (each ended by {-1, -1}).
    void SetQualifierLists(std::vector<quillrun::QualifierMember> members);
    // The image filters of the folder (png.ift among them) in the services.
    bool LoadImageFilters(const std::u16string& folder);
    // Frees the strings allocated during the tick.
    void EndTick();

    quillrun::RuntimeServices services{};
    quillrun::ApplicationRecord top{};    // aboutText "packed settings"
    quillrun::ApplicationRecord child{};  // child.parent = &top
    quillrun::FrameRecord frame{};
    quillrun::RunHeader* runHeader = nullptr;  // the frame's (its application: child)
    std::vector<quillrun::ObjectInfoRecord> objectInfos;
    std::vector<quillrun::ObjectListEntry> objectList;

    std::deque<intptr_t> parameters;       // served by 219, 220 and 232
    std::vector<Fetch> fetched;
    std::vector<Call> calls;               // every service word called
    std::vector<int32_t> raised;           // 216
    std::vector<int32_t> queued;           // 217
    std::function<void(int32_t n)> onCondition;
    std::vector<std::pair<int32_t, intptr_t>> runtimeCalls; // RuntimeCallFunction's code and first argument
    // RuntimeCallFunction's answer when set (else 0).
    std::function<intptr_t(quillrun::RuntimeServices* object, int32_t code, intptr_t a, intptr_t b, intptr_t c)>
        onCallFunction;
    std::map<std::pair<quillrun::ApplicationRecord*, void*>, intptr_t> userWords;
    size_t liveStrings() const { return strings_.size(); }

private:
    static intptr_t Record(int slot, intptr_t a, intptr_t b, intptr_t c);
    static intptr_t Serve(int slot, intptr_t kind);
    static FakeRuntimeHost* current_;

    std::u16string aboutText_ = u"packed settings";
    std::vector<std::unique_ptr<uint8_t[]>> records_;
    std::vector<std::unique_ptr<char16_t[]>> strings_;
    std::vector<quillrun::QualifierMember> qualifiers_;
    uint16_t creationCounter_ = 0;
};

} // namespace quilltest
