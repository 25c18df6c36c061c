/*
 * Turns the event program of the current frame into lookup tables that lead from an object or
 * system condition to the groups where it stands. PrepareFrameEvents drops the old tables and runs
 * a TableBuilder, whose steps depend on their order: qualifier lists give list numbers, list
 * numbers let the items be rewritten in place, the rewritten items give event flags, and the flags
 * and items fill the condition table and its lists. The frame owns the finished tables, and the
 * run header receives pointers into them. A step that fails frees everything built so far and
 * marks the tables as missing. The named-loop table belongs to the run header instead and outlives
 * a rebuild, so loop positions stay valid until FreeNamedLoops.
 */
#include "quillrun/app/data/event_tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/find.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

namespace {

constexpr int32_t kPointerListGrowth = 10;
constexpr int32_t kNamedLoopGrowth = 8;
constexpr uint16_t kQualifierBit = 0x8000;
constexpr int32_t kLastQualifierPosition = 0x7FFE;   // 0x7FFF | 0x8000 would read as -1
// All bits set, so filling the list buffer with 0xFF bytes puts an end word behind every list at
// once.
constexpr uint32_t kListEnd = 0xFFFFFFFF;
// A list entry is two 32-bit byte offsets from the start of the program: the group, then the
// condition in it.
constexpr size_t kPairSize = 8;
// The most entries a table of the builder may have (a table beyond it fails as memory would).
constexpr int64_t kMaxEntries = 0x4000000;

// Condition numbers that set event flags.
constexpr int16_t kConditionOverlap = -4;
constexpr int16_t kConditionLeaves = -11;
constexpr int16_t kConditionEnters = -12;
constexpr int16_t kConditionBackground = -13;
constexpr int16_t kConditionCollision = -14;
// The keyboard-and-mouse conditions that take an object: the mouse over an
// object (-4) and a click on an object (-7); their objects' sprites must be
// found by the point searches.
constexpr int16_t kConditionOverObject = -4;
constexpr int16_t kConditionClickOn = -7;
// Actions that set group flags, and the movement action of condition -12.
constexpr int16_t kActionStop = 4;
constexpr int16_t kActionBounce = 9;
constexpr int16_t kActionSwap = 25;
constexpr int16_t kActionMovement = 8;
// System actions that name a loop.
constexpr int16_t kFirstLoopAction = 14;
constexpr int16_t kLastLoopAction = 16;
// Type -4's condition whose list the run header keeps.
constexpr int16_t kTimerCondition = -3;

// Countdown shared by Calloc and Realloc; 0 turns it off. Set to 3, it lets two allocations
// through and makes the third return null.
int32_t& FailAt() {
    static int32_t n = 0;
    return n;
}

// Reaching zero reports one failure and leaves the countdown off, so later allocations go through
// again.
bool Failing() {
    int32_t& n = FailAt();
    return n > 0 && --n == 0;
}
// A count of 0 is raised to 1, so a null result means failure and not an empty request.
void* Calloc(size_t count, size_t size) { return Failing() ? nullptr : CallocRetry(count ? count : 1, size); }
// On failure the old block is still valid and still owned by the caller, which is why callers
// assign the result only after testing it.
void* Realloc(void* block, size_t size) { return Failing() ? nullptr : std::realloc(block, size); }

int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

// --- object lists ---

struct ListWalk {
    // Set only while a qualifier list is walked. It stays null for a single object info, so
    // WalkNext ends after that one.
    const QualifierMember* member = nullptr;
};

// A list number is either an object info's index or, with the top bit set, a position in the
// frame's qualifier lists: 7 yields just index 7, while 0x8004 starts at entry 4 and runs to the
// member whose objectInfo is -1.
int32_t WalkFirst(ListWalk& walk, int16_t list) {
    walk.member = nullptr;
    // -1 also has the top bit set, so it must be sorted out before the qualifier test.
    if (list == -1) return -1;
    if (!(static_cast<uint16_t>(list) & kQualifierBit)) return list;
    const FrameRecord* frame = CurrentFrame();
    const int32_t at = list & 0x7FFF;
    if (!frame || !frame->qualifierLists || at >= frame->qualifierListsSize) return -1;
    walk.member = frame->qualifierLists + at;
    return walk.member->objectInfo == -1 ? -1 : walk.member->index;
}

// Stops on the end member without stepping over it, so further calls keep returning -1.
int32_t WalkNext(ListWalk& walk) {
    if (!walk.member || walk.member->objectInfo == -1) return -1;
    ++walk.member;
    return walk.member->objectInfo == -1 ? -1 : walk.member->index;
}

ListWalk& WalkA() {
    static ListWalk walk;
    return walk;
}
// A second walk with its own state, so that a walk over one list can run inside a walk over
// another.
ListWalk& WalkB() {
    static ListWalk walk;
    return walk;
}

// The object infos of a list, in order.
std::vector<int32_t> ListMembers(int16_t list, int32_t count) {
    // Uses a walk of its own, so building tables does not disturb a walk that a caller has open
    // through FirstListObject or FirstListObjectB.
    std::vector<int32_t> members;
    ListWalk walk;
    for (int32_t i = WalkFirst(walk, list); i != -1; i = WalkNext(walk))
        if (i >= 0 && i < count) members.push_back(i);
    return members;
}

// The object parameter (code 1) of an item: its list, its type; false when none.
bool ObjectParameter(const EventItem& item, int16_t* list, int16_t* type) {
    // Takes the first parameter of code 1. The list read here is the one NormaliseParameter stored
    // at the start of the data, so the items must have been normalised before.
    EventParameter p = item.firstParameter();
    for (int k = 0; k < item.parameterCount(); ++k, p = p.next()) {
        if (p.code() != kParamObject) continue;
        *list = S16(p.data());
        *type = S16(p.data() + 4);
        return true;
    }
    return false;
}

// The text of a loop-name parameter given as a constant: a plain string
// (code 10: an s16, then the text; no terminator inside the record reads as
// the empty name, as the loop routines read it), an expression of one string
// token followed by the end word, or the empty name of a parameter that is
// neither.
bool ConstantName(const EventParameter& p, std::u16string* name) {
    // False is returned only for an expression that has to be evaluated; every other parameter
    // yields a name, if need be the empty one.
    if (!IsExpressionParameter(p.code()) && p.code() != kParamString) {
        name->clear();
        return true;
    }
    if (p.code() == kParamString) {
        name->clear();
        const size_t units = p.dataSize() >= 2 ? (p.dataSize() - 2) / 2 : 0;
        for (size_t i = 0; i < units; ++i) {
            const char16_t c = static_cast<char16_t>(LoadLE16(p.data() + 2 + 2 * i));
            if (c == 0) return true;
            name->push_back(c);
        }
        name->clear();
        return true;
    }
    // The expression starts after the s16 at the head of the data.
    const ExpressionToken token{p.data() + 2};
    if (token.isEnd() || token.type() != kTokenStringType || token.number() != kTokenStringNumber) return false;
    const ExpressionToken after = token.next();
    // The end word's four bytes must lie inside the parameter before isEnd reads them. Anything
    // else after the string, such as an operator, makes the name a computed one.
    if (static_cast<size_t>(after.at - p.at) + 4 > p.size() || !after.isEnd()) return false;
    name->clear();
    // The token's size includes its 6-byte head: a token of 12 bytes holds three units, read at 0,
    // 2 and 4. The subtraction needs a size of at least 6, which the program check ensures.
    for (size_t i = 0; i + 1 < token.size() - kTokenHeadSize; i += 2) {
        const char16_t c = static_cast<char16_t>(LoadLE16(token.data() + i));
        if (c == 0) break;
        name->push_back(c);
    }
    return true;
}

// The loop index tokens that rewrote themselves (system expression 46 into
// 66, their argument's text into a position of the table) back in their form
// by name, the name written back from the table: a position belongs to the
// table of one run of the frame, which is freed when the frame ends or starts
// again in place. A position outside the table (a stored 66) is left.
void RestoreLoopIndexTokens(uint8_t* program, const NamedLoopTable& table) {
    constexpr int16_t kLoopIndex = 46, kLoopIndexAt = 66;
    ForEachEventParameter(program, [&](const EventGroup&, const EventItem&, const EventParameter& p) {
        if (!IsExpressionParameter(p.code()) || p.dataSize() < 2) return;
        const uint8_t* end = p.at + p.size();
        // Steps through the tokens one after another without following the nesting. Operators and
        // closing tokens have a nonzero number, so only the end word stops the loop early.
        for (uint8_t* at = p.data() + 2; end - at >= static_cast<ptrdiff_t>(kTokenHeadSize) && LoadLE32(at) != 0;) {
            const ExpressionToken token{at};
            if (token.size() < kTokenHeadSize || token.size() > static_cast<size_t>(end - at)) return;
            // Moves on to the next token before the tests, so each continue below goes on with the
            // argument as an ordinary token.
            at += token.size();
            if (token.type() != kTypeSystem || token.number() != kLoopIndexAt ||
                end - at < static_cast<ptrdiff_t>(kTokenHeadSize))
                continue;
            // The argument is only looked at here. It needs four data bytes, because the rewritten
            // form keeps a 32-bit table position where the text began.
            const ExpressionToken argument{at};
            if (argument.type() != kTokenStringType || argument.number() != kTokenStringNumber ||
                argument.size() < kTokenHeadSize + 4 || argument.size() > static_cast<size_t>(end - at))
                continue;
            const int32_t position = static_cast<int32_t>(LoadLE32(argument.data()));
            if (position < 0 || position >= table.count || !table.entries[position].name) continue;
            const std::u16string_view name(table.entries[position].name);
            const size_t units = (argument.size() - kTokenHeadSize) / 2;
            // The name goes back only when it fits with its terminator. An argument of 16 bytes
            // has (16 - 6) / 2 = 5 units and so takes names of up to four characters; a longer one
            // leaves the token as it is.
            if (name.size() + 1 > units) continue;
            // Fills the whole field, so no part of the stored position or of an older text remains
            // behind the name.
            for (size_t i = 0; i < units; ++i)
                StoreLE16(argument.data() + 2 * i, i < name.size() ? static_cast<uint16_t>(name[i]) : 0);
            // The number changes last, after the text is in place, so a token that was skipped
            // above keeps its position form complete.
            StoreLE16(token.at + 2, static_cast<uint16_t>(kLoopIndex));
        }
    });
    NoteProgramWritten();
}

bool IsOrMarker(const EventItem& item) {
    return item.condition && item.type() == kTypeSystem &&
           (item.number() == kConditionOrFiltered || item.number() == kConditionOrLogical);
}

bool NamesLoop(const EventItem& item) {
    // Callers read the first parameter as the loop's name, so an item without parameters is turned
    // away here.
    if (item.type() != kTypeSystem || item.parameterCount() == 0) return false;
    return item.condition ? item.number() == kConditionOnLoop
                          : item.number() >= kFirstLoopAction && item.number() <= kLastLoopAction;
}

void FreeLoopGroups(NamedLoop& loop) {
    std::free(loop.groups);
    loop.groups = nullptr;
    loop.groupCount = loop.groupCapacity = 0;
}

// Adds a group at the end of the loop's array and does not look for duplicates: a group with two
// conditions naming the same loop is entered twice. When growing fails, the old array and its
// count stay as they were.
bool AddLoopGroup(NamedLoop* loop, int32_t group, int32_t hasOr) {
    if (loop->groupCount == loop->groupCapacity) {
        const int32_t capacity = loop->groupCapacity + kNamedLoopGrowth;
        auto* grown = static_cast<NamedLoopGroup*>(Realloc(loop->groups, sizeof(NamedLoopGroup) * static_cast<size_t>(capacity)));
        if (!grown) return false;
        loop->groups = grown;
        loop->groupCapacity = capacity;
    }
    loop->groups[loop->groupCount++] = {group, hasOr};
    return true;
}

// --- the builder ---

class TableBuilder {
public:
    // Keeps plain pointers and takes no ownership of the records. The list walks and IndexOf go
    // through CurrentFrame and CurrentRunHeader, so the frame and run header given here must be
    // the current ones.
    TableBuilder(ApplicationRecord* app, FrameRecord* frame, RunHeader* rh) : app_(app), frame_(frame), rh_(rh) {}
    // Frees only the working data. The tables themselves are stored in the frame as soon as they
    // are allocated and are freed through it.
    ~TableBuilder() {
        for (EventPointerList& list : partners_) PointerListFree(&list);
        std::free(cursors_);
    }

