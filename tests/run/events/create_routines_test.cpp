// The creation object's routines (type -5) inside events of a frame started
// the real way (pick_fixture.h): the counting, picking and filtering
// conditions, the object total, and the create actions by frame item and by
// name.
#include <algorithm>
#include <set>

#include "quillrun/events/create_routines.h"
#include "quillrun/events/positions.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;

void Keep(int16_t list, std::initializer_list<int> kept) {
    for (ObjectRecord* o = FirstSelectedObject(list, nullptr); o; o = NextSelectedObject())
        if (std::find(kept.begin(), kept.end(), o->header.number) == kept.end()) RemoveCurrentSelectedObject();
}

int& ConstantReads() {
    static int reads = 0;
    return reads;
}
// Reads an integer constant, counting the reads.
void CountedConstant() {
    ++ConstantReads();
    SetInteger(CurrentValue(), static_cast<int32_t>(LoadLE32(CurrentToken() + kTokenHeadSize)));
}

// A create parameter (code 9): the position, the frame item, the definition.
quillwriters::EventParameterFields Create(const PositionFields& f, int16_t item, int16_t definition) {
    Bytes d = PositionBytes(f);
    const Bytes tail = Shorts({item, definition, 0, 0});
    d.insert(d.end(), tail.begin(), tail.end());
    return Param(9, d);
}
EventItemFields CreationAction(int16_t number, std::vector<quillwriters::EventParameterFields> parameters) {
    EventItemFields i;
    i.type = kCreation;
    i.number = number;
    i.parameters = std::move(parameters);
    return i;
}
EventGroupFields Group(int16_t trigger, std::vector<EventItemFields> actions) {
    EventGroupFields g;
    g.conditions = {SystemItem(trigger)};
    g.actions = std::move(actions);
    return g;
}

class CreateRoutinesTest : public PickTest {
protected:
    int32_t Fixed(int n) { return static_cast<int32_t>(Object(n)->header.creationId) << 16 | n; }
    // The objects of the definition, in slot order.
    std::string ObjectsOf(uint16_t handle) {
        std::string s;
        for (int32_t i = 0; i < rh_->objectCapacity; ++i)
            if (ObjectRecord* o = rh_->objectList[i].object; o && o->header.definitionHandle == handle)
                s += (s.empty() ? "" : " ") + std::to_string(i) + "@" + std::to_string(o->header.x) + "," +
                     std::to_string(o->header.y);
        return s;
    }
};

