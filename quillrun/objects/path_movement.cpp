// The path movement (type 5): the object walks the nodes of its movement
// data, each from wherever it stands when the node starts. The state keeps
// offsets into the movement data, never pointers, so that it survives in a
// position file and a definition reloaded elsewhere.
#include <algorithm>
#include <cwctype>
#include <mutex>
#include <set>
#include <string>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/object_positions.h"

namespace quillrun {

namespace {

// The condition number sits in the high 16 bits and the low 16 are left free for the object type:
// with type 2 the code raised is 0xFFEC0002.
constexpr uint32_t kNodeReachedCode = 0xFFEC0000u;   // condition -20 | type
constexpr uint32_t kNodeNamedCode = 0xFFDD0000u;     // condition -35 | type
constexpr uint32_t kPathEndCode = 0xFFEB0000u;       // condition -21 | type
constexpr int32_t kChunkLimit = 0x80000;             // 8 pixels of 16.16 progress
constexpr int32_t kShortestPause = -32768 * 20, kLongestPause = 32767 * 20;  // ms

// A node decoded from its stored bytes. back and next are byte distances to the neighbouring
// nodes, dx and dy the whole way along the node in pixels, cosine and sine its direction in units
// of 1/16384.
struct Node {
    uint32_t at = 0;  // offset in the movement data
    int32_t back = 0, next = 0, speed = 0, direction = 0;
    int32_t dx = 0, dy = 0, cosine = 0, sine = 0, length = 0, pause = 0;
};

// The object's current movement data and its size, from its definition.
const uint8_t* MovementDataOf(ObjectRecord* object, uint32_t* size) {
    *size = 0;
    const ObjectHeader& h = object->header;
    MovementBlock* b = MovementBlockOf(object);
    if (!b || !h.definitionData || h.definitionDataSize < kDefCommonSize) return nullptr;
    const uint8_t* data = h.definitionData;
    const uint32_t total = h.definitionDataSize;
    const uint32_t list = LoadLE16(data + kDefMovementsOffset);
    // Offset 0 means no movement list. The sums are made in 64 bits so that a large stored offset
    // cannot wrap round and pass the test.
    if (!list || uint64_t{list} + 4 > total) return nullptr;
    const uint32_t count = LoadLE32(data + list);
    const uint32_t index = static_cast<uint32_t>(b->movementIndex);
    // A negative movement index has become a huge unsigned number and fails the first test. The
    // second wants the whole 16-byte entry inside the data: with the list at 100, entry 1 covers
    // 120 to 135, so the total must be at least 136.
    if (index >= count || uint64_t{list} + 4 + 16 * (uint64_t{index} + 1) > total) return nullptr;
    const uint8_t* entry = data + list + 4 + 16 * index;
    const uint64_t at = uint64_t{list} + LoadLE32(entry + 8), length = LoadLE32(entry + 12);
    // The fixed part before the first node has to be there, since PathOf reads the movement type
    // from it before it checks the path itself.
    if (at + kPathNodesAt > total) return nullptr;
    *size = static_cast<uint32_t>(std::min<uint64_t>(length, total - at));
    return data + at;
}

bool Utf16Names(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    return rh && rh->application && rh->application->utf16;
}

// The path of the object: its movement data, checked (null: none).
struct Path {
    // Borrowed from the object's definition, not owned. A Path is therefore built afresh in each
    // call and not kept, while the state stores offsets only.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool utf16 = false;
    int32_t count = 0;
    bool loop = false, returnToStart = false, reverseAtEnd = false;

