/*
 * Keeps a run's changeable global state on the application record and fills it from the stored
 * blocks and the header. ResetRunGlobals comes first: it drops the old state, then borrows the
 * parent's blocks or builds new ones. After that the accessors follow the parent links to the
 * owning application and, when writing or fetching a value, grow its array on demand. An array
 * pointer and its count must change together, because growth relies on the count to know which
 * entries already exist.
 */
#include "quillrun/app/data/globals.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/joystick.h"
#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"

namespace quillrun {

namespace {

constexpr int32_t kDefaultAxisMaximum = 0xFFFF;

// Grows a zero-filled array of `count` entries of `size` bytes to n entries.
bool GrowZeroed(void** array, int32_t* count, int32_t n, size_t size) {
    // Arrays never shrink: a request the count already covers, zero or negative ones included,
    // succeeds with nothing changed.
    if (n <= *count) return true;
    if (n > kGlobalEntryLimit) return false;
    void* block = *array;
    if (!TryRealloc(static_cast<size_t>(n) * size, &block)) return false;
    // Only the new tail is cleared: growing from 2 to 5 entries zeroes entries 2 to 4 and keeps 0
    // and 1.
    std::memset(static_cast<uint8_t*>(block) + static_cast<size_t>(*count) * size, 0,
                static_cast<size_t>(n - *count) * size);
    *array = block;
    *count = n;
    return true;
}

// The growth works on an untyped local pointer, written back in both cases: after a failure it
// still holds the old array.
bool GrowValues(ApplicationRecord* owner, int32_t n) {
    void* array = owner->globalValues;
    const bool grown = GrowZeroed(&array, &owner->globalValueCount, n, sizeof(ValueRecord));
    owner->globalValues = static_cast<ValueRecord*>(array);
    return grown;
}

bool GrowStrings(ApplicationRecord* owner, int32_t n) {
    void* array = owner->globalStrings;
    const bool grown = GrowZeroed(&array, &owner->globalStringCount, n, sizeof(char16_t*));
    owner->globalStrings = static_cast<char16_t**>(array);
    return grown;
}

// A heap copy of a terminated string; null when memory fails.
char16_t* CopyText(const char16_t* text) {
    const size_t n = std::char_traits<char16_t>::length(text) + 1;
    char16_t* copy = nullptr;
    if (!TryMallocT(n * sizeof(char16_t), &copy)) return nullptr;
    std::memcpy(copy, text, n * sizeof(char16_t));
    return copy;
}

// Chunk 0x2232 {u16 n, n 4-byte slots, n type bytes}: a slot whose type byte
// is 0 holds a 32-bit integer, any other an IEEE single, widened to a double.
void ValuesFromBlock(ApplicationRecord* app) {
    const uint8_t* block = app->globalValuesBlock;
    const uint32_t size = app->globalValuesBlockSize;
    if (!block || size < 2) return;
    const uint32_t n = LoadLE16(block);
    // For n = 3 the block needs 2 + 5 * 3 = 17 bytes: slots at 2 to 13, type bytes at 14 to 16. A
    // shorter block loads no values at all.
    if (2 + 5ull * n > size || n == 0) return;
    if (!GrowValues(app, static_cast<int32_t>(n))) return;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t slot = LoadLE32(block + 2 + 4 * k);
        ValueRecord& v = app->globalValues[k];
        if (block[2 + 4 * n + k] == 0) {
            v.type = kValueInteger;
            v.integer = static_cast<int32_t>(slot);
        } else {
            float single;
            // The slot's bits are reinterpreted, not converted: 0x3F800000 becomes 1.0.
            std::memcpy(&single, &slot, sizeof single);
            v.type = kValueDouble;
            v.real = single;
        }
    }
}

// Chunk 0x2233 {u32 count, count terminated UTF-16 strings}: a copy of each.
// A string without its terminator inside the block ends the list there.
void StringsFromBlock(ApplicationRecord* app) {
    const uint8_t* block = app->globalStringsBlock;
    const uint32_t size = app->globalStringsBlockSize;
    if (!block || size < 4) return;
    // A block of 10 bytes admits at most (10 - 4) / 2 = 3 strings. The same bound keeps the count
    // below 2^31, so its cast to a signed number cannot turn negative.
    const uint32_t count = LoadLE32(block);
    // Each string takes at least its 2-byte terminator.
    if (count == 0 || count > (size - 4) / 2 || !GrowStrings(app, static_cast<int32_t>(count))) return;
    uint32_t at = 4;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t end = at;
        while (end + 2 <= size && LoadLE16(block + end) != 0) end += 2;
        // The remaining entries stay null, which GetGlobalString answers as empty strings.
        if (end + 2 > size) return;
        const uint32_t units = (end - at) / 2;
        char16_t* text = nullptr;
        if (!TryMallocT((units + 1) * sizeof(char16_t), &text)) return;
        for (uint32_t u = 0; u < units; ++u) text[u] = static_cast<char16_t>(LoadLE16(block + at + 2 * u));
        text[units] = 0;
        app->globalStrings[k] = text;
        // Steps over the terminator: "Hi" at byte 4 has its terminator at 8, gives 2 units, and
        // the next string starts at 10.
        at = end + 2;
    }
}