    int32_t Build() {
        program_ = frame_->eventProgram;
        // The first step that returns false ends the chain, and Fail then clears up. Qualifier
        // lists come before the items because their offsets become the items' list numbers; the
        // flags come before the trigger tables because the loop lists read the groups' OR flag.
        if (!ResetObjectInfos() || !BuildQualifierLists() || !NormaliseItems() || !SetFlags() || !BuildTriggerTables() ||
            !WireObjectInfos())
            return Fail();
        HandOver();
        return 0;
    }

private:
    // Step 1.
    bool ResetObjectInfos() {
        // The object infos end at a definition of -1 or at the header's count, whichever comes
        // first; count_ is the number in use and bounds every later index.
        infos_ = rh_->objectInfos;
        count_ = 0;
        for (int32_t i = 0; infos_ && i < rh_->objectInfoCount && infos_[i].definition != -1; ++i) {
            // The flags must start from zero, since SetFlags only adds bits and ObjectTypeFlagTest
            // reads them while they are being gathered.
            infos_[i].eventFlags = 0;
            infos_[i].conditionTable = 0xFFFFFFFF;
            infos_[i].collisionList = -1;
            ++count_;
        }
        try {
            partners_.assign(static_cast<size_t>(count_), EventPointerList{nullptr, 0, 0});
        } catch (...) {
            return false;
        }
        return true;
    }