    // Makes no check of its own: the offset must be the start of a node, either confirmed by
    // IndexOf or reached from another node through next or back.
    Node NodeAt(uint32_t at) const {
        Node n;
        n.at = at;
        const uint8_t* p = data + at;
        n.back = p[0];
        n.next = p[1];
        n.speed = p[2];
        n.direction = p[3] & 31;
        n.dx = static_cast<int16_t>(LoadLE16(p + 4));
        n.dy = static_cast<int16_t>(LoadLE16(p + 6));
        n.cosine = static_cast<int16_t>(LoadLE16(p + 8));
        n.sine = static_cast<int16_t>(LoadLE16(p + 10));
        n.length = LoadLE16(p + 12);
        n.pause = static_cast<int16_t>(LoadLE16(p + 14));
        return n;
    }
    Node First() const { return NodeAt(kPathNodesAt); }
    // The node of an index (0 to count - 1), walking from the first.
    Node Index(int32_t index) const {
        uint32_t at = kPathNodesAt;
        for (int32_t i = 0; i < index; ++i) at += data[at + 1];
        return NodeAt(at);
    }
    // The index of the node starting at `at`, or -1 when none does.
    int32_t IndexOf(uint32_t at) const {
        // Nodes differ in size, so the list has to be walked. An offset into the middle of a node
        // matches nothing: if the first node is 20 bytes long, kPathNodesAt + 20 gives 1 and
        // kPathNodesAt + 10 gives -1.
        uint32_t c = kPathNodesAt;
        for (int32_t i = 0; i < count; ++i) {
            if (c == at) return i;
            c += data[c + 1];
        }
        return -1;
    }
    // The name follows the node's fixed part and runs to its terminator. Without a terminator
    // inside the data the result is an empty name, which SameName finds equal to another empty
    // name.
    std::u16string Name(const Node& n) const {
        const uint32_t at = n.at + kPathNodeSize;
        const int64_t length = TerminatedLength(data, size, at, utf16);
        if (length < 0) return {};
        bool ok = true;
        return StoredString(data, at, length, utf16, 0, &ok);
    }
};

Path PathOf(ObjectRecord* object) {
    Path p;
    uint32_t size = 0;
    const uint8_t* data = MovementDataOf(object, &size);
    const bool utf16 = Utf16Names(object);
    // A movement of another type or data that does not fit gives an empty Path, so callers test
    // data for null before they touch a node.
    if (!data || LoadLE16(data + kMovementDataType) != kMovementTypePath || !PathDataFits(data, size, utf16)) return p;
    p.data = data;
    p.size = size;
    p.utf16 = utf16;
    p.count = LoadLE16(data + kPathHeaderAt);
    p.loop = data[kPathHeaderAt + 6] != 0;
    p.returnToStart = data[kPathHeaderAt + 7] != 0;
    p.reverseAtEnd = data[kPathHeaderAt + 8] != 0;
    return p;
}

// Compares one UTF-16 unit at a time with the C library's case rules, which depend on the current
// locale. Names of different lengths are never equal.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    return true;
}

// A lasting copy of a node name for the object header's reached-node name
// (the names are few: one copy of each for the life of the process).
const char16_t* InternedName(const std::u16string& name) {
    static std::mutex lock;
    static std::set<std::u16string> names;
    std::lock_guard<std::mutex> guard(lock);
    // Elements of a std::set do not move when others are inserted, and nothing is erased here, so
    // the pointer kept in the object header stays valid even after the definition is gone.
    return names.insert(name).first->c_str();
}

uint32_t FrameCounter(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    return rh ? static_cast<uint32_t>(rh->tickCounter) : 0;
}

void HandleCollisions(ObjectRecord* object) { MovementEvents().handleObjectCollisions(object); }

// Sets the state up to walk one node from the object's present position, backwards with all signs
// turned. It changes the caller's copy of the state, which the caller must store, and leaves
// s.progress alone, so the caller also sees to it that progress is 0.
void StartNode(ObjectRecord* object, PathState& s, const Node& n, int32_t index, bool backwards) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    s.index = index;
    s.node = static_cast<int32_t>(n.at);
    s.backwards = backwards ? 1 : 0;
    const int32_t sign = backwards ? -1 : 1;
    // Backwards the pause is left as the caller set it, because PathStep takes it from the node
    // just walked and not from the one that starts now.
    if (!backwards) s.pause = n.pause;
    s.cosine = sign * n.cosine;
    s.sine = sign * n.sine;
    // Half a turn in 32 directions: 4 becomes 20, and 20 becomes 4.
    e->direction = backwards ? (n.direction - 16) & 31 : n.direction;
    s.startX = object->header.x;
    s.startY = object->header.y;
    s.endX = WrapAdd(s.startX, sign * n.dx);
    s.endY = WrapAdd(s.startY, sign * n.dy);
    s.length = n.length;
    // The stored pause counts units of 20 ms, so 50 becomes 1000 ms. The speed is put aside in
    // bounceCounter until the pause ends; the flag keeps the field non-zero even for a node of
    // speed 0.
    if (s.pause != 0) {
        s.pause *= 20;
        b->bounceCounter = n.speed | kSavedSpeedFlag;
    }
    // A saved speed means paused or stopped, so an object halted by StopPath stays halted when a
    // jump starts another node.
    const int32_t speed = b->bounceCounter != 0 ? 0 : n.speed;
    if (speed != s.nodeSpeed || speed != 0) {
        s.nodeSpeed = speed;
        b->stoppedByCollision = 1;
    }
    e->speed = n.speed;
}

