/*
 * Each working trigger here is a table, not code: its kRow states when it fires, which members it
 * exposes by name, and the steps to run. The class passes itself to StoryTrigger as a template
 * argument, and the table refers to its fields through member pointers, so one constant serves all
 * instances. The field names do not tell the direction: ObjTrigger is switched on by some classes
 * and off by others, so read the steps before reusing or merging classes.
 */
#pragma once
// One-shot activation triggers: volumes that, when they fire, switch a fixed
// set of scene objects on or off at once; some then remove themselves so they
// fire only once. They reveal and hide what the scene data names and switch on
// the level's way out (`CallToEndTrigger`).
#include "triggers/story_trigger.h"

namespace shiver {

// Switches both objects on, then removes itself; removeSelf() stands last, after the switches.
class NewTrigger : public StoryTrigger<NewTrigger> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger2;
    static constexpr auto kRow =
        row(Fires::PlayerEntry, fields(field("ObjTrigger", &NewTrigger::ObjTrigger), field("ObjTrigger2", &NewTrigger::ObjTrigger2)),
            steps(on(&NewTrigger::ObjTrigger), on(&NewTrigger::ObjTrigger2), removeSelf()));
};

// Only hides: its single object is switched off. With no removeSelf() step, the trigger itself
// stays.
class NewTrigger2 : public StoryTrigger<NewTrigger2> {
public:
    ObjectRef ObjTrigger;
    static constexpr auto kRow = row(Fires::PlayerUseStay, fields(field("ObjTrigger", &NewTrigger2::ObjTrigger)),
                                     steps(off(&NewTrigger2::ObjTrigger)));
};

// Swaps two objects: ObjTrigger goes on and ObjTrigger2 goes off. NewTriggerSoldier has the same
// two field names with the opposite effect.
class NewTrigger2a : public StoryTrigger<NewTrigger2a> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger2;
    static constexpr auto kRow =
        row(Fires::PlayerUseStay, fields(field("ObjTrigger", &NewTrigger2a::ObjTrigger), field("ObjTrigger2", &NewTrigger2a::ObjTrigger2)),
            steps(on(&NewTrigger2a::ObjTrigger), off(&NewTrigger2a::ObjTrigger2)));
};

// Switches three objects on. It fires on AnyEntry, where NewTrigger asks for PlayerEntry, and has
// no removeSelf() step.
class NewTrigger3 : public StoryTrigger<NewTrigger3> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger2;
    ObjectRef ObjTrigger3;
    static constexpr auto kRow =
        row(Fires::AnyEntry,
            fields(field("ObjTrigger", &NewTrigger3::ObjTrigger), field("ObjTrigger2", &NewTrigger3::ObjTrigger2),
                   field("ObjTrigger3", &NewTrigger3::ObjTrigger3)),
            steps(on(&NewTrigger3::ObjTrigger), on(&NewTrigger3::ObjTrigger2), on(&NewTrigger3::ObjTrigger3)));
};

// The field names give the state each object is left in: OTTrue on, OTFalse off. The trigger then
// removes itself.
class NewTriggerZel : public StoryTrigger<NewTriggerZel> {
public:
    ObjectRef OTTrue;
    ObjectRef OTFalse;
    static constexpr auto kRow =
        row(Fires::PlayerEntry, fields(field("OTTrue", &NewTriggerZel::OTTrue), field("OTFalse", &NewTriggerZel::OTFalse)),
            steps(on(&NewTriggerZel::OTTrue), off(&NewTriggerZel::OTFalse), removeSelf()));
};

// Same swap as NewTrigger2a, but the object switched off is held in ObjTrigger1 instead of
// ObjTrigger2, so the two classes do not share a field layout.
class NewTrigger2Zel : public StoryTrigger<NewTrigger2Zel> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger1;
    static constexpr auto kRow =
        row(Fires::PlayerUseStay,
            fields(field("ObjTrigger", &NewTrigger2Zel::ObjTrigger), field("ObjTrigger1", &NewTrigger2Zel::ObjTrigger1)),
            steps(on(&NewTrigger2Zel::ObjTrigger), off(&NewTrigger2Zel::ObjTrigger1)));
};

// Switches its object off as NewTrigger2 does, but on PlayerEntry, and then removes itself.
class NewTrigger3Zel : public StoryTrigger<NewTrigger3Zel> {
public:
    ObjectRef ObjTrigger;
    static constexpr auto kRow = row(Fires::PlayerEntry, fields(field("ObjTrigger", &NewTrigger3Zel::ObjTrigger)),
                                     steps(off(&NewTrigger3Zel::ObjTrigger), removeSelf()));
};

// Switches on the same pair of fields as NewTrigger, but on PlayerUseStay and without removing
// itself.
class NewTrigger4Zel : public StoryTrigger<NewTrigger4Zel> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger2;
    static constexpr auto kRow =
        row(Fires::PlayerUseStay,
            fields(field("ObjTrigger", &NewTrigger4Zel::ObjTrigger), field("ObjTrigger2", &NewTrigger4Zel::ObjTrigger2)),
            steps(on(&NewTrigger4Zel::ObjTrigger), on(&NewTrigger4Zel::ObjTrigger2)));
};