    // Compares the low 15 bits only, so it does not matter whether either side carries the
    // qualifier bit. A slot of -1 is empty and would otherwise match 0x7FFF.
    bool Carries(const ObjectInfoRecord& info, uint16_t qualifier) const {
        for (int16_t q : info.qualifiers)
            if (q != -1 && (static_cast<uint16_t>(q) & 0x7FFF) == (qualifier & 0x7FFF)) return true;
        return false;
    }

    // Step 2.
    bool BuildQualifierLists() {
        // The first pass only counts: one entry for each matching object info and one end member
        // for each qualifier. Two qualifiers with three and no members need 3 + 1 + 0 + 1 = 5
        // entries, at offsets 0 and 4.
        int64_t total = 0;
        for (int32_t k = 0; k < frame_->eventQualifierCount; ++k) {
            const EventQualifier& q = frame_->eventQualifiers[k];
            for (int32_t i = 0; i < count_; ++i)
                if (infos_[i].type == static_cast<int16_t>(q.type) && Carries(infos_[i], q.number)) ++total;
            ++total;
        }
        // With no qualifiers there is nothing to allocate, and the lists and records stay null.
        if (!total) return true;
        if (total > kMaxEntries) return false;
        frame_->qualifierLists = static_cast<QualifierMember*>(Calloc(static_cast<size_t>(total), sizeof(QualifierMember)));
        if (!frame_->qualifierLists) return false;
        frame_->qualifierListsSize = static_cast<int32_t>(total);
        int32_t at = 0;
        for (int32_t k = 0; k < frame_->eventQualifierCount; ++k) {
            EventQualifier& q = frame_->eventQualifiers[k];
            // The offset shares 16 bits with the qualifier flag, so a list that would start beyond
            // this position cannot be named and the build fails.
            if (at > kLastQualifierPosition) return false;
            q.listOffset = static_cast<uint16_t>(at);
            // This test must match the one in the counting pass, because the buffer has exactly
            // the room counted there.
            for (int32_t i = 0; i < count_; ++i)
                if (infos_[i].type == static_cast<int16_t>(q.type) && Carries(infos_[i], q.number))
                    frame_->qualifierLists[at++] = {infos_[i].definition, static_cast<int16_t>(i)};
            frame_->qualifierLists[at++] = {-1, -1};
        }
        return BuildQualifierRecords();
    }

    // The event engine's record of each list, in list order.
    bool BuildQualifierRecords() {
        const int32_t count = frame_->eventQualifierCount;
        frame_->qualifierRecords = static_cast<QualifierRecord*>(Calloc(static_cast<size_t>(count), sizeof(QualifierRecord)));
        if (!frame_->qualifierRecords) return false;
        frame_->qualifierRecordCount = count;
        for (int32_t k = 0; k < count; ++k) {
            QualifierRecord& r = frame_->qualifierRecords[k];
            // No object is selected yet.
            r.currentObject = r.nextObject = -1;
            r.listPosition = frame_->eventQualifiers[k].listOffset;
            // Points into the qualifier lists, so the records hold only as long as that buffer
            // does.
            r.members = frame_->qualifierLists + r.listPosition;
        }
        return true;
    }

    // Step 3.
    bool NormaliseItems() {
        // Only the group counts go back to zero. Names, positions and allocated arrays are kept,
        // so a loop has the same position after a rebuild and LoopLists refills the arrays from
        // the start.
        if (rh_->namedLoops)
            for (int32_t i = 0; i < rh_->namedLoops->count; ++i) rh_->namedLoops->entries[i].groupCount = 0;
        bool ok = true;
        ForEachItem([&](const EventGroup&, const EventItem& item) {
            item.setFlags(item.flags() & static_cast<uint8_t>(~kItemNotRun));
            // Stores the item's list number for this build: an object info index, a qualifier
            // position with the top bit set, or -1 when nothing matches. Negative types are system
            // objects and have no list.
            if (item.type() >= 0) item.setObjectList(static_cast<int16_t>(ObjectInfoIndex(item.objectInfo(), item.type())));
            EventParameter p = item.firstParameter();
            for (int k = 0; k < item.parameterCount(); ++k, p = p.next()) NormaliseParameter(p);
            // Actions register their names as well as conditions, so a constant name has a table
            // entry even when no condition waits for it. A failed entry is remembered and the walk
            // goes on.
            if (NamesLoop(item)) {
                std::u16string name;
                if (ConstantName(item.firstParameter(), &name) && !FindOrAddNamedLoop(name.c_str(), nullptr)) ok = false;
            }
        });
        return ok;
    }