// Unlike StopPath this drops the saved speed, so StartPath finds nothing to resume. s.pause is not
// cleared here; a caller that has set one must do that.
void StopAtEnd(ObjectRecord* object, PathState& s) {
    s.nodeSpeed = 0;
    MovementBlockOf(object)->bounceCounter = 0;
    MovementBlockOf(object)->stoppedByCollision = 1;
}

// Call it before StartNode, which takes the node's start from the object's position. Without it a
// loop goes on from where the last round ended: a single node with dx 50 starts at 0, 50, 100 and
// so on.
void ReturnToOrigin(ObjectRecord* object, const PathState& s) {
    object->header.x = s.originX;
    object->header.y = s.originY;
    ExtendedOf(object)->changed = 1;
}

// The node of a name (ignoring case) and its index; index -1 when none.
Node FindNode(const Path& path, const std::u16string& name, int32_t* index) {
    *index = -1;
    uint32_t at = kPathNodesAt;
    for (int32_t i = 0; i < path.count; ++i) {
        const Node n = path.NodeAt(at);
        // With duplicate names the first node in path order is found.
        if (SameName(path.Name(n), name)) {
            *index = i;
            return n;
        }
        at += n.next;
    }
    return {};
}

bool TargetIs(const Path& path, const PathState& s, const Node& n) {
    // The target is a node's offset plus 1, which leaves 0 for none. Nodes are compared by name,
    // so arriving at another node of the same name also ends the move.
    if (s.target <= 0 || path.IndexOf(static_cast<uint32_t>(s.target - 1)) < 0) return false;
    return SameName(path.Name(path.NodeAt(static_cast<uint32_t>(s.target - 1))), path.Name(n));
}

} // namespace

// --- the state's node offsets for position files ---

uint32_t PathPositionOffset(ObjectRecord* object) {
    const PathState s = LoadMovementState<PathState>(object);
    // The state counts from the start of the movement data, the position file from the path
    // header; SetPathPositionOffset adds the difference again.
    return s.node >= static_cast<int32_t>(kPathHeaderAt) ? static_cast<uint32_t>(s.node) - kPathHeaderAt : 0;
}

bool SetPathPositionOffset(ObjectRecord* object, uint32_t offset) {
    const Path path = PathOf(object);
    if (!path.data) return false;
    // The rest of the state is taken from the object's record, so the saved state bytes must be in
    // place before this call. On a refusal the record is left as it was.
    PathState s = LoadMovementState<PathState>(object);
    s.header = static_cast<int32_t>(kPathHeaderAt);
    if (path.count == 0) {
        if (offset != 0 || s.target != 0) return false;
        s.node = 0;
        StoreMovementState(object, s);
        return true;
    }
    const int32_t index = path.IndexOf(offset + kPathHeaderAt);
    if (index < 0) return false;
    if (s.target != 0 && (s.target < 0 || path.IndexOf(static_cast<uint32_t>(s.target) - 1) < 0)) return false;
    s.node = static_cast<int32_t>(offset + kPathHeaderAt);
    // Index and length follow from the node found, so they agree with the path in use now whatever
    // the file held.
    s.index = index;
    s.length = path.NodeAt(static_cast<uint32_t>(s.node)).length;
    // PathRoutine gives up on a speed above the maximum, so a stored one outside the range would
    // leave the object standing.
    s.nodeSpeed = std::clamp(s.nodeSpeed, 0, kMaximumMovementSpeed);
    s.pause = std::clamp(s.pause, kShortestPause, kLongestPause);  // a node's s16 pause in ms
    StoreMovementState(object, s);
    return true;
}