// Replaces one object with four: ObjTrigger goes off, and ObjTrigger1 to ObjTrigger4 go on.
class NewTriggerExp : public StoryTrigger<NewTriggerExp> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger1;
    ObjectRef ObjTrigger2;
    ObjectRef ObjTrigger3;
    ObjectRef ObjTrigger4;
    // The unnumbered field is the odd one out: it alone gets an off() step.
    static constexpr auto kRow =
        row(Fires::AnyUseStay,
            fields(field("ObjTrigger", &NewTriggerExp::ObjTrigger), field("ObjTrigger1", &NewTriggerExp::ObjTrigger1),
                   field("ObjTrigger2", &NewTriggerExp::ObjTrigger2), field("ObjTrigger3", &NewTriggerExp::ObjTrigger3),
                   field("ObjTrigger4", &NewTriggerExp::ObjTrigger4)),
            steps(off(&NewTriggerExp::ObjTrigger), on(&NewTriggerExp::ObjTrigger1), on(&NewTriggerExp::ObjTrigger2),
                  on(&NewTriggerExp::ObjTrigger3), on(&NewTriggerExp::ObjTrigger4)));
};

// The pattern of NewTriggerExp with two replacements in place of four: ObjTrigger off, the
// numbered fields on.
class NewTriggerFinal : public StoryTrigger<NewTriggerFinal> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger1;
    ObjectRef ObjTrigger2;
    static constexpr auto kRow =
        row(Fires::AnyUseStay,
            fields(field("ObjTrigger", &NewTriggerFinal::ObjTrigger), field("ObjTrigger1", &NewTriggerFinal::ObjTrigger1),
                   field("ObjTrigger2", &NewTriggerFinal::ObjTrigger2)),
            steps(off(&NewTriggerFinal::ObjTrigger), on(&NewTriggerFinal::ObjTrigger1), on(&NewTriggerFinal::ObjTrigger2)));
};

// Both objects go on. Unlike in NewTriggerExp and NewTriggerFinal, which fire on the same
// condition, ObjTrigger is switched on here and not off.
class NewTriggerKey1 : public StoryTrigger<NewTriggerKey1> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger1;
    static constexpr auto kRow =
        row(Fires::AnyUseStay,
            fields(field("ObjTrigger", &NewTriggerKey1::ObjTrigger), field("ObjTrigger1", &NewTriggerKey1::ObjTrigger1)),
            steps(on(&NewTriggerKey1::ObjTrigger), on(&NewTriggerKey1::ObjTrigger1)));
};

// Swaps ObjTrigger (off) for ObjTrigger2 (on), and fires on AnyUseStay where NewTrigger2a needs
// PlayerUseStay.
class NewTriggerSoldier : public StoryTrigger<NewTriggerSoldier> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger2;
    static constexpr auto kRow =
        row(Fires::AnyUseStay,
            fields(field("ObjTrigger", &NewTriggerSoldier::ObjTrigger), field("ObjTrigger2", &NewTriggerSoldier::ObjTrigger2)),
            steps(off(&NewTriggerSoldier::ObjTrigger), on(&NewTriggerSoldier::ObjTrigger2)));
};

// Swaps ObjTrigger for two other objects. It differs from NewTriggerSoldier in firing on AnyEntry
// and in removing itself afterwards.
class New2TriggerSoldier : public StoryTrigger<New2TriggerSoldier> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger2;
    ObjectRef ObjTrigger3;
    static constexpr auto kRow =
        row(Fires::AnyEntry,
            fields(field("ObjTrigger", &New2TriggerSoldier::ObjTrigger), field("ObjTrigger2", &New2TriggerSoldier::ObjTrigger2),
                   field("ObjTrigger3", &New2TriggerSoldier::ObjTrigger3)),
            steps(off(&New2TriggerSoldier::ObjTrigger), on(&New2TriggerSoldier::ObjTrigger2),
                  on(&New2TriggerSoldier::ObjTrigger3), removeSelf()));
};

/// Its object is usually the level's end trigger.
class CallToEndTrigger : public StoryTrigger<CallToEndTrigger> {
public:
    ObjectRef ObjTrigger;
    // There is no removeSelf() step, so the trigger stays in the scene after firing.
    static constexpr auto kRow = row(Fires::PlayerEntry, fields(field("ObjTrigger", &CallToEndTrigger::ObjTrigger)),
                                     steps(on(&CallToEndTrigger::ObjTrigger)));
};

/// Enables a box collider component (a climbable edge); its object stays as it is.
class EdgeClimbTriggerActivate : public StoryTrigger<EdgeClimbTriggerActivate> {
public:
    // A reference to a component, not to an object, which is why the row uses enable() where the
    // other rows use on().
    ComponentRef<BoxCollider> triggerToActivate;
    static constexpr auto kRow =
        row(Fires::AnyEntry, fields(field("triggerToActivate", &EdgeClimbTriggerActivate::triggerToActivate)),
            steps(enable(&EdgeClimbTriggerActivate::triggerToActivate)));
};

/// A message hidden from the first frame and shown for good by the player's entry.
class NoTimeTextTrigger : public StoryTrigger<NoTimeTextTrigger> {
public:
    ObjectRef textObject;
    // The nullptr and the empty steps() fill the places of the sequence's name and steps, which
    // this trigger does without, so that the options can follow. The same member appears twice:
    // hidden through the option, shown by on().
    static constexpr auto kRow = row(Fires::PlayerEntry, fields(field("textObject", &NoTimeTextTrigger::textObject)),
                                     steps(on(&NoTimeTextTrigger::textObject)), nullptr, steps(),
                                     {.hiddenBeforeFirstFrame = &NoTimeTextTrigger::textObject});
};

/// Placed by scene data but inert: no fields and no behaviour.
class NewMFTextTrigger : public ScriptComponent {
public:
    // A template, so it accepts any builder type that offers summary(). The class derives from
    // ScriptComponent directly and so has no kRow.
    template <class B>
    static void describe(B& b) {
        b.summary("Placed by scene data but inert: no fields and no behaviour.");
    }
};

}  // namespace shiver