    // Writes run-time indices into the parameter's own fields beside the stored identifiers, which
    // stay intact; the same program can therefore be normalised again on the next build.
    void NormaliseParameter(const EventParameter& p) {
        uint8_t* data = p.data();
        switch (p.code()) {
        case kParamObject:
            StoreLE16(data, static_cast<uint16_t>(ObjectInfoIndex(LoadLE16(data + 2), S16(data + 4))));
            return;
        case kParamCreate:
        case kParamPosition:
        case kParamShoot:
        case kParamFrameItem: {
            const int16_t parent = S16(data);
            // Position data names a parent by identifier without a type, so the first qualifier
            // entry with that number is taken whatever its type. A parent of -1 means none, and
            // the list field is left alone.
            if (parent != -1) StoreLE16(data + kPositionListAt, static_cast<uint16_t>(IndexOf(static_cast<uint16_t>(parent), 0, true)));
            if (p.code() == kParamFrameItem) {
                const uint16_t objectInfo = LoadLE16(data + 24);
                // Looks for the frame item that places this object and stores its number; when no
                // item has that definition, the stored number stays.
                for (int32_t i = 0; frame_->items && i < frame_->itemCount; ++i)
                    if (frame_->items[i].definition == objectInfo) {
                        StoreLE16(data + 22, frame_->items[i].number);
                        break;
                    }
            }
            return;
        }
        case kParamClearedWord: StoreLE32(data, 0); return;
        default: break;
        }
        if (!IsExpressionParameter(p.code())) return;
        // Operators, groups and closing tokens all have type 0 and a nonzero number, so they are
        // passed over and the walk reaches object tokens inside argument lists too. An object
        // token holds its identifier first and its list two bytes later.
        for (ExpressionToken t{data + 2}; !t.isEnd(); t = t.next())
            if (t.type() >= kFirstObjectType)
                StoreLE16(t.data() + 2, static_cast<uint16_t>(ObjectInfoIndex(LoadLE16(t.data()), t.type())));
    }

    // A qualifier list spreads the flags over all its members; a list of -1 has none, so nothing
    // is set.
    void OrFlags(int16_t list, uint16_t flags) {
        for (int32_t i : ListMembers(list, count_)) infos_[i].eventFlags |= flags;
    }

    // The answer depends on flags gathered so far. If the first object info of the type has no
    // background flag yet, the box-only flag is added, and as flags are never removed during the
    // walk, the order of conditions in the program matters.
    uint16_t TestedFlag(int16_t type, uint16_t flag) const {
        return ObjectTypeFlagTest(type) ? flag : static_cast<uint16_t>(flag | kEventFlagBoxOnly);
    }

    bool AddPartner(int32_t info, int16_t number, int16_t type) {
        EventPointerList& list = partners_[static_cast<size_t>(info)];
        // Number and type are packed into the pointer value itself, which is never followed:
        // number 5 of type 2 becomes 0x00020005. Comparing the packed values keeps each partner in
        // the list once.
        const uintptr_t packed = static_cast<uint16_t>(number) | (uintptr_t{static_cast<uint16_t>(type)} << 16);
        for (int32_t k = 0; k < list.count; ++k)
            if (reinterpret_cast<uintptr_t>(list.entries[k]) == packed) return true;
        return PointerListPush(&list, reinterpret_cast<void*>(packed));
    }

    // Step 4.
    bool SetFlags() {
        bool ok = true;
        ForEachGroup([&](const EventGroup& group) {
            const uint16_t old = group.flags();
            // These flags are worked out afresh from the group's items, so marks left by an
            // earlier build or run do not carry over. The OR flags are not cleared here.
            uint16_t flags = old & static_cast<uint16_t>(~(kGroupOnce | kGroupOnceWhileTrue | kGroupRepeat | kGroupEvery |
                                                            kGroupSwap | kGroupStopOrBounce));
            int16_t firstMarker = 0;
            EventItem item = group.firstItem();
            const int items = group.conditionCount() + group.actionCount();
            for (int i = 0; i < items; item = NextItem(group, item, i), ++i) {
                // Stop, bounce and swap count only for object types; the same numbers on a system
                // object are other actions.
                if (!item.condition) {
                    if (item.type() >= kFirstObjectType) {
                        if (item.number() == kActionStop || item.number() == kActionBounce) flags |= kGroupStopOrBounce;
                        if (item.number() == kActionSwap) flags |= kGroupSwap;
                    }
                    continue;
                }
                // The once flag was cleared above and comes back only for a group that tests the
                // start of the frame, and only if it was set before.
                if (item.type() == kTypeSystem && item.number() == kConditionStartOfFrame) flags |= old & kGroupOnce;
                if (IsOrMarker(item)) {
                    if (firstMarker == 0) {
                        firstMarker = item.number();
                        flags |= kGroupHasOr;
                        if (firstMarker == kConditionOrLogical) flags |= kGroupLogicalOr;
                    } else {
                        // A group follows one kind of OR. Later markers take the number of the
                        // first, so with -24 followed by -25 the second also becomes -24 and the
                        // filtered rule holds throughout.
                        StoreLE16(item.at + 4, static_cast<uint16_t>(firstMarker));
                    }
                    continue;
                }
                if (!ConditionFlags(item)) ok = false;
            }
            group.setFlags(flags);
        });
        return ok;
    }

    bool ConditionFlags(const EventItem& item) {
        // Stays -1 when the condition has no object parameter; ListMembers gives no members for
        // that.
        int16_t otherList = -1;
        int16_t otherType = 0;
        const bool hasOther = ObjectParameter(item, &otherList, &otherType);
        // Must come before the switch, because number -4 means something else for this type than
        // for objects.
        if (item.type() == kTypeKeyboardMouse) {
            if ((item.number() == kConditionClickOn || item.number() == kConditionOverObject) && hasOther)
                OrFlags(otherList, kEventFlagOverlap);
            return true;
        }
        if (item.type() < kFirstObjectType) return true;
        switch (item.number()) {
        case kConditionOverlap:
            OrFlags(item.objectList(), TestedFlag(item.type(), kEventFlagOverlap));
            if (hasOther) OrFlags(otherList, TestedFlag(otherType, kEventFlagOverlap));
            return true;
        case kConditionLeaves:
        case kConditionEnters: OrFlags(item.objectList(), kEventFlagArea); return true;
        case kConditionBackground: OrFlags(item.objectList(), kEventFlagBackground); return true;
        case kConditionCollision: {
            const uint16_t both = kEventFlagOverlap | kEventFlagCollisions;
            OrFlags(item.objectList(), TestedFlag(item.type(), both));
            if (!hasOther) return true;
            OrFlags(otherList, TestedFlag(otherType, both));
            // Every member of one list is paired with every member of the other, and each pair is
            // recorded on both sides: lists of two and three members make six pairs. Definitions
            // are stored here, not indices.
            const std::vector<int32_t> a = ListMembers(item.objectList(), count_);
            const std::vector<int32_t> b = ListMembers(otherList, count_);
            for (int32_t x : a)
                for (int32_t y : b)
                    if (!AddPartner(x, infos_[y].definition, infos_[y].type) || !AddPartner(y, infos_[x].definition, infos_[x].type))
                        return false;
            return true;
        }
        default: return true;
        }
    }