// The conditions row by row: each case sets the objects, runs its steps in a
// fresh event and shows the answer and the selections after it.
TEST_F(CreateRoutinesTest, ConditionsCountPickAndFilter) {
    Start({ScriptGroup()});
    const int16_t x = ListOf(kX), y = ListOf(kY);
    auto at = [this](int n, int32_t px) { Place(n, px, 4); };
    const struct {
        const char* what;
        std::function<void()> setup;
        std::function<bool()> condition;
        const char* seen;
    } cases[] = {
        // Counts.
        {"-1: an object at x = right is outside", [&] { at(0, 30); }, [&] { return Creation(-1, {Zone(10, 0, 30, 20)}); },
         "1 X- Y- Z-"},
        {"-1: one at x = left inside", [&] { at(0, 10); }, [&] { return Creation(-1, {Zone(10, 0, 30, 20)}); }, "0 X- Y- Z-"},
        {"-2 ignores a width of 0 ...", [&] { Place(1, 12, 4, 0, 8); at(3, 14); },
         [&] { return Creation(-2, {Zone(10, 0, 30, 20), Comparison(0, "1")}); }, "1 X- Y- Z-"},
        {"... which -6 keeps", [&] { Place(1, 12, 4, 0, 8); at(3, 14); }, [&] { return Creation(-6, {Zone(10, 0, 30, 20)}); },
         "1 X[1]/1 Y[3]/1 Z-"},
        {"-3: the actives of the selections", [&] { Keep(x, {2}); },
         [&] { return Creation(-3, {Comparison(0, "3")}); }, "1 X[2]/1 Y- Z-"},
        {"-13: no object of any type with a size", [&] { Place(5, 12, 4, 8, 0); },
         [&] { return Creation(-13, {Zone(10, 0, 30, 20)}); }, "1 X- Y- Z-"},
        {"-14: objects of any type", [&] { at(5, 12); at(4, 13); },
         [&] { return Creation(-14, {Zone(10, 0, 30, 20), Comparison(4, "2")}); }, "1 X- Y- Z-"},
        {"-15: every live object, selections aside", [&] { Keep(x, {}); },
         [&] { return Creation(-15, {Comparison(0, "6")}); }, "1 X[]/0 Y- Z-"},
        {"-15: lower than 6", [] {}, [&] { return Creation(-15, {Comparison(3, "6")}); }, "0 X- Y- Z-"},
        // Picks.
        {"-5 with no active object: false, the actives' selections untouched", [&] { Keep(x, {}); Keep(y, {}); },
         [&] { return Creation(-5); }, "0 X[]/0 Y[]/0 Z-"},
        {"-5: seed 1234 picks rank (34335 x 5) >> 16 = 2 of 2 1 0 4 3", [] {}, [&] { return Creation(-5); },
         "1 X[0]/1 Y[]/0 Z-"},
        {"-4: rank 1 of 1 and 3 in the zone; every other list empty", [&] { at(1, 12); at(3, 14); },
         [&] { return Creation(-4, {Zone(10, 0, 30, 20)}); }, "1 X[]/0 Y[3]/1 Z[]/0"},
        {"-4 without a candidate", [] {}, [&] { return Creation(-4, {Zone(10, 0, 30, 20)}); }, "0 X- Y- Z-"},
        {"-16: rank 1 of 1 and Z's 5 in the zone", [&] { at(1, 12); at(5, 14); },
         [&] { return Creation(-16, {Zone(10, 0, 30, 20)}); }, "1 X[]/0 Y[]/0 Z[5]/1"},
        {"-17: rank (34335 x 6) >> 16 = 3 of 2 1 0 4 3 5", [] {}, [&] { return Creation(-17); }, "1 X[]/0 Y[4]/1 Z[]/0"},
        {"-7 after a selection of two: the first of them", [&] { Keep(x, {2, 0}); },
         [&] { return Creation(-7, {Expression(std::to_string(Fixed(1)))}); }, "1 X[2]/1 Y- Z-"},
        {"-19: the same routine, from a stale list", [] {},
         [&] { return Creation(-19, {Expression(std::to_string(Fixed(4)))}); }, "1 X- Y[4]/1 Z-"},
        {"-7: a creation id that changed", [] {},
         [&] { return Creation(-7, {Expression(std::to_string(Fixed(4) + 0x10000))}); }, "0 X- Y- Z-"},
        {"-7: an emptied selection", [&] { Keep(y, {}); },
         [&] { return Creation(-7, {Expression(std::to_string(Fixed(4)))}); }, "0 X- Y[]/0 Z-"},
        {"-18 and its zone", [&] { at(0, 10); at(5, 29); at(4, 30); }, [&] { return Creation(-18, {Zone(10, 0, 30, 20)}); },
         "1 X[0]/1 Y[]/0 Z[5]/1"},
        {"-23: x1, y1, x2, y2 in parameter order", [&] { at(0, 10); at(3, 40); },
         [&] { return Creation(-23, {Expression("0"), Expression("8"), Expression("20"), Expression("8")}); },
         "1 X[0]/1 Y[]/0 Z[]/0"},
        // Value and flag filters.
        {"-8: each object against its own number; objects without values stay",
         [&] { SetValue(2, 0, 2); SetValue(1, 0, 7); SetValue(0, 0, 0); },
         [&] { return Creation(-8, {Param(3, Shorts({0})), NumberOf(kX, 23)}); },
         "1 X[2 0]/2 Y[4 3]/2 Z-"},
        {"-8: a value number from an expression", [&] { SetValue(1, 3, 9); },
         [&] { return Creation(-8, {Param(53, quillwriters::InfixExpression("1 + 2")), Comparison(0, "9")}); },
         "1 X[1]/1 Y[4 3]/2 Z-"},
        {"-20: numbers outside the values read 0", [&] { SetValue(1, 0, 5); },
         [&] { return Creation(-20, {Param(3, Shorts({-1})), Comparison(0, "0")}); }, "1 X[2 1 0]/3 Y[4 3]/2 Z[5]/1"},
        {"-20: ... and past the last", [] {},
         [&] { return Creation(-20, {Param(3, Shorts({26})), Comparison(1, "0")}); }, "1 X[]/0 Y[4 3]/2 Z[5]/1"},
        {"-11: flag on removes objects without values", [&] { SetFlags(1, 1u << 4); },
         [&] { return Creation(-11, {Expression("36")}); }, "1 X[1]/1 Y[]/0 Z-"},
        {"-12: flag off keeps them", [&] { SetFlags(1, 1u << 4); },
         [&] { return Creation(-12, {Expression("4.9")}); }, "1 X[2 0]/2 Y[4 3]/2 Z-"},
        {"-21 over every type", [&] { SetFlags(0, 1); }, [&] { return Creation(-21, {Expression("0")}); },
         "1 X[0]/1 Y[]/0 Z[]/0"},
        {"-22 over every type", [&] { SetFlags(0, 1); }, [&] { return Creation(-22, {Expression("0")}); },
         "1 X[2 1]/2 Y[4 3]/2 Z[5]/1"},
        // Never true, and no negation.
        {"-9", [] {}, [&] { return Creation(-9); }, "0 X- Y- Z-"},
        {"-10", [] {}, [&] { return Creation(-10); }, "0 X- Y- Z-"},
        {"a negated -6 is the plain one", [&] { at(0, 10); },
         [&] {
             EventItem item = Held(kCreation, -6, {Zone(10, 0, 30, 20)});
             item.at[11] = 1;
             return DispatchPolledCondition(item);
         },
         "1 X[0]/1 Y[]/0 Z-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceAllAway();
        for (int n = 0; n < kXCount; ++n) {
            SetFlags(n, 0);
            for (int k = 0; k < kAlterableValueCount; ++k) SetValue(n, k, 0);
        }
        const std::string seen = InEvent([&] {
            rh_->randomSeed = 1234;
            c.setup();
            const bool answer = c.condition();
            return std::string(answer ? "1 " : "0 ") + Selections();
        });
        EXPECT_EQ(seen, c.seen);
    }
}

// A single constant is read once for all objects (-20, and the flag
// filters); -8 evaluates its expression for each object.
TEST_F(CreateRoutinesTest, ConstantsAreReadOnce) {
    Start({ScriptGroup()});
    SetRoutine(kSystem, 0, CountedConstant);
    const struct {
        int16_t number;
        std::vector<quillwriters::EventParameterFields> parameters;
        int reads;
    } cases[] = {
        {-20, {Param(3, Shorts({0})), Comparison(0, "0")}, 0},
        {-8, {Param(3, Shorts({0})), Comparison(0, "0")}, 5},
        {-20, {Param(3, Shorts({0})), Comparison(0, "0 + 0")}, 12},
        {-21, {Expression("3")}, 0},
        {-11, {Expression("3 + 0")}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ConstantReads() = 0;
        InEvent([&] { return Creation(c.number, c.parameters); });
        EXPECT_EQ(ConstantReads(), c.reads);
    }
}

// Random picks over many seeds: every candidate is picked by some seed, and
// each pick leaves one object selected.
TEST_F(CreateRoutinesTest, RandomPicksReachEveryCandidate) {
    Start({ScriptGroup()});
    PlaceAllAway();
    for (int n : {0, 3, 5}) Place(n, 12, 4);
    const struct {
        int16_t number;
        std::vector<quillwriters::EventParameterFields> parameters;
        std::set<int> candidates;
    } cases[] = {{-17, {}, {0, 1, 2, 3, 4, 5}}, {-16, {Zone(10, 0, 30, 20)}, {0, 3, 5}}, {-5, {}, {0, 1, 2, 3, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        std::set<int> picked;
        for (uint32_t seed = 0; seed < 64; ++seed) {
            const std::string seen = InEvent([&] {
                rh_->randomSeed = static_cast<uint16_t>(seed * 1021);
                if (!Creation(c.number, c.parameters)) return std::string("false");
                int selected = 0, which = -1;
                for (uint16_t h : {kX, kY, kZ}) {
                    const ObjectInfoRecord& info = Info(h);
                    if (!SelectionIsCurrent(rh_, info)) continue;
                    selected += info.selectedCount;
                    if (info.selectionHead >= 0) which = info.selectionHead;
                }
                picked.insert(which);
                return std::to_string(selected);
            });
            EXPECT_EQ(seen, "1") << "seed " << seed;
        }
        EXPECT_EQ(picked, c.candidates);
    }
}

// The object total expression, and the create actions: the new object joins
// the selection (the probe that follows works on it alone); a position
// relative to a list creates one object per parent in the repeat passes; a
// creation that fails selects nothing.
TEST_F(CreateRoutinesTest, CreateActions) {
    auto byName = [](const std::string& name, int16_t x) {
        return CreationAction(1, {Param(45, quillwriters::InfixExpression(name)), Param(16, PositionBytes({.x = x, .y = 9, .directions = 1}))});
    };
    Start({Group(-12, {CreationAction(0, {Create({.x = 33, .y = 44, .directions = 1}, 3, kY)}), Probe(kY)}),
           Group(-13, {CreationAction(0, {Create({.parent = kX, .x = 1, .y = 2}, -1, kY)})}),
           Group(-14, {CreationAction(0, {Create({.x = 1, .y = 1}, -1, 9)}), Probe(kY)}),
           Group(-15, {byName("\"yAK\"", 70), byName("\"Zed\"", 71), byName("\"Nope\"", 72), byName("5", 73),
                       byName("\"\"", 74)}),
           Group(-16, {CreationAction(0, {Create({.parent = kX, .directions = 1}, -1, kZ)})})});
    for (int n = 0; n < 6; ++n) Place(n, 10 * n, 4);
    const Bytes tokens[] = {quillwriters::Token(kCreation, 0)};
    Bytes total = quillwriters::ExpressionData(tokens);
    Bytes totalParameter = Param(22, total).data;
    Bytes record = Shorts({static_cast<int16_t>(4 + totalParameter.size()), 22});
    record.insert(record.end(), totalParameter.begin(), totalParameter.end());
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(record.data())), 6);

    EXPECT_EQ(Raise(-12), "6");
    EXPECT_EQ(ObjectsOf(kY), "3@30,4 4@40,4 6@33,44");
    EXPECT_EQ(Raise(-13), "");
    EXPECT_EQ(ObjectsOf(kY), "3@30,4 4@40,4 6@33,44 7@21,6 8@11,6 9@1,6");
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(record.data())), 10);
    // Definition 9 is none: nothing made, so the probe takes all of Y.
    EXPECT_EQ(Raise(-14), "9 8 7 6 4 3");
    EXPECT_EQ(rh_->objectCount, 10);
    // By name, without regard to case; an unknown name, a number and an empty name make nothing.
    EXPECT_EQ(Raise(-15), "");
    EXPECT_EQ(ObjectsOf(kY), "3@30,4 4@40,4 6@33,44 7@21,6 8@11,6 9@1,6 10@70,9");
    EXPECT_EQ(ObjectsOf(kZ), "5@50,4 11@71,9");
    // One per parent, at each parent's place.
    EXPECT_EQ(Raise(-16), "");
    EXPECT_EQ(ObjectsOf(kZ), "5@50,4 11@71,9 12@20,4 13@10,4 14@0,4");
}