// --- 5: path ---

void SetupPathMovement(ObjectRecord* object, const uint8_t* data) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    object->header.xFraction = object->header.yFraction = 0;
    PathState s{};
    s.originX = object->header.x;
    s.originY = object->header.y;
    s.header = static_cast<int32_t>(kPathHeaderAt);
    e->movementRoutine = PathRoutine;
    object->header.nodeReachedFrame = 0;
    e->minSpeed = LoadLE16(data + kPathHeaderAt + 2);
    e->maxSpeed = LoadLE16(data + kPathHeaderAt + 4);
    // Must come before StartNode, which reads a non-zero value as a stopped object and would start
    // the path at speed 0.
    b->bounceCounter = 0;
    const uint32_t count = LoadLE16(data + kPathHeaderAt);
    if (count > 0) {
        // Only the fields that First needs are filled. Name also needs the size and the encoding,
        // so it must not be used on this Path.
        Path path;
        path.data = data;
        path.count = static_cast<int32_t>(count);
        StartNode(object, s, path.First(), 0, false);
    } else {
        s.node = static_cast<int32_t>(kPathNodesAt);
        e->speed = 0;
    }
    StoreMovementState(object, s);
    // StopPath works on the stored state, which is why the state is stored before this line and
    // loaded again after it.
    if (!data[kMovementDataMoveAtStart]) StopPath(object, 0);
    s = LoadMovementState<PathState>(object);
    e->speed = s.nodeSpeed;
    e->changed = 1;
}

void StartNodeForward(ObjectRecord* object, uint32_t node, int32_t index) {
    const Path path = PathOf(object);
    if (!path.data || path.IndexOf(node) < 0) return;
    PathState s = LoadMovementState<PathState>(object);
    StartNode(object, s, path.NodeAt(node), index, false);
    StoreMovementState(object, s);
}

void StartNodeBackward(ObjectRecord* object, uint32_t node, int32_t index) {
    const Path path = PathOf(object);
    if (!path.data || path.IndexOf(node) < 0) return;
    PathState s = LoadMovementState<PathState>(object);
    StartNode(object, s, path.NodeAt(node), index, true);
    StoreMovementState(object, s);
}

void RaiseNodeEvents(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    const uint32_t frame = FrameCounter(object);
    // Cut to 16 bits so that the type cannot spill into the condition number in the upper half of
    // the code.
    const uint32_t type = static_cast<uint16_t>(object->header.type);
    if (!Events().RaiseObjectEvent) return;
    // The stamps are compared with the current tick, so a node reached in an earlier tick raises
    // nothing. Both node events go out before the path-end event.
    if (object->header.nodeReachedFrame == frame) {
        if (rh) rh->currentValue = 0;
        Events().RaiseObjectEvent(object, kNodeReachedCode | type);
        Events().RaiseObjectEvent(object, kNodeNamedCode | type);
    }
    if (object->header.pathEndFrame == frame) {
        if (rh) rh->currentValue = 0;
        Events().RaiseObjectEvent(object, kPathEndCode | type);
    }
}

