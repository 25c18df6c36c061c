/*
 * Carries out a small set of conditions, actions and expressions and enters them into the routine
 * tables. Conditions answer with a truth value, actions change global values, movements or the
 * run's end code, and expressions read the current token and leave their answer in the current
 * value. InstallEventRoutines ties each function to its object type and number, so a function and
 * its table entry have to change together. Parameters and tokens are read through the
 * little-endian load helpers, as their data need not be aligned.
 */
#include "quillrun/events/routines.h"

#include <cstring>
#include <string>

#include "platform/window/window_input.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeSystemObject = -1;
constexpr int16_t kTypeFrameObject = -3;
constexpr int16_t kTypeKeyboard = -6;
constexpr int16_t kParamExpression = 22;
constexpr uint8_t kNegated = 0x01;
// Tokens of constants (type -1).
constexpr int16_t kTokenInteger = 0;
constexpr int16_t kTokenDouble = 23;
constexpr size_t kGlobalNumberAt = 4;   // in a global value token's data

int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

bool Negated(const EventItem& item) { return (item.flags2() & kNegated) != 0; }

// The parameter after the first.
EventParameter SecondParameter(const EventItem& item) { return item.firstParameter().next(); }

// The constant of the first token of an expression parameter (an integer or
// a double truncated); any other first token: the whole expression's integer.
int32_t ConstantOfParameter(const EventParameter& p) {
    // The tokens begin two bytes into the parameter's data. Each opens with a type word and a
    // number word, and its own data follows the token head.
    const uint8_t* token = p.data() + 2;
    if (S16(token) == -1 && S16(token + 2) == kTokenInteger) return static_cast<int32_t>(LoadLE32(token + kTokenHeadSize));
    if (S16(token) == -1 && S16(token + 2) == kTokenDouble) {
        // The double is stored as two 32-bit halves, low half first.
        uint64_t bits = LoadLE32(token + kTokenHeadSize) | uint64_t{LoadLE32(token + kTokenHeadSize + 4)} << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return DoubleToInt(d);
    }
    return ValueToInt(EvaluateParameterValue(p.at));
}

} // namespace

// --- system ---

bool CndEvery(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->currentGroup || condition.parameterCount() == 0) return false;
    const EventGroup group{rh->currentGroup};
    const uint16_t flags = group.flags();
    // The flag is set at the end of this function, so the group is already set up: the condition
    // holds and the period is not evaluated again.
    if (flags & kGroupEvery) return true;
    // Groups with either of these flags are refused before their words at 8 and 12 are
    // overwritten.
    if (flags & (kGroupOnceWhileTrue | kGroupRepeat)) return false;
    const EventParameter p = condition.firstParameter();
    // The period is either an expression or a plain 32-bit number in the parameter's data, both in
    // milliseconds.
    const int32_t ms = p.code() == kParamExpression ? ValueToInt(EvaluateParameterValue(p.at))
                                                    : static_cast<int32_t>(LoadLE32(p.data()));
    // The period is kept in units of 10 ms, the remainder dropped: 2500 becomes 250, 15 becomes 1
    // and anything from 0 to 9 becomes 0.
    StoreLE32(group.at + 8, static_cast<uint32_t>(ms / 10));
    StoreLE32(group.at + 12, 0);
    group.setFlags(flags | kGroupEvery);
    return true;
}

void ActAddGlobalInt(EventItem action) {
    if (action.parameterCount() < 2) return;
    const int32_t number = S16(action.firstParameter().data());
    // Evaluated before the number is tested, so the expression runs even when a negative number
    // means nothing is added.
    const int32_t constant = ConstantOfParameter(SecondParameter(action));
    if (number < 0) return;
    AddIntegerToValue(GetGlobalValue(CurrentApplication(), number), constant);
}

void ExpIntConstant() {
    SetInteger(CurrentValue(), static_cast<int32_t>(LoadLE32(CurrentToken() + kTokenHeadSize)));
}