// Objects of X created relative to the selected objects of X: one per object
// selected when the action began, the new ones (added to the selection)
// making none.
TEST_F(CreateRoutinesTest, CreatingIntoTheParentsSelection) {
    Start({Group(kTrigger, {CreationAction(0, {Create({.parent = kX, .x = 1, .y = 2}, -1, kX)})})});
    for (int n = 0; n < 6; ++n) Place(n, 10 * n, 4);
    Script() = [&] {
        Keep(ListOf(kX), {0, 1, 2});
        return true;
    };
    EXPECT_EQ(Raise(), "");
    EXPECT_EQ(rh_->objectCount, 9);
    EXPECT_EQ(ObjectsOf(kX), "0@0,4 1@10,4 2@20,4 6@21,6 7@11,6 8@1,6");
}

// A relative position whose parent list has no object: nothing is made and
// the repeat flag stays clear.
TEST_F(CreateRoutinesTest, NoParentNoObject) {
    Start({ScriptGroup()});
    EventItem action = Held(kCreation, 0, {Create({.parent = kX, .parentList = 50}, -1, kY)}, false);
    InEvent([&] {
        DispatchAction(action);
        return 0;
    });
    EXPECT_EQ(rh_->objectCount, 6);
    EXPECT_EQ(action.flags() & 1, 0);
}

// An object created into a hidden layer has its sprite hidden at once; one
// created into a shown layer keeps it shown.
TEST_F(CreateRoutinesTest, CreatedIntoAHiddenLayer) {
    Start({Group(-12, {CreationAction(0, {Create({.x = 5, .y = 5, .directions = 1, .layer = 1}, -1, kW)}),
                       CreationAction(0, {Create({.x = 6, .y = 6, .directions = 1, .layer = 0}, -1, kW)})})},
          true);
    EXPECT_EQ(Raise(-12), "");
    ASSERT_EQ(rh_->objectCount, 9);
    const SpriteBlock* hidden = SpriteBlockOf(Object(7));
    const SpriteBlock* shown = SpriteBlockOf(Object(8));
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Object(7)->header.layer, 1);
    EXPECT_NE(hidden->state & kSpriteStateHidden, 0);
    EXPECT_EQ(Object(8)->header.layer, 0);
    EXPECT_EQ(shown->state & kSpriteStateHidden, 0);
}

} // namespace
