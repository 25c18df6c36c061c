// A file application through the real frame start for the pickers and the
// creation object's routines: three active objects of X (alterable values,
// qualifier 1), two of Y (qualifier 1) and one score object Z, in a frame of
// two layers (the second hidden). One group raised by a system condition runs
// a scripted condition, so that each case works inside a fresh event; probe
// actions log the objects they work on.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quillrun/app/data/event_tables.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/events.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/object_routines.h"
#include "tests/run/run/run_fixture.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace picktest {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EventGroupFields;
using quillwriters::EventItemFields;

constexpr int16_t kSystem = -1;
constexpr int16_t kCreation = -5;
constexpr int16_t kActive = 2;
constexpr int16_t kScore = 5;
constexpr int16_t kTrigger = -10;
constexpr int16_t kLastTrigger = -25;   // -11 to -25 begin groups of their own
constexpr int16_t kProbeAction = 60;
constexpr int16_t kNumberExpression = 44;   // the number of the expression's object
constexpr uint16_t kX = 0, kY = 1, kZ = 2;  // definition handles
constexpr uint16_t kW = 3;                  // with a sprite, when asked for
constexpr uint16_t kQ = 0x8001;             // qualifier 1: X and Y
// Slots: X's items 0 to 2, Y's 3 and 4, Z's 5; chains run newest first.
constexpr int kXCount = 3, kYCount = 2;

inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
inline std::function<bool()>& Script() {
    static std::function<bool()> script;
    return script;
}

inline std::string Joined(const std::vector<std::string>& entries) {
    std::string s;
    for (const std::string& e : entries) s += (s.empty() ? "" : " ") + e;
    return s;
}

// A parameter of the code holding the data.
inline quillwriters::EventParameterFields Param(int16_t code, Bytes data) { return {code, std::move(data)}; }
inline Bytes Shorts(std::initializer_list<int16_t> values) {
    Bytes b;
    for (int16_t v : values) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return b;
}
// A zone parameter.
inline quillwriters::EventParameterFields Zone(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return Param(11, Shorts({left, top, right, bottom}));
}
// An expression (code 22) or a comparison (code 23) of the infix text.
inline quillwriters::EventParameterFields Expression(const std::string& text) {
    return Param(22, quillwriters::InfixExpression(text));
}
inline quillwriters::EventParameterFields Comparison(int16_t code, const std::string& text) {
    Bytes d = quillwriters::InfixExpression(text);
    d[0] = static_cast<uint8_t>(code);
    d[1] = static_cast<uint8_t>(static_cast<uint16_t>(code) >> 8);
    return Param(23, d);
}
// A position record (22 bytes).
struct PositionFields {
    int16_t parent = -1;        // object info; -1 absolute
    uint16_t flags = 0;
    int16_t x = 0, y = 0, distance = 0, angle = 0;
    uint32_t directions = 0;
    int16_t parentList = -1;
    int16_t layer = 0;
};
inline Bytes PositionBytes(const PositionFields& f) {
    Bytes b = Shorts({f.parent, static_cast<int16_t>(f.flags), f.x, f.y, f.distance, f.angle});
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(f.directions >> (8 * k)));
    const Bytes tail = Shorts({0, f.parentList, f.layer});
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

inline bool ScriptedCondition(EventItem, ObjectRecord*) { return Script() ? Script()() : true; }
inline void ProbeAction(EventItem item) {
    ObjectRecord* o = ActionObject(item);
    Log().push_back(o ? std::to_string(o->header.number) : "none");
}
inline void NumberExpression() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    SetInteger(CurrentValue(), o ? o->header.number : -1);
}

inline EventItemFields SystemItem(int16_t number) {
    EventItemFields i;
    i.type = kSystem;
    i.number = number;
    return i;
}
inline EventItemFields Probe(uint16_t list, int16_t type = kActive) {
    EventItemFields i;
    i.type = type;
    i.number = kProbeAction;
    i.objectInfo = list;
    return i;
}