// Moves the object by a distance in 1/65536 pixel and changes node when the end is passed. Parts
// of the tick not used are added to remaining: at speed 50 a part is 1600, so going 16000 too far
// gives back 10 parts. The result is -1 when the tick's movement has to end, otherwise the stopped
// flag.
int32_t PathStep(ObjectRecord* object, int32_t distance, int32_t* remaining) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    const Path path = PathOf(object);
    PathState s = LoadMovementState<PathState>(object);
    if (!path.data || path.count == 0 || s.nodeSpeed <= 0) return -1;
    // Worked in 64 bits: a step may go beyond the end of the longest node.
    const int64_t progress = std::max<int64_t>(int64_t{s.progress} + distance, 0);
    s.progress = static_cast<uint32_t>(std::min<int64_t>(progress, UINT32_MAX));
    const int64_t p = progress >> 16;
    if (p < s.length) {
        // Worked out from the node's start and not added to the last position, so rounding errors
        // do not pile up. With cosine 8192, 10 pixels along the node give x + 5.
        object->header.x = WrapAdd(s.startX, static_cast<int32_t>(s.cosine * p / 16384));
        object->header.y = WrapAdd(s.startY, static_cast<int32_t>(s.sine * p / 16384));
        e->changed = 1;
        StoreMovementState(object, s);
        HandleCollisions(object);
        return b->stoppedByCollision;
    }
    // The node's end: what the step went beyond it goes back to the tick.
    const int64_t surplus = (progress - int64_t{s.length} * 65536) / s.nodeSpeed >> 5;
    *remaining += static_cast<int32_t>(std::min<int64_t>(surplus, 256 * 256));
    // The end comes from dx and dy, so the node finishes exactly there however cosine, sine and
    // length were rounded.
    object->header.x = s.endX;
    object->header.y = s.endY;
    e->changed = 1;
    // Stored before the collision handling and loaded again after it, so that a stop or turn made
    // there is not overwritten by this local copy.
    StoreMovementState(object, s);
    HandleCollisions(object);
    // With the flag set the node change is put off. The progress already stored lies past the
    // node's length, so if nothing else alters it the next step arrives here again. PathRoutine
    // clears the flag once per tick, so a node begun earlier in the tick can have set it too.
    if (b->stoppedByCollision) return -1;
    s = LoadMovementState<PathState>(object);
    const uint32_t frame = FrameCounter(object);
    object->header.nodeReachedFrame = frame;
    object->header.reachedNodeName = nullptr;
    s.progress = 0;
    const Node current = path.NodeAt(static_cast<uint32_t>(s.node));
    const int32_t index = std::clamp(s.index, 0, path.count - 1);
    if (!s.backwards) {
        if (index + 1 < path.count) {
            // Going forwards, the end of a node is the start of the next, so the next node's name
            // counts as reached; going backwards it is the name of the node just walked.
            const Node next = path.NodeAt(current.at + current.next);
            object->header.reachedNodeName = InternedName(path.Name(next));
            if (TargetIs(path, s, next)) {
                s.target = 0;
                s.index = index + 1;
                s.node = static_cast<int32_t>(next.at);
                StopAtEnd(object, s);
                StoreMovementState(object, s);
                RaiseNodeEvents(object);
                return b->stoppedByCollision;
            }
            StartNode(object, s, next, index + 1, false);
        } else {
            object->header.pathEndFrame = frame;
            if (path.reverseAtEnd) {
                object->header.reachedNodeName = InternedName(path.Name(current));
                // The same node is walked again the other way, from the end where the object now
                // stands.
                StartNode(object, s, current, index, true);
            } else {
                if (path.returnToStart) ReturnToOrigin(object, s);
                if (path.loop)
                    StartNode(object, s, path.First(), 0, false);
                else
                    StopAtEnd(object, s);
            }
        }
    } else if (TargetIs(path, s, current)) {
        s.target = 0;
        object->header.reachedNodeName = InternedName(path.Name(current));
        StopAtEnd(object, s);
    } else {
        object->header.reachedNodeName = InternedName(path.Name(current));
        // Still in units of 20 ms, as StartNode expects. A pause belongs to a node's start, which
        // is the point reached now.
        s.pause = current.pause;
        if (index - 1 >= 0) {
            StartNode(object, s, path.NodeAt(current.at - current.back), index - 1, true);
        } else {
            if (path.returnToStart) ReturnToOrigin(object, s);
            // Together with reverseAtEnd this makes the object go to and fro: nodes 0, 1, 2, then
            // 2, 1, 0, then 0 again. Without loop it stops after the way back.
            if (path.loop) {
                StartNode(object, s, path.First(), 0, false);
            } else {
                s.pause = 0;
                StopAtEnd(object, s);
            }
        }
    }
    // Stored before the events, so that an action which stops, turns or jumps the object works on
    // the new node and its change is kept.
    StoreMovementState(object, s);
    RaiseNodeEvents(object);
    return b->stoppedByCollision;
}