    // Step 5: the blocks, the counts, the list buffer and the lists.
    int32_t TypeConditionCount(int16_t type) const {
        // The stored counts run from the system types up through the built-in object types, so
        // type 0 follows directly after type -1.
        if (type >= 0 && type <= 9) return frame_->eventConditionCounts[type + kSystemTypeCount];
        if (type >= kExtensionTypeBase && app_ && type - kExtensionTypeBase < app_->extensionCount && ExtensionTypes(app_))
            return ExtensionTypes(app_)[type - kExtensionTypeBase].runInfos.conditionCount;
        // A type without a known count still gets a block, made of the common entries alone.
        return 0;
    }

    // Calls add(entry) for every entry of the table a counted condition goes to.
    template <typename Add>
    void Targets(const EventItem& item, Add&& add) {
        // Conditions are numbered downwards from -1, so -14 goes to entry 14 of its block. Numbers
        // of zero or above have no entry.
        const int32_t n = -item.number();
        if (n < 1) return;
        const int16_t type = item.type();
        if (type < 0) {
            const int32_t s = type + kSystemTypeCount;
            // With a count of 3, entries 1 to 3 are used. Entry 3 is also the first of the next
            // block, but that block never uses its own entry 0, so they do not collide.
            if (s >= 0 && n <= frame_->eventConditionCounts[s]) add(systemFirst_[s] + n);
            return;
        }
        const std::vector<int32_t> covered = ListMembers(item.objectList(), count_);
        for (int32_t i : covered)
            if (n < blockLength_[static_cast<size_t>(i)]) add(infoFirst_[static_cast<size_t>(i)] + n);
        int16_t otherList, otherType;
        // A collision is also entered in the blocks of the other object's infos, so that either
        // side leads to the condition.
        if (item.number() != kConditionCollision || !ObjectParameter(item, &otherList, &otherType)) return;
        for (int32_t i : ListMembers(otherList, count_))
            if (std::find(covered.begin(), covered.end(), i) == covered.end() && n < blockLength_[static_cast<size_t>(i)])
                add(infoFirst_[static_cast<size_t>(i)] + n);
    }

    // Calls visit(group, condition) for every counted condition: the first
    // of each group and each one right after an OR marker.
    template <typename Visit>
    void ForEachCounted(Visit&& visit) {
        // For conditions A, B, OR, C, D this visits A and C. Both the counting and the filling
        // pass go through here, and they must see the same conditions, or the lists would outgrow
        // their room.
        ForEachGroup([&](const EventGroup& group) {
            EventItem item = group.firstItem();
            bool counted = true;
            for (int i = 0; i < group.conditionCount(); item = NextItem(group, item, i), ++i) {
                if (counted) visit(group, item);
                counted = IsOrMarker(item);
            }
        });
    }

    bool BuildTriggerTables() {
        int64_t total = 0;
        for (int s = 0; s < kSystemTypeCount; ++s) {
            // Blocks are laid end to end, system types first and then one block per object info;
            // each start is the sum of the lengths before it.
            systemFirst_[s] = static_cast<int32_t>(total);
            total += frame_->eventConditionCounts[s];
        }
        try {
            infoFirst_.resize(static_cast<size_t>(count_));
            blockLength_.resize(static_cast<size_t>(count_));
        } catch (...) {
            return false;
        }
        for (int32_t i = 0; i < count_; ++i) {
            // Tested before the cast below, so the 64-bit sum always fits the 32-bit index.
            if (total > kMaxEntries) return false;
            infoFirst_[static_cast<size_t>(i)] = static_cast<int32_t>(total);
            blockLength_[static_cast<size_t>(i)] = TypeConditionCount(infos_[i].type) + kCommonConditionEntries;
            total += blockLength_[static_cast<size_t>(i)];
        }
        // The last condition of the last system block reaches one past it.
        ++total;
        if (total > kMaxEntries) return false;
        uint32_t* table = static_cast<uint32_t*>(Calloc(static_cast<size_t>(total), sizeof(uint32_t)));
        if (!table) return false;
        // Given to the frame before anything else can fail, so Fail frees it with the rest.
        frame_->conditionTable = table;
        frame_->conditionTableSize = static_cast<int32_t>(total);

        // Counting.
        uint32_t mainCount = 0;
        // The table first serves as counters: the number of pairs each entry will hold.
        ForEachCounted([&](const EventGroup&, const EventItem& item) {
            if (item.flags() & kItemPolled) ++mainCount;
            Targets(item, [&](int32_t entry) { ++table[entry]; });
        });
        // Offsets.
        size_t size = mainCount * kPairSize + 4;
        for (int32_t e = 0; e < frame_->conditionTableSize; ++e) {
            // Replaces each count with the byte offset of its list. With two main pairs the first
            // list starts at 2 * 8 + 4 = 20; if it has three pairs it takes 28 bytes and the next
            // starts at 48.
            if (!table[e]) continue;
            const size_t length = table[e] * kPairSize + 4;
            table[e] = static_cast<uint32_t>(size);
            size += length;
            if (size > UINT32_MAX) return false;
        }
        frame_->eventLists = static_cast<uint8_t*>(Calloc(size, 1));
        cursors_ = static_cast<uint32_t*>(Calloc(static_cast<size_t>(frame_->conditionTableSize), sizeof(uint32_t)));
        if (!frame_->eventLists || !cursors_) return false;
        // Writes all the end words in advance. Filling then covers only the pairs, and the last
        // four bytes of each list keep their 0xFF.
        std::memset(frame_->eventLists, 0xFF, size);
        frame_->eventListsSize = static_cast<uint32_t>(size);
        // Filling moves these copies forward, while the table itself must go on pointing at the
        // start of each list.
        std::memcpy(cursors_, table, sizeof(uint32_t) * static_cast<size_t>(frame_->conditionTableSize));
        // Filling.
        uint32_t mainCursor = 0;
        ForEachCounted([&](const EventGroup& group, const EventItem& item) {
            const uint32_t g = static_cast<uint32_t>(group.at - program_);
            const uint32_t c = static_cast<uint32_t>(item.at - program_);
            auto append = [&](uint32_t at) {
                StoreLE32(frame_->eventLists + at, g);
                StoreLE32(frame_->eventLists + at + 4, c);
            };
            // A polled condition goes into the main list in addition to the entries it triggers
            // from.
            if (item.flags() & kItemPolled) {
                append(mainCursor);
                mainCursor += kPairSize;
            }
            Targets(item, [&](int32_t entry) {
                append(cursors_[entry]);
                cursors_[entry] += kPairSize;
            });
        });
        mainCount_ = mainCount;
        return LoopLists();
    }