class PickTest : public runtest::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        Log().clear();
        Script() = nullptr;
        InstallEvents();
        InstallObjects();
        for (int16_t n = kTrigger; n >= kLastTrigger; --n) SetRoutine(kSystem, n, ScriptedCondition, ScriptedCondition);
        SetRoutine(kCommonRoutines, kProbeAction, ProbeAction);
        SetRoutine(kCommonRoutines, kNumberExpression, NumberExpression);
    }
    void TearDown() override {
        if (started_) EndApplicationRun(app_);
        ClearRoutines();
        Script() = nullptr;
        RunTest::TearDown();
        FreeSurfaceHandle(window_.secondSurface);
        window_.secondSurface = nullptr;
    }

    // Gives each group's conditions their identifiers, from 1.
    static void NumberConditions(std::vector<EventGroupFields>& groups) {
        int16_t id = 1;
        for (auto& g : groups)
            for (auto& c : g.conditions) c.identifier = id++;
    }
    // An application of one frame at 50 frames a second, its window written.
    static quillwriters::AppDataWriter OneFrameApplication(const char16_t* name) {
        quillwriters::AppDataWriter w;
        quillwriters::AppHeaderFields h;
        h.frameCount = 1;
        h.frameRate = 50;
        w.AppHeader(h);
        w.Name(name);
        w.FrameWindow();
        return w;
    }
    // An event header with 40 conditions for each of the seven system types.
    static quillwriters::EventHeaderFields SystemConditionsHeader() {
        quillwriters::EventHeaderFields header;
        for (int t = 0; t < 7; ++t) header.conditionCounts[static_cast<size_t>(t)] = 40;
        return header;
    }
    // Ends the frame with its event program and the application, opens it as
    // `file` and starts its run through the frame's first pass, which leaves
    // `objects` objects.
    void StartWritten(quillwriters::AppDataWriter& w, quillwriters::FrameWriter& f, const quillwriters::EventHeaderFields& header,
                      const std::vector<EventGroupFields>& groups, const char* file, int32_t objects) {
        f.EventProgram(quillwriters::EventProgramBlock(header, groups));
        f.End();
        w.Frame(f);
        w.End();
        OpenWrittenApplication(file, w.bytes());
        if (HasFatalFailure()) return;
        ASSERT_EQ(StartApplicationRun(app_), 1);
        started_ = true;
        ASSERT_EQ(StepApplication(app_, 0), 1);
        rh_ = CurrentRunHeader();
        ASSERT_NE(rh_, nullptr);
        ASSERT_EQ(rh_->objectCount, objects);
    }

    // Starts the application; each group is raised by Raise(its trigger).
    // With `sprite`, W (active objects with a sprite) has an item too.
    void Start(std::vector<EventGroupFields> groups, bool sprite = false) {
        NumberConditions(groups);
        quillwriters::AppDataWriter w = OneFrameApplication(u"Picks");
        quillwriters::DefinitionData x, y, z, sprites;
        for (quillwriters::DefinitionData* d : {&x, &y, &z, &sprites}) {
            d->Word(42, 0x8);
            for (size_t k = 0; k < 8; ++k) d->Word(20 + 2 * k, 0xFFFF);
        }
        x.Long(16, kObjectValues | xExtraFlags_);
        x.Word(20, 1);
        y.Word(20, 1);
        sprites.Long(16, kObjectSprite);
        std::vector<quillwriters::DefinitionFields> definitions = {{.handle = kX, .type = kActive, .name = u"Xeno", .data = x.bytes},
                                                                {.handle = kY, .type = kActive, .name = u"Yak", .data = y.bytes},
                                                                {.handle = kZ, .type = kScore, .name = u"Zed", .data = z.bytes}};
        if (sprite) definitions.push_back({.handle = kW, .type = kActive, .name = u"Wisp", .data = sprites.bytes});
        quillwriters::WriteDefinitions(w, definitions);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0, 0});
        const quillwriters::LayerFields layers[] = {{u"Shown", 0x10}, {u"Hidden", 0}};
        f.Layers(layers);
        std::vector<quillwriters::FrameItemFields> items;
        for (int i = 0; i < kXCount + kYCount + 1; ++i)
            items.push_back({static_cast<uint16_t>(i + 1), i < kXCount ? kX : i < kXCount + kYCount ? kY : kZ, 10 * i, 4});
        if (sprite) items.push_back({static_cast<uint16_t>(items.size() + 1), kW, 0, 30});
        f.Items(items);
        quillwriters::EventHeaderFields header = SystemConditionsHeader();
        header.objectInfos = static_cast<uint16_t>(definitions.size());
        header.qualifiers = {{kQ, kActive}};
        StartWritten(w, f, header, groups, "picks.qla", static_cast<int32_t>(items.size()));
    }
    // The group that runs the script alone: one fresh event per Run.
    static EventGroupFields ScriptGroup() {
        EventGroupFields g;
        g.conditions = {SystemItem(kTrigger)};
        return g;
    }
    std::string Raise(int16_t number = kTrigger) {
        Log().clear();
        RaiseSystemEvent(static_cast<uint32_t>(static_cast<uint16_t>(number)) << 16 | 0xFFFFu);
        return Joined(Log());
    }
    // Runs the steps inside a fresh event; answers what they answer.
    template <typename Steps> auto InEvent(Steps&& steps) {
        decltype(steps()) result{};
        Script() = [&] {
            result = steps();
            return false;
        };
        Raise();
        Script() = nullptr;
        return result;
    }

    ObjectInfoRecord& Info(uint16_t handle) {
        for (int32_t i = 0; i < rh_->objectInfoCount; ++i)
            if (rh_->objectInfos[i].definition == handle) return rh_->objectInfos[i];
        ADD_FAILURE() << "no object info " << handle;
        return rh_->objectInfos[0];
    }
    int16_t ListOf(uint16_t list, int16_t type = kActive) { return static_cast<int16_t>(ObjectInfoIndex(list, type)); }
    ObjectRecord* Object(int n) { return rh_->objectList[n].object; }
    void Place(int n, int32_t x, int32_t y, int32_t width = 8, int32_t height = 8) {
        ObjectHeader& h = Object(n)->header;
        h.x = x;
        h.y = y;
        h.width = width;
        h.height = height;
        h.hotSpotX = h.hotSpotY = 0;
    }
    // Every object far outside any zone, 8 x 8, and none being destroyed.
    void PlaceAllAway() {
        for (int n = 0; n < kXCount + kYCount + 1; ++n) {
            Place(n, 1000 + n, 1000);
            Object(n)->header.flags2 &= static_cast<uint16_t>(~kObject2Disappearing);
        }
    }
    // A selection, in chain order: "-" when stale.
    std::string Selection(uint16_t handle) {
        const ObjectInfoRecord& info = Info(handle);
        if (!SelectionIsCurrent(rh_, info)) return "-";
        std::string s = "[";
        int guard = 20;
        for (int16_t n = info.selectionHead; n >= 0 && guard-- > 0; n = Object(n)->header.selectionLink)
            s += (s.size() > 1 ? " " : "") + std::to_string(n);
        return s + "]/" + std::to_string(info.selectedCount);
    }
    std::string Selections() { return "X" + Selection(kX) + " Y" + Selection(kY) + " Z" + Selection(kZ); }

    // A creation condition (or an item of another type) held for direct calls.
    EventItem Held(int16_t type, int16_t number, std::vector<quillwriters::EventParameterFields> parameters, bool condition = true) {
        EventGroupFields g;
        EventItemFields i;
        i.type = type;
        i.number = number;
        i.parameters = std::move(parameters);
        (condition ? g.conditions : g.actions).push_back(i);
        held_.push_back(quillwriters::EventGroups(std::vector<EventGroupFields>{g}));
        return EventItem{held_.back().data() + 16, condition};
    }
    bool Creation(int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {}) {
        return DispatchPolledCondition(Held(kCreation, number, std::move(parameters)));
    }
    // An expression of the object number of the list's object.
    quillwriters::EventParameterFields NumberOf(uint16_t list, int16_t code = 22) {
        Bytes token = quillwriters::ObjectToken(kActive, kNumberExpression, list);
        const int16_t index = ListOf(list);
        token[8] = static_cast<uint8_t>(index);
        token[9] = static_cast<uint8_t>(static_cast<uint16_t>(index) >> 8);
        const Bytes tokens[] = {token};
        return Param(code, quillwriters::ExpressionData(tokens));
    }
    void SetValue(int n, int number, int32_t value) { ValuesBlockOf(Object(n))->values[number].integer = value; }
    void SetFlags(int n, uint32_t flags) { ValuesBlockOf(Object(n))->flags = flags; }

    std::vector<Bytes> held_;
    // Object flags X's definition has besides its values (a test sets them before Start).
    uint32_t xExtraFlags_ = 0;
    RunHeader* rh_ = nullptr;
    bool started_ = false;
};

} // namespace picktest