intptr_t PathRoutine(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    RunHeader* rh = object->header.runHeader;
    if (!e || !b || !rh) return 0;
    // 1.
    object->header.nodeReachedFrame = 0;
    AnimateMoving(object, kAnimationWalking);
    rh->movementStamp = static_cast<uint16_t>(rh->movementStamp + 1);
    b->collisionStamp = rh->movementStamp;
    b->stoppedByCollision = 0;
    // 2. Stopped, or paused at a node's start.
    PathState s = LoadMovementState<PathState>(object);
    // Speed 0 covers both a stop and a pause, and s.pause tells them apart. Collisions are handled
    // in both cases, although the object does not move.
    if (s.nodeSpeed == 0) {
        if (s.pause == 0) {
            e->speed = 0;
            HandleCollisions(object);
            return 0;
        }
        // A negative tick length counts as 0, so a pause never grows. A pause of 1000 ms lasts 50
        // ticks of 20 ms; a negative one is over at once.
        s.pause -= std::max(rh->tickDelta, 0);
        if (s.pause > 0) {
            StoreMovementState(object, s);
            e->speed = 0;
            HandleCollisions(object);
            return 0;
        }
        s.pause = 0;
        // The mask takes the flag off the saved speed. The object then moves in this same tick.
        s.nodeSpeed = b->bounceCounter & 0x7FFF;
        b->bounceCounter = 0;
        StoreMovementState(object, s);
    }
    // 3. The tick's 256 parts in chunks of at most 8 pixels; a zero-length
    // loop ends after one round of node changes.
    const Path path = PathOf(object);
    if (!path.data || path.count == 0) return 0;
    int32_t remaining = static_cast<int32_t>(ScaledStep(rh, 256));
    int32_t changes = 0;
    while (remaining > 0) {
        // Loaded anew in each round, because PathStep and the actions it sets off may have changed
        // speed or node.
        s = LoadMovementState<PathState>(object);
        const int32_t speed = s.nodeSpeed;
        if (speed <= 0 || speed > kMaximumMovementSpeed) break;
        // One part at speed 1 is 32/65536 pixel. At speed 100 a chunk is at most 163 parts, or
        // 521600, just under the limit of 524288; smaller chunks let collisions be tested along
        // the way.
        const int32_t parts = std::min(remaining, kChunkLimit / 32 / speed);
        remaining -= parts;
        const int32_t node = s.node, index = s.index;
        if (PathStep(object, speed * parts * 32, &remaining) < 0) break;
        s = LoadMovementState<PathState>(object);
        // Progress 0 counts as a change as well, since a path of one node that loops comes back to
        // the same node and index.
        if ((s.node != node || s.index != index || s.progress == 0) && ++changes > path.count + 1) break;
    }
    return 0;
}

void StartPath(ObjectRecord* object, int32_t) {
    MovementBlock* b = MovementBlockOf(object);
    // Without a saved speed the object is already moving or was halted by StopAtEnd, and there is
    // nothing to resume. Otherwise a running pause is cut short.
    if (!b || b->bounceCounter == 0) return;
    PathState s = LoadMovementState<PathState>(object);
    s.nodeSpeed = b->bounceCounter & 0x7FFF;
    s.pause = 0;
    b->bounceCounter = 0;
    StoreMovementState(object, s);
    b->stoppedByCollision = 1;
}

void StopPath(ObjectRecord* object, int32_t) {
    MovementBlock* b = MovementBlockOf(object);
    if (!b) return;
    PathState s = LoadMovementState<PathState>(object);
    b->stoppedByCollision = 1;
    // A speed saved earlier is kept, because a second stop would replace it with the 0 that the
    // first one left in nodeSpeed.
    if (b->bounceCounter == 0) b->bounceCounter = s.nodeSpeed | kSavedSpeedFlag;
    s.nodeSpeed = 0;
    StoreMovementState(object, s);
}

void SetPathSpeed(ObjectRecord* object, int32_t speed) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    if (!e || !b) return;
    PathState s = LoadMovementState<PathState>(object);
    // Lasts until the next node starts, since StartNode puts in the node's own speed. A speed of
    // -5 becomes 0.
    s.nodeSpeed = e->speed = std::clamp(speed, 0, kMaximumMovementSpeed);
    StoreMovementState(object, s);
    b->stoppedByCollision = 1;
}