// Blocks that a sub-application took from its parent are the parent's, even
// once the sub-application no longer says it shares them.
void LetGoOfParentBlocks(ApplicationRecord* app) {
    // Ownership is told by comparing pointers, not by the sharing flags. The counts go to 0 with
    // their arrays, or a later growth would take entries of a null array as existing.
    const ApplicationRecord* parent = app->parent;
    if (!parent) return;
    if (app->lives == parent->lives) app->lives = nullptr;
    if (app->scores == parent->scores) app->scores = nullptr;
    if (app->playerControls == parent->playerControls) app->playerControls = nullptr;
    if (app->keyStates == parent->keyStates) app->keyStates = nullptr;
    if (app->globalValues == parent->globalValues) {
        app->globalValues = nullptr;
        app->globalValueCount = 0;
    }
    if (app->globalStrings == parent->globalStrings) {
        app->globalStrings = nullptr;
        app->globalStringCount = 0;
    }
}

int32_t* PlayerWords(uint32_t storedValue) {
    int32_t* words = nullptr;
    if (!TryMallocT(4 * sizeof(int32_t), &words)) return nullptr;
    for (int i = 0; i < 4; ++i) words[i] = static_cast<int32_t>(storedValue);
    return words;
}

} // namespace

void ResetRunGlobals(ApplicationRecord* app) {
    if (!app) return;
    // What is not the parent's is the application's own, whatever its sharing
    // flags say now (a frame may have cleared them since): it is freed.
    LetGoOfParentBlocks(app);
    int32_t* flags[] = {&app->sharesControls, &app->sharesLives, &app->sharesScores, &app->sharesValues,
                        &app->sharesStrings};
    int32_t kept[5];
    for (int i = 0; i < 5; ++i) {
        // The flags are cleared only for the call below; their saved values decide the sharing
        // afterwards.
        kept[i] = *flags[i];
        *flags[i] = 0;
    }
    FreeSharedGlobalData(app, 0);
    for (int i = 0; i < 5; ++i) *flags[i] = kept[i];
    ApplicationRecord* parent = app->parent;

    // Player controls and key states.
    if (app->sharesControls && parent) {
        // These are the parent's own blocks, not copies, so LetGoOfParentBlocks has to drop them
        // before the next release.
        app->playerControls = parent->playerControls;
        app->keyStates = parent->keyStates;
    } else {
        if (TryMallocT(sizeof(PlayerControls), &app->playerControls)) {
            PlayerControls& c = *app->playerControls;
            std::memcpy(c.controlTypes, app->header.controlTypes, sizeof c.controlTypes);
            std::memcpy(c.keys, app->header.keys, sizeof c.keys);
            for (int32_t p = 0; p < 4; ++p) {
                // ProbeJoystick may turn this entry into a keyboard player, so the controls must
                // already be stored in the application. Joystick ids count from 0: a joystick type
                // of 2 asks for id 1.
                const uint16_t type = c.controlTypes[p];
                if (type >= kControlJoystick1 && type <= kControlJoystick4) ProbeJoystick(app, p, type - 1u);
            }
        }
        TryCallocT(kPlayerKeyStates * sizeof(uint16_t), &app->keyStates);
    }

    // Lives and scores, in their stored (complemented) form.
    app->lives = app->sharesLives && parent ? parent->lives : PlayerWords(app->header.initialLives);
    app->scores = app->sharesScores && parent ? parent->scores : PlayerWords(app->header.initialScore);

    // The players' names start empty.
    std::memset(app->playerNames, 0, sizeof app->playerNames);

    // Shared values and strings are not loaded here, since the accessors go to the owner's arrays
    // instead.
    if (!(app->sharesValues && parent)) ValuesFromBlock(app);
    if (!(app->sharesStrings && parent)) StringsFromBlock(app);
}

// Stops at the first application that does not share its values or has no parent; null gives null.
// Strings have a flag of their own, so the two walks can end at different applications.
ApplicationRecord* FindGlobalDataOwner(ApplicationRecord* app) {
    while (app && app->sharesValues && app->parent) app = app->parent;
    return app;
}