    bool LoopLists() {
        bool ok = true;
        ForEachItem([&](const EventGroup& group, const EventItem& item) {
            // Only conditions are entered here; the actions that start or change a loop merely had
            // their names registered earlier.
            if (!ok || !item.condition || !NamesLoop(item)) return;
            std::u16string name;
            // Any name but a constant one is computed: the loops then take
            // the general path.
            if (!ConstantName(item.firstParameter(), &name)) {
                rh_->computedLoopNames = 1;
                return;
            }
            NamedLoop* loop = FindOrAddNamedLoop(name.c_str(), nullptr);
            // The group is kept as its byte offset in the program. Its OR flag is final here
            // because SetFlags has already run.
            ok = loop && AddLoopGroup(loop, static_cast<int32_t>(group.at - program_), (group.flags() & kGroupHasOr) ? 1 : 0);
        });
        return ok;
    }

    // Step 6.
    bool GroupHasAction(const uint8_t* at, int16_t type, int16_t number) const {
        // The view type wants a writable pointer; nothing is written through it.
        const EventGroup group{const_cast<uint8_t*>(at)};
        EventItem item = group.firstItem();
        const int items = group.conditionCount() + group.actionCount();
        for (int i = 0; i < items; item = NextItem(group, item, i), ++i)
            if (!item.condition && item.type() == type && item.number() == number) return true;
        return false;
    }

    // Gathers the masks of all conditions -12 entered for this object info whose group also has
    // action 8 on an object of the same type. Masks 1 and 4 in two such groups give 5; without any
    // the word is 0.
    uint32_t MovementWord(int32_t info) const {
        const int32_t n = -kConditionEnters;
        // A block of 12 entries or fewer has no place for this condition, and reading on would
        // reach the next block.
        if (n >= blockLength_[static_cast<size_t>(info)]) return 0;
        const uint32_t at = frame_->conditionTable[infoFirst_[static_cast<size_t>(info)] + n];
        if (!at) return 0;
        uint32_t word = 0;
        for (const uint8_t* pair = frame_->eventLists + at; LoadLE32(pair) != kListEnd; pair += kPairSize) {
            if (!GroupHasAction(program_ + LoadLE32(pair), infos_[info].type, kActionMovement)) continue;
            const EventItem condition{program_ + LoadLE32(pair + 4), true};
            if (condition.parameterCount() == 0) continue;
            const EventParameter p = condition.firstParameter();
            // The condition's border mask.
            if (p.dataSize() >= 2) word |= LoadLE16(p.data());
        }
        return word;
    }

    bool WireObjectInfos() {
        // Counts the room first: each object info with plain partners needs one entry for each of
        // them and one for the -1 at the end. Infos without any take no room.
        int32_t total = 0;
        for (int32_t i = 0; i < count_; ++i) {
            int32_t plain = 0;
            const EventPointerList& list = partners_[static_cast<size_t>(i)];
            for (int32_t k = 0; k < list.count; ++k)
                if (!(reinterpret_cast<uintptr_t>(list.entries[k]) & kQualifierBit)) ++plain;
            if (plain) total += plain + 1;
        }
        if (total) {
            frame_->collisionLists = static_cast<int16_t*>(Calloc(static_cast<size_t>(total), sizeof(int16_t)));
            if (!frame_->collisionLists) return false;
            frame_->collisionListsSize = total;
        }
        int32_t at = 0;
        for (int32_t i = 0; i < count_; ++i) {
            ObjectInfoRecord& info = infos_[i];
            // Kept as a byte offset, not an index: a block that starts at entry 25 gives 100.
            info.conditionTable = static_cast<uint32_t>(infoFirst_[static_cast<size_t>(i)]) * sizeof(uint32_t);
            if (info.flags & kObjectInfoMoving) info.movementEventWord = MovementWord(i);
            const EventPointerList& list = partners_[static_cast<size_t>(i)];
            const int32_t start = at;
            for (int32_t k = 0; k < list.count; ++k) {
                const uintptr_t packed = reinterpret_cast<uintptr_t>(list.entries[k]);
                const uint16_t number = static_cast<uint16_t>(packed);
                // A partner number with the top bit set is put into the event flags instead of the
                // list; the count above leaves it out in the same way.
                if (number & kQualifierBit)
                    info.eventFlags |= number;
                else
                    frame_->collisionLists[at++] = static_cast<int16_t>(number);
            }
            // Without plain partners nothing was written, and collisionList keeps the -1 from
            // ResetObjectInfos.
            if (at != start) {
                frame_->collisionLists[at++] = -1;
                info.collisionList = start;
            }
            // Reset here and counted again by WireObjects, which must run after this loop because
            // it copies the finished flags and movement words.
            info.instanceCount = 0;
        }
        WireObjects();
        return true;
    }

    // Every object of the list receives what its object info holds.
    void WireObjects() {
        // Slots can be empty in between, so the walk covers the whole capacity and not just the
        // number of objects.
        for (int32_t k = 0; rh_->objectList && k < rh_->objectCapacity; ++k) {
            ObjectRecord* object = rh_->objectList[k].object;
            if (!object) continue;
            ObjectHeader* h = HeaderOf(object);
            // The index follows from the pointer's distance to the start of the array, so an
            // object's info must point into this same array; others fall out at the range test.
            const int32_t index = h->objectInfo ? static_cast<int32_t>(h->objectInfo - infos_) : -1;
            if (index < 0 || index >= count_) continue;
            ObjectInfoRecord& info = infos_[index];
            ++info.instanceCount;
            // Points straight at the object's block, so that condition -n is found at entry n. It
            // holds only until the frame's tables are freed, and the next build sets it again.
            h->conditionBlock = frame_->conditionTable + infoFirst_[static_cast<size_t>(index)];
            h->eventFlags = info.eventFlags;
            if (h->flags & kObjectMovement) h->movementEventWord = info.movementEventWord;
            // Sprites that no overlap or collision condition asks about are taken out of collision
            // tests. Nothing is switched on here.
            if (SpriteOf(object) && !(info.eventFlags & kEventFlagOverlap) && rh_->frameWindowRecord)
                Sprite_SetCollides(rh_->frameWindowRecord, SpriteOf(object), 0);
            if (!(h->flags & kObjectKeepCollisions)) {
                // Area and overlap conditions need the collision data in any case, background
                // conditions only when the frame has kFrameMasksOutside set.
                const bool needs = (info.eventFlags & (kEventFlagArea | kEventFlagOverlap)) ||
                                   ((info.eventFlags & kEventFlagBackground) && (frame_->flags & kFrameMasksOutside));
                h->flags = needs ? h->flags | kObjectNeedsCollisions : h->flags & ~kObjectNeedsCollisions;
            }
        }
    }

