/*
 * Checks triggers that switch objects on and off, most of them through one table whose rows give a
 * type, its firing condition and its switches in order. The parameterised fixture builds a scene
 * from a row, with each object starting in the state opposite to the one the trigger sets, so a
 * firing leaves a switch in the trace. A test takes a mark in the trace, moves a walker into the
 * volume and compares the switches after the mark with the row. Types that behave differently, and
 * a field left unset, have their own tests after the table.
 */
#include "triggers/activation_triggers.h"

#include "triggers/trigger_fixture.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The Entry conditions fire when a visitor comes in; the Use ones need the Use button held while a
// visitor is inside. The Player ones also ask for the "Player" tag.
enum class When { PlayerEntry, AnyEntry, PlayerUse, AnyUse };

struct Switch {
    const char* field;  // also the name of the object it switches
    bool to;
};

// The order of the switches matters twice: it is the order expected in the trace and the order in
// which the type registers its fields.
struct Member {
    const char* type;
    When when;
    std::vector<Switch> switches;
    // True when the trigger's own object is gone one step after it fires.
    bool removesSelf;
};

// GoogleTest finds this by argument lookup and prints the type name in failures instead of the raw
// bytes of the struct.
void PrintTo(const Member& m, std::ostream* os) { *os << m.type; }

// The first row reads: NewTrigger fires when the player enters, gives "+ObjTrigger" then
// "+ObjTrigger2", and is then destroyed. The type also becomes the test's name, so it may appear
// only once.
const Member kMembers[] = {
    {"NewTrigger", When::PlayerEntry, {{"ObjTrigger", true}, {"ObjTrigger2", true}}, true},
    {"NewTrigger2", When::PlayerUse, {{"ObjTrigger", false}}, false},
    {"NewTrigger2a", When::PlayerUse, {{"ObjTrigger", true}, {"ObjTrigger2", false}}, false},
    {"NewTrigger3", When::AnyEntry, {{"ObjTrigger", true}, {"ObjTrigger2", true}, {"ObjTrigger3", true}}, false},
    {"NewTriggerZel", When::PlayerEntry, {{"OTTrue", true}, {"OTFalse", false}}, true},
    {"NewTrigger2Zel", When::PlayerUse, {{"ObjTrigger", true}, {"ObjTrigger1", false}}, false},
    {"NewTrigger3Zel", When::PlayerEntry, {{"ObjTrigger", false}}, true},
    {"NewTrigger4Zel", When::PlayerUse, {{"ObjTrigger", true}, {"ObjTrigger2", true}}, false},
    {"NewTriggerExp", When::AnyUse,
     {{"ObjTrigger", false}, {"ObjTrigger1", true}, {"ObjTrigger2", true}, {"ObjTrigger3", true}, {"ObjTrigger4", true}},
     false},
    {"NewTriggerFinal", When::AnyUse, {{"ObjTrigger", false}, {"ObjTrigger1", true}, {"ObjTrigger2", true}}, false},
    {"NewTriggerKey1", When::AnyUse, {{"ObjTrigger", true}, {"ObjTrigger1", true}}, false},
    {"NewTriggerSoldier", When::AnyUse, {{"ObjTrigger", false}, {"ObjTrigger2", true}}, false},
    {"New2TriggerSoldier", When::AnyEntry, {{"ObjTrigger", false}, {"ObjTrigger2", true}, {"ObjTrigger3", true}}, true},
    {"CallToEndTrigger", When::PlayerEntry, {{"ObjTrigger", true}}, false},
    {"NoTimeTextTrigger", When::PlayerEntry, {{"textObject", true}}, false},
};

class ActivationMemberTest : public TriggerTest, public ::testing::WithParamInterface<Member> {
protected:
    // Each object is named after the field that refers to it and starts opposite to its target.
    // For NewTrigger2a, ObjTrigger starts off and ObjTrigger2 starts on.
    void SetUp() override {
        TriggerTest::SetUp();
        Json script = {{"type", GetParam().type}};
        Json objects = {walker("Player"), walker("Crate", "Untagged")};
        for (const Switch& s : GetParam().switches) {
            script[s.field] = s.field;
            objects.push_back(thing(s.field, !s.to));
        }
        objects.push_back(volume("Trigger", script));
        load(objects);
        // These frames pass before a test takes its mark, so whatever a member does on starting is
        // not mistaken for a firing.
        engine.runFrames(2);
    }

    // Setting the objects back is itself switching, so take a new mark after this call and not
    // before it.
    void resetSwitches() {
        for (const Switch& s : GetParam().switches) object(s.field).setActive(!s.to);
    }

    // Uses the notation of switches(): NewTrigger2a gives "+ObjTrigger", "-ObjTrigger2".
    std::vector<std::string> expectedSwitches() const {
        std::vector<std::string> expected;
        for (const Switch& s : GetParam().switches) expected.push_back((s.to ? "+" : "-") + std::string(s.field));
        return expected;
    }

    bool playerOnly() const { return GetParam().when == When::PlayerEntry || GetParam().when == When::PlayerUse; }
    bool onUse() const { return GetParam().when == When::PlayerUse || GetParam().when == When::AnyUse; }
};