ApplicationRecord* FindGlobalStringOwner(ApplicationRecord* app) {
    while (app && app->sharesStrings && app->parent) app = app->parent;
    return app;
}

int32_t EnsureGlobalValueCount(ApplicationRecord* app, int32_t n) {
    ApplicationRecord* owner = FindGlobalDataOwner(app);
    if (!owner) return 0;
    return GrowValues(owner, n) ? 1 : 0;
}

ValueRecord* GetGlobalValue(ApplicationRecord* app, int32_t i) {
    static ValueRecord scratch;
    ApplicationRecord* owner = FindGlobalDataOwner(app);
    // The index is checked before 1 is added, so i + 1 cannot overflow. The last valid index,
    // 1048575, needs exactly kGlobalEntryLimit entries.
    if (!owner || i < 0 || i >= kGlobalEntryLimit || !GrowValues(owner, i + 1)) {
        scratch = ValueRecord{};
        return &scratch;
    }
    // The pointer leads into the array itself, so it must not be kept across a call that may grow
    // the array and move it.
    return &owner->globalValues[i];
}

void SetGlobalValue(ApplicationRecord* app, int32_t i, const ValueRecord* value) {
    ApplicationRecord* owner = FindGlobalDataOwner(app);
    if (!owner || !value || i < 0 || i >= kGlobalEntryLimit || !GrowValues(owner, i + 1)) return;
    ValueRecord copy{};
    copy.type = value->type;
    if (value->type == kValueDouble) {
        copy.real = value->real;
    } else if (value->type == kValuePointer) {
        // The value keeps a text of its own: the one given may be a temporary
        // string of the frame pass, or the text being replaced.
        copy.pointer = CopyText(value->pointer ? static_cast<const char16_t*>(value->pointer) : u"");
        if (!copy.pointer) return;
    } else {
        copy.integer = value->integer;
    }
    // The old text is freed only now that the new value is complete; a failed copy has returned
    // above with the old value intact. The array then owns the copied text.
    ReleaseGlobalValue(&owner->globalValues[i]);
    owner->globalValues[i] = copy;
}

void ReleaseGlobalValue(ValueRecord* value) {
    if (!value) return;
    if (value->type == kValuePointer) std::free(value->pointer);
    *value = ValueRecord{};
}

// Reading never grows the array, unlike GetGlobalValue. The text returned still belongs to the
// owner and lasts until string i is replaced or freed.
const char16_t* GetGlobalString(ApplicationRecord* app, int32_t i) {
    static const char16_t empty[1] = {0};
    ApplicationRecord* owner = FindGlobalStringOwner(app);
    if (!owner || i < 0 || i >= owner->globalStringCount || !owner->globalStrings || !owner->globalStrings[i])
        return empty;
    return owner->globalStrings[i];
}

void SetGlobalString(ApplicationRecord* app, int32_t i, const char16_t* text) {
    ApplicationRecord* owner = FindGlobalStringOwner(app);
    if (!owner || i < 0 || i >= kGlobalEntryLimit) return;
    // The copy comes before the free below because the text may be string i itself, as
    // GetGlobalString returned it.
    char16_t* copy = CopyText(text ? text : u"");
    if (!copy) return;
    if (!GrowStrings(owner, i + 1)) {
        std::free(copy);
        return;
    }
    std::free(owner->globalStrings[i]);
    owner->globalStrings[i] = copy;
}

void ProbeJoystick(ApplicationRecord* app, int32_t player, uint32_t joystickId) {
    if (!app || !app->playerControls || player < 0 || player >= 4 || joystickId >= plat::kJoystickCount) return;
    plat::JoystickState state;
    if (plat::GetJoystickState(joystickId, &state) != 0) {
        // Only the run's controls change. The header keeps the joystick type, so the next
        // ResetRunGlobals that builds its own controls probes again.
        app->playerControls->controlTypes[player] = kControlKeyboard;
        return;
    }
    // Ranges are kept per joystick, not per player, so two players on the same joystick use one
    // record.
    JoystickRange& range = Services().joysticks[joystickId];
    plat::JoystickCaps caps;
    if (plat::GetJoystickCaps(joystickId, &caps) == 0) {
        range.minimumX = static_cast<int32_t>(caps.xMin);
        range.maximumX = static_cast<int32_t>(caps.xMax);
        range.minimumY = static_cast<int32_t>(caps.yMin);
        range.maximumY = static_cast<int32_t>(caps.yMax);
    } else {
        range.minimumX = 0;
        range.maximumX = kDefaultAxisMaximum;
        range.minimumY = 0;
        range.maximumY = kDefaultAxisMaximum;
    }
}

} // namespace quillrun