void ExpStringConstant() {
    const uint8_t* text = CurrentToken() + kTokenHeadSize;
    if (reinterpret_cast<uintptr_t>(text) % alignof(char16_t) == 0)
        return SetString(CurrentValue(), reinterpret_cast<const char16_t*>(text));
    // An item or parameter of odd size before the token leaves its text
    // unaligned for char16_t: the value is an aligned copy (the reader has
    // made sure the text ends inside its token).
    std::u16string copy;
    // Joins each unit from two bytes, which works at an odd address, and stops at the zero unit
    // without copying it.
    for (const uint8_t* at = text; LoadLE16(at) != 0; at += 2) copy.push_back(static_cast<char16_t>(LoadLE16(at)));
    AnswerStringCopy(copy);
}

void ExpDoubleConstant() {
    const uint8_t* data = CurrentToken() + kTokenHeadSize;
    const uint64_t bits = LoadLE32(data) | uint64_t{LoadLE32(data + 4)} << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    SetDouble(CurrentValue(), d);
}

void ExpGlobalValue() {
    // Read unsigned, unlike the number in ActAddGlobalInt, so it cannot be negative here.
    const int32_t number = LoadLE16(CurrentToken() + kTokenHeadSize + kGlobalNumberAt);
    CopyValue(CurrentValue(), GetGlobalValue(CurrentApplication(), number));
}

// --- keyboard and mouse ---

bool RunKeyDown(int32_t virtualKey) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || virtualKey < 0 || virtualKey > 0xFF) return false;
    // During playback only the recording decides; neither the live keyboard nor the active window
    // matters.
    if (rh->recorderMode == 2 && rh->recording) return PlayedKeyDown(rh->recording, static_cast<uint32_t>(virtualKey));
    plat::WindowHandle active = plat::GetActiveWindow();
    // A key counts as up while a window other than these three is active, so typing elsewhere does
    // not reach the run.
    if (!active || (active != rh->frameWindow && active != MainWindow() && active != rh->topParentWindow)) return false;
    // Only a negative state means held; a state of 1, for example, counts as up.
    return plat::GetKeyState(static_cast<uint32_t>(virtualKey)) < 0;
}

bool CndKeyDown(EventItem condition, ObjectRecord*) {
    if (condition.parameterCount() == 0) return Negated(condition);
    // The inequality applies the negation: a held key gives true plainly and false when negated.
    // RunKeyDown's refusals count as key up, so a negated condition is true while another window
    // is active. An item without parameters is treated the same way above.
    return RunKeyDown(S16(condition.firstParameter().data())) != Negated(condition);
}

// --- frame ---

void ActEndApplication(EventItem) {
    // Only records the end code; nothing is closed or torn down here.
    if (RunHeader* rh = CurrentRunHeader()) rh->endCode = kEndWindowClosed;
}

// --- common actions ---

void ActSetSpeed(EventItem action) {
    ObjectRecord* object = ActionObject(action);
    if (!object || action.parameterCount() == 0) return;
    // Evaluated only once an object is found. The result goes to the movement as it is, with no
    // range check here.
    const int32_t speed = ValueToInt(EvaluateParameterValue(action.firstParameter().at));
    CallMovementMethod(object, kMethodSetSpeed, speed);
}

void ActReverse(EventItem action) {
    if (ObjectRecord* object = ActionObject(action)) CallMovementMethod(object, kMethodReverse, 0);
}

void InstallEventRoutines() {
    // Conditions fill two cells, and these give the same answer in both forms, so one function
    // serves twice. Actions and expressions share the non-negative numbers and are told apart by
    // the function's signature.
    SetRoutine(kTypeSystemObject, -4, CndEvery, CndEvery);
    SetRoutine(kTypeSystemObject, 31, ActAddGlobalInt);
    SetRoutine(kTypeSystemObject, 0, ExpIntConstant);
    SetRoutine(kTypeSystemObject, 3, ExpStringConstant);
    SetRoutine(kTypeSystemObject, 23, ExpDoubleConstant);
    SetRoutine(kTypeSystemObject, 24, ExpGlobalValue);
    SetRoutine(kTypeKeyboard, -2, CndKeyDown, CndKeyDown);
    SetRoutine(kTypeKeyboard, -8, CndKeyDown, CndKeyDown);
    SetRoutine(kTypeFrameObject, 4, ActEndApplication);
    SetRoutine(kCommonRoutines, 6, ActSetSpeed);
    SetRoutine(kCommonRoutines, 10, ActReverse);
}

} // namespace quillrun