TEST_P(ActivationMemberTest, FiresOnlyOnItsConditionSwitchesInOrderAndThenGoesOrStaysArmed) {
    const Member& m = GetParam();
    size_t from = mark();
    if (playerOnly()) {
        // With Use already held, the missing tag is the only thing left that can keep the trigger
        // quiet.
        engine.input().holdButton("Use");
        enter("Crate");
        EXPECT_THAT(switches(engine, from), IsEmpty()) << "an object not tagged Player";
        leave("Crate");
        engine.input().releaseButton("Use");
    }
    if (onUse()) {
        enter(m.when == When::PlayerUse ? "Player" : "Crate");
        engine.runFrames(6);
        EXPECT_THAT(switches(engine, from), IsEmpty()) << "standing inside without Use";
        engine.input().holdButton("Use");  // the player holds it, wherever they stand
        engine.runFrames(2);
    } else {
        // Where any visitor will do, the untagged crate enters, which proves that the tag is not
        // asked for.
        enter(m.when == When::PlayerEntry ? "Player" : "Crate");
    }
    EXPECT_THAT(switches(engine, from), ElementsAreArray(expectedSwitches()));
    engine.step();
    EXPECT_EQ(exists("Trigger"), !m.removesSelf);
    // With its object destroyed, the trigger has no second firing to test.
    if (m.removesSelf) return;

    // Armed still: the next entry, or the next step with Use held, switches again.
    resetSwitches();
    from = mark();
    // Use is still held and the visitor still inside, so time alone brings the next firing. An
    // entry trigger needs its visitor to leave and come in again.
    if (onUse()) {
        engine.runFrames(2);
    } else {
        leave(m.when == When::PlayerEntry ? "Player" : "Crate");
        enter(m.when == When::PlayerEntry ? "Player" : "Crate");
    }
    EXPECT_THAT(switches(engine, from), ElementsAreArray(expectedSwitches()));
}

TEST_P(ActivationMemberTest, RegistersItsObjectFieldsInDeclarationOrder) {
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Switch& s : GetParam().switches) expected.emplace_back(s.field, "object reference");
    EXPECT_THAT(registeredFields(GetParam().type), ElementsAreArray(expected));
}

// GoogleTest allows only letters, digits and underscores in these names, which the type names
// satisfy.
INSTANTIATE_TEST_SUITE_P(Members, ActivationMemberTest, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(TriggerTest, NoTimeTextTriggerHidesItsMessageFromTheFirstFrameAndShowsItForGood) {
    // Unlike in the table, the note is not set off at the start, so finding it off after one step
    // shows that the trigger hid it.
    load({walker("Player"), thing("Note"), volume("Trigger", {{"type", "NoTimeTextTrigger"}, {"textObject", "Note"}})});
    engine.step();
    EXPECT_FALSE(isOn("Note"));
    enter();
    EXPECT_TRUE(isOn("Note"));
    leave();
    engine.runSeconds(5);
    EXPECT_TRUE(isOn("Note"));
}

TEST_F(TriggerTest, EdgeClimbTriggerActivateEnablesOnlyTheColliderForAnyEntry) {
    // The object stays active and only its collider starts disabled, so a firing must change the
    // collider without leaving a switch in the trace.
    Json edge = {{"name", "Edge"},
                 {"position", {10, 0, 0}},
                 {"components", {{{"type", "BoxCollider"}, {"enabled", false}}}}};
    load({walker("Barrel", "Untagged"), edge,
          volume("Trigger", {{"type", "EdgeClimbTriggerActivate"}, {"triggerToActivate", "Edge"}})});
    engine.runFrames(2);
    size_t from = mark();
    enter("Barrel");
    EXPECT_TRUE(object("Edge").getComponent<BoxCollider>()->enabled());
    EXPECT_THAT(switches(engine, from), IsEmpty());
    EXPECT_TRUE(exists("Trigger"));
    EXPECT_THAT(registeredFields("EdgeClimbTriggerActivate"),
                ElementsAreArray({std::pair<std::string, std::string>{"triggerToActivate", "component reference"}}));
}

TEST_F(TriggerTest, NewMFTextTriggerIsPlacedAndDoesNothing) {
    load({walker("Player"), volume("Trigger", {{"type", "NewMFTextTrigger"}})});
    size_t from = mark();
    enter();
    engine.input().holdButton("Use");
    engine.runSeconds(1);
    // The log is among the kinds looked for, so even a warning would fail this test.
    EXPECT_THAT(traced(engine, {"activate", "deactivate", "destroy", "log"}, from), IsEmpty());
    EXPECT_THAT(registeredFields("NewMFTextTrigger"), IsEmpty());
}

TEST_F(TriggerTest, AnUnsetObjectOfAnActivationTriggerIsWarnedOfAndTheGameGoesOn) {
    // The first field is left out and the second set, which shows that the firing stops before it
    // reaches the valid object and before the trigger removes itself.
    load({walker("Player"), thing("Second", false), volume("Trigger", {{"type", "NewTrigger"}, {"ObjTrigger2", "Second"}})});
    enter();
    EXPECT_THAT(warnings(engine),
                Contains(HasSubstr("field \"ObjTrigger\" of NewTrigger on \"Trigger\" is not set")));
    // The firing ended at the missing object: the rest of it did not run.
    EXPECT_FALSE(isOn("Second"));
    EXPECT_TRUE(exists("Trigger"));
    engine.runSeconds(1);
}

}  // namespace
}  // namespace shiver::testing