    // Step 7.
    void HandOver() {
        rh_->qualifierLists = frame_->qualifierLists;
        rh_->qualifierRecords = frame_->qualifierRecords;
        rh_->qualifierRecordCount = frame_->qualifierRecordCount;
        rh_->collisionLists = frame_->collisionLists;
        rh_->conditionTable = frame_->conditionTable;
        rh_->eventLists = frame_->eventLists;
        rh_->eventProgram = frame_->eventProgram;
        // The program the passes read is another (or was translated again).
        NoteProgramBytesWritten();
        // The run header counts the system types the other way round: index 0 is type -1, index 3
        // is type -4.
        for (int k = 0; k < kSystemTypeCount; ++k) rh_->systemConditionTables[k] = frame_->conditionTable + systemFirst_[kSystemTypeCount - 1 - k];
        // The main list lies at offset 0 of the buffer; null tells the reader that no condition is
        // polled.
        rh_->mainList = mainCount_ ? frame_->eventLists : nullptr;
        const int s = kTypeTimer + kSystemTypeCount;
        const int32_t n = -kTimerCondition;
        // The count is tested first because entry 3 would otherwise belong to a later block. An
        // offset of 0 means the condition does not occur.
        const uint32_t timer = n <= frame_->eventConditionCounts[s] ? frame_->conditionTable[systemFirst_[s] + n] : 0;
        rh_->timerList = timer ? frame_->eventLists + timer : nullptr;
        rh_->eventHeaderByte = static_cast<uint8_t>(frame_->eventHeaderValue);
        rh_->eventTablesMissing = 0;
        // Set last, when all tables are in place, since FreeEventTablesIfBuilt relies on it.
        frame_->eventTablesBuilt = 1;
    }

    // Step 8.
    int32_t Fail() {
        // Works for a build stopped at any step, because tables not reached yet are null and
        // freeing null does nothing.
        FreeEventTables(frame_);
        frame_->eventTablesBuilt = 0;
        rh_->eventTablesMissing = 1;
        return -1;
    }

    template <typename Visit>
    void ForEachGroup(Visit&& visit) {
        if (!program_) return;
        // The visitor may change an item's fields in place but not its size, since the next group
        // and item are found from the sizes.
        for (EventGroup group{program_}; !group.isEnd(); group = group.next()) visit(group);
    }
    template <typename Visit>
    void ForEachItem(Visit&& visit) {
        ForEachGroup([&](const EventGroup& group) {
            EventItem item = group.firstItem();
            const int items = group.conditionCount() + group.actionCount();
            for (int i = 0; i < items; item = NextItem(group, item, i), ++i) visit(group, item);
        });
    }

public:
    static int32_t IndexOf(uint16_t objectInfo, int16_t type, bool anyType);

private:
    ApplicationRecord* app_;
    FrameRecord* frame_;
    RunHeader* rh_;
    uint8_t* program_ = nullptr;
    ObjectInfoRecord* infos_ = nullptr;
    int32_t count_ = 0;
    std::vector<EventPointerList> partners_;
    int32_t systemFirst_[kSystemTypeCount] = {};
    std::vector<int32_t> infoFirst_;
    std::vector<int32_t> blockLength_;
    uint32_t* cursors_ = nullptr;
    uint32_t mainCount_ = 0;
};

// For a qualifier the result is its list position with the top bit set, as WalkFirst expects:
// offset 4 gives 0x8004. That needs the offsets from BuildQualifierLists. For a plain object the
// type plays no part, and the result is its index.
int32_t TableBuilder::IndexOf(uint16_t objectInfo, int16_t type, bool anyType) {
    const FrameRecord* frame = CurrentFrame();
    const RunHeader* rh = CurrentRunHeader();
    if (objectInfo & kQualifierBit) {
        if (!frame) return -1;
        for (int32_t k = 0; k < frame->eventQualifierCount; ++k) {
            const EventQualifier& q = frame->eventQualifiers[k];
            if (q.number == objectInfo && (anyType || static_cast<int16_t>(q.type) == type)) return q.listOffset | kQualifierBit;
        }
        return -1;
    }
    if (!rh || !rh->objectInfos) return -1;
    for (int32_t i = 0; i < rh->objectInfoCount && rh->objectInfos[i].definition != -1; ++i)
        if (rh->objectInfos[i].definition == static_cast<int16_t>(objectInfo)) return i;
    return -1;
}

} // namespace

int32_t PrepareFrameEvents() {
    FrameRecord* frame = CurrentFrame();
    RunHeader* rh = CurrentRunHeader();
    if (!frame || !rh) return -1;
    // The old tables go first, as the builder writes its new pointers over the frame's fields
    // without freeing what they held.
    FreeEventTables(frame);
    rh->computedLoopNames = 0;
    TableBuilder builder(CurrentApplication(), frame, rh);
    return builder.Build();
}

void FreeEventTables(FrameRecord* frame) {
    if (!frame) return;
    // The run header only borrows these pointers, so they are cleared before the memory goes. The
    // event program is not one of the tables and stays.
    if (RunHeader* rh = frame->runHeader) {
        // The main list is cleared only when it is the start of this frame's buffer; a list from
        // elsewhere is left in place.
        if (rh->eventLists && rh->mainList == rh->eventLists) rh->mainList = nullptr;
        rh->qualifierLists = nullptr;
        rh->qualifierRecords = nullptr;
        rh->qualifierRecordCount = 0;
        rh->collisionLists = nullptr;
        rh->conditionTable = nullptr;
        rh->eventLists = nullptr;
        for (uint32_t*& table : rh->systemConditionTables) table = nullptr;
        rh->timerList = nullptr;
    }
    std::free(frame->qualifierLists);
    std::free(frame->qualifierRecords);
    std::free(frame->collisionLists);
    std::free(frame->conditionTable);
    std::free(frame->eventLists);
    ForgetEventTables(frame);
}