void ReversePath(ObjectRecord* object, int32_t) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    // A paused or stopped object is not turned; PathMoveToNode therefore calls StartPath first.
    if (!e || !b || b->bounceCounter != 0) return;
    const Path path = PathOf(object);
    if (!path.data || path.count == 0) return;
    b->stoppedByCollision = 1;
    PathState s = LoadMovementState<PathState>(object);
    const int32_t index = std::clamp(s.index, 0, path.count - 1);
    const Node current = path.NodeAt(static_cast<uint32_t>(s.node));
    if (s.progress != 0) {
        s.backwards ^= 1;
        s.cosine = -s.cosine;
        s.sine = -s.sine;
        // Start and end change places together with the signs of cosine and sine, so the object
        // stays on the same line.
        std::swap(s.startX, s.endX);
        std::swap(s.startY, s.endY);
        e->direction = (e->direction - 16) & 31;
        const uint32_t length = static_cast<uint32_t>(std::clamp(s.length, 0, 0xFFFF));
        // Progress now counts from the other end: 30.25 pixels of 100 become 70.25, the fraction
        // being carried over as it is. The minimum keeps the subtraction from going below 0.
        s.progress = (length - std::min(s.progress >> 16, length)) << 16 | (s.progress & 0xFFFF);
    } else if (!s.backwards) {
        // At a node's start: back along the node before it.
        if (index == 0) return;
        StartNode(object, s, path.NodeAt(current.at - current.back), index - 1, true);
    } else {
        // At the end of the node walked backwards: on along the node after it.
        if (index + 1 >= path.count) return;
        StartNode(object, s, path.NodeAt(current.at + current.next), index + 1, false);
    }
    StoreMovementState(object, s);
}

void StopAtPathEnd(ObjectRecord* object) {
    PathState s = LoadMovementState<PathState>(object);
    StopAtEnd(object, s);
    StoreMovementState(object, s);
}

void ReturnToPathOrigin(ObjectRecord* object) { ReturnToOrigin(object, LoadMovementState<PathState>(object)); }

// Makes the path go on from the named node without moving the object there: the node is walked
// from where the object stands. Going backwards, the node before the named one starts, unless the
// named one is the first.
void PathJumpToNode(ObjectRecord* object, const char16_t* name) {
    const Path path = PathOf(object);
    if (!path.data || !name) return;
    int32_t index = -1;
    const Node n = FindNode(path, name, &index);
    if (index < 0) return;
    PathState s = LoadMovementState<PathState>(object);
    if (s.backwards && index > 0)
        StartNode(object, s, path.NodeAt(n.at - n.back), index - 1, true);
    else
        StartNode(object, s, n, index, false);
    s.progress = 0;
    StoreMovementState(object, s);
    object->header.nodeReachedFrame = FrameCounter(object);
    object->header.reachedNodeName = InternedName(path.Name(n));
    // Cleared so that a path end noted earlier in the same tick is not raised a second time by the
    // call below.
    object->header.pathEndFrame = 0;
    RaiseNodeEvents(object);
    SetStoppedFlag(object);
}

void PathMoveToNode(ObjectRecord* object, const char16_t* name) {
    MovementBlock* b = MovementBlockOf(object);
    const Path path = PathOf(object);
    if (!b || !path.data || !name) return;
    int32_t index = -1;
    const Node n = FindNode(path, name, &index);
    if (index < 0) return;
    PathState s = LoadMovementState<PathState>(object);
    if (index == s.index && s.progress == 0 && !s.backwards) return;
    // Kept in the state until PathStep arrives at a node of this name and stops the object there.
    s.target = static_cast<int32_t>(n.at) + 1;
    StoreMovementState(object, s);
    // Ahead: forwards, a later node's start; backwards, the start of the
    // node walked or of one before it.
    const bool ahead = s.backwards ? index <= s.index : index > s.index;
    // This order matters: ReversePath does nothing while a speed is saved, and StartPath takes
    // that speed out.
    if (b->bounceCounter != 0) StartPath(object, 0);
    if (!ahead) ReversePath(object, 0);
}

// --- the hooks ---

void InstallPathPositionHooks() {
    // Sets just the two path hooks and leaves those of the other types as they are, so its order
    // among the installers does not matter for them.
    PositionHooks().pathOffset = PathPositionOffset;
    PositionHooks().setPathOffset = SetPathPositionOffset;
}

} // namespace quillrun