// Drops the pointers without freeing them, so the program, the qualifiers and the tables must have
// been freed or taken over before the call. The current run header is cleared even when no frame
// is given.
void ResetFrameEventState(FrameRecord* frame) {
    if (frame) {
        frame->eventProgram = nullptr;
        frame->eventProgramSize = 0;
        frame->eventProgramCapacity = 0;
        frame->eventQualifiers = nullptr;
        frame->eventQualifierCount = 0;
        ForgetEventTables(frame);
    }
    Services().currentRunHeader = nullptr;
}

// Clears fields only and frees nothing. FreeEventTables calls it after freeing, so that a second
// call finds nulls.
void ForgetEventTables(FrameRecord* frame) {
    frame->qualifierLists = nullptr;
    frame->qualifierListsSize = 0;
    frame->qualifierRecords = nullptr;
    frame->qualifierRecordCount = 0;
    frame->collisionLists = nullptr;
    frame->collisionListsSize = 0;
    frame->conditionTable = nullptr;
    frame->conditionTableSize = 0;
    frame->eventLists = nullptr;
    frame->eventListsSize = 0;
    frame->eventTablesBuilt = 0;
}

void FreeEventTablesIfBuilt(FrameRecord* frame) {
    if (frame && frame->eventTablesBuilt) FreeEventTables(frame);
}

int32_t ObjectInfoIndex(uint16_t objectInfo, int16_t type) { return TableBuilder::IndexOf(objectInfo, type, false); }

int32_t ObjectTypeFlagTest(int16_t type) {
    const RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectInfos) return 1;
    for (int32_t i = 0; i < rh->objectInfoCount && rh->objectInfos[i].definition != -1; ++i) {
        const ObjectInfoRecord& info = rh->objectInfos[i];
        if (info.type != type) continue;
        // The first object info of the type decides for the whole type: 1 when it has the
        // background flag without the box-only flag. No matching info also gives 1.
        return (info.eventFlags & kEventFlagBackground) && !(info.eventFlags & kEventFlagBoxOnly) ? 1 : 0;
    }
    return 1;
}

// These four keep their place in two static walks, A and B. Starting one again abandons its
// earlier walk, and a rebuild of the qualifier lists makes an open walk invalid.
int32_t FirstListObject(int16_t list) { return WalkFirst(WalkA(), list); }
int32_t NextListObject() { return WalkNext(WalkA()); }
int32_t FirstListObjectB(int16_t list) { return WalkFirst(WalkB(), list); }
int32_t NextListObjectB() { return WalkNext(WalkB()); }

// The returned pointer holds only until the next name is added, because growing can move the
// array. The position stays the same until the table is freed, so that is what to keep.
NamedLoop* FindOrAddNamedLoop(const char16_t* name, int32_t* position) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !name) return nullptr;
    if (!rh->namedLoops) {
        rh->namedLoops = static_cast<NamedLoopTable*>(Calloc(1, sizeof(NamedLoopTable)));
        if (!rh->namedLoops) return nullptr;
    }
    NamedLoopTable& table = *rh->namedLoops;
    const std::u16string_view wanted(name);
    for (int32_t i = 0; i < table.count; ++i) {
        // Names that differ only in case are the same loop, and the spelling entered first is the
        // one stored.
        if (plat::SameNameIgnoringCase(table.entries[i].name, wanted)) {
            if (position) *position = i;
            return &table.entries[i];
        }
    }
    if (table.count == table.capacity) {
        const int32_t capacity = table.capacity + kNamedLoopGrowth;
        auto* grown = static_cast<NamedLoop*>(Realloc(table.entries, sizeof(NamedLoop) * static_cast<size_t>(capacity)));
        if (!grown) return nullptr;
        table.entries = grown;
        table.capacity = capacity;
    }
    // The extra unit is already zero from the allocation and ends the name.
    auto* copy = static_cast<char16_t*>(Calloc(wanted.size() + 1, sizeof(char16_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, name, wanted.size() * sizeof(char16_t));
    NamedLoop& loop = table.entries[table.count];
    loop = NamedLoop{copy, table.count, nullptr, 0, 0, 0, 0};
    if (position) *position = table.count;
    // Counted only after the name's copy exists, so a failed allocation leaves no half-made entry
    // behind.
    ++table.count;
    return &loop;
}

void FreeNamedLoops() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->namedLoops) return;
    NamedLoopTable* table = rh->namedLoops;
    // Must run before the names are freed, because it copies them back into the program, and while
    // the run header's program is still in memory.
    RestoreLoopIndexTokens(static_cast<uint8_t*>(rh->eventProgram), *table);
    for (int32_t i = 0; i < table->count; ++i) {
        std::free(table->entries[i].name);
        FreeLoopGroups(table->entries[i]);
    }
    std::free(table->entries);
    std::free(table);
    rh->namedLoops = nullptr;
}

void* PointerListGet(const EventPointerList* list, int32_t index) {
    // Any index outside the filled part gives null, the same as a stored null pointer, so callers
    // cannot tell the two apart.
    if (!list || !list->entries || index < 0 || index >= list->count || index >= list->capacity) return nullptr;
    return list->entries[index];
}

bool PointerListPush(EventPointerList* list, void* pointer) {
    if (!list) return false;
    // Grows by ten: the first push makes room for 10 and the eleventh for 20. If that fails, the
    // list keeps its entries and stays usable.
    if (list->count >= list->capacity) {
        const int32_t capacity = list->capacity + kPointerListGrowth;
        void* grown = Realloc(list->entries, sizeof(void*) * static_cast<size_t>(capacity));
        if (!grown) return false;
        list->entries = static_cast<void**>(grown);
        for (int32_t i = list->capacity; i < capacity; ++i) list->entries[i] = nullptr;
        list->capacity = capacity;
    }
    list->entries[list->count++] = pointer;
    return true;
}

void PointerListFree(EventPointerList* list) {
    if (!list) return;
    // Frees the array but not what its entries point to. The emptied list can be pushed to again.
    std::free(list->entries);
    *list = EventPointerList{nullptr, 0, 0};
}

// Gives access to the countdown by reference: storing n makes the nth allocation from then on
// fail, which exercises the paths that clean up after a failed build.
int32_t& EventTableAllocationFailure() { return FailAt(); }

} // namespace quillrun
