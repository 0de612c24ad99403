#pragma once
// Story triggers: scripts on a trigger volume (or on an object switched on by
// one) that, when their condition holds, run a row of steps at once and, for
// most, a timed routine of further steps. The one-shot activation triggers,
// the timed message triggers and the jumpscares are all members of this family;
// each member's table row is its whole behaviour.
#include <array>
#include <cstddef>
#include <tuple>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/services/audio.h"
#include "platform/services/physics.h"
#include "platform/services/script_helpers.h"

namespace shiver {

/// When a member fires.
enum class Fires {
    PlayerEntry,       // a collider whose object is tagged "Player" enters
    AnyEntry,          // any collider enters
    PlayerUseStay,     // each physics step a "Player" collider is inside while Use is held
    AnyUseStay,        // each physics step, per collider inside, while Use is held
    BeforeFirstFrame,  // once in the component's life
};

enum class Action { On, Off, Destroy, Enable, Play, Wait, Show, Hide, StartRoutine, RemoveSelf };

/// One step of a row. Only the member pointer its action needs is set.
template <class Self>
struct Step {
    Action action;
    ObjectRef Self::*object = nullptr;
    ComponentRef<AudioSource> Self::*sound = nullptr;
    ComponentRef<BoxCollider> Self::*collider = nullptr;
    float Self::*seconds = nullptr;
    int Self::*wholeSeconds = nullptr;
    double fixedSeconds = 0;
};

template <class Self, class M>
struct NamedField {
    const char* name;
    M Self::*member;
};

/// What a scare puts in place of the player's view (show) and takes away again
/// (hide). Members a scare does not have stay null.
template <class Self>
struct ScareView {
    ComponentRef<AudioSource> Self::*sound = nullptr;
    ObjectRef Self::*player = nullptr;  // off while the scare shows
    ObjectRef Self::*camera = nullptr;
    ObjectRef Self::*image = nullptr;
    bool soundFirst = true;  // the sound starts before the view changes, or after
};

template <class Self>
struct RowExtras {
    ObjectRef Self::*hiddenBeforeFirstFrame = nullptr;
    ScareView<Self> scare{};
    /// Entries while the routine runs start nothing, so a scare is never cut off
    /// halfway by the removal that ends an earlier one.
    bool oneSequenceAtATime = false;
};

template <class Self, class Fields, size_t kNow, size_t kLater>
struct StoryRow {
    Fires fires;
    Fields fields;                         // the member's fields, in declaration order
    std::array<Step<Self>, kNow> now;      // run within the trigger call
    const char* routineName;               // of the routine that runs `later`; null if none
    std::array<Step<Self>, kLater> later;
    RowExtras<Self> extras;
};

/// `Self` declares its fields and names them, with its steps, in
/// `static constexpr auto kRow = row(...)`, built from the helpers below.
template <class Self>
class StoryTrigger : public ScriptComponent {
public:
    void onStart() override {
        constexpr auto& row = Self::kRow;
        if constexpr (row.extras.hiddenBeforeFirstFrame != nullptr)
            if (!switchObject(self().*row.extras.hiddenBeforeFirstFrame, false)) return;
        if constexpr (row.fires == Fires::BeforeFirstFrame) fire();
    }

    static constexpr bool firesOnEntry() { return Self::kRow.fires == Fires::PlayerEntry || Self::kRow.fires == Fires::AnyEntry; }
    static constexpr bool firesOnStay() {
        return Self::kRow.fires == Fires::PlayerUseStay || Self::kRow.fires == Fires::AnyUseStay;
    }
    static constexpr unsigned triggerPhases() {
        return (firesOnEntry() ? kHookTriggerEnter : 0u) | (firesOnStay() ? kHookTriggerStay : 0u);
    }

    void onTriggerEnter(Collider& other) override {
        if constexpr (firesOnEntry())
            if (admits(other, Self::kRow.fires == Fires::PlayerEntry)) fire();
    }

    void onTriggerStay(Collider& other) override {
        if constexpr (firesOnStay())
            if (useHeld(engine()) && admits(other, Self::kRow.fires == Fires::PlayerUseStay)) fire();
    }

    /// A scare cut off while showing (its object switched off or removed)
    /// still gives the player back the view.
    /// Within the show step (the player switched off carries this object) the
    /// view comes back once the step's last switch is made.
    void onDisable() override {
        if (showing_ && !inShowStep_) restoreView();
    }

    TimedRoutine sequence() {
        for (const Step<Self>& step : Self::kRow.later) {
            if (step.action == Action::Wait) co_await waitSeconds(secondsOf(step));
            else if (!run(step)) co_return;
        }
    }

    template <class B>
    static void describe(B& b) {
        b.summary("A story trigger: when its condition holds (the player's entry, Use held in its volume, or its first frame) it runs its row of steps at once and, for most, a timed routine of further steps.");
        constexpr auto& row = Self::kRow;
        // Scene data supplies every object a trigger switches or shows.
        auto declare = [&](const auto& f) {
            b.field(f.name, f.member);
            if constexpr (kIsReference<std::remove_cvref_t<decltype(std::declval<Self&>().*f.member)>>) b.required();
        };
        std::apply([&](const auto&... f) { (declare(f), ...); }, row.fields);
        if constexpr (row.routineName != nullptr) b.routine(row.routineName, &StoryTrigger::sequence);
    }

protected:
    // ---- building a row ----
    template <class... F>
    static constexpr std::tuple<F...> fields(F... f) { return {f...}; }
    template <class M>
    static constexpr NamedField<Self, M> field(const char* name, M Self::*member) { return {name, member}; }
    template <class... S>
    static constexpr std::array<Step<Self>, sizeof...(S)> steps(S... s) { return {s...}; }

    static constexpr Step<Self> on(ObjectRef Self::*o) { return {Action::On, o}; }
    static constexpr Step<Self> off(ObjectRef Self::*o) { return {Action::Off, o}; }
    static constexpr Step<Self> destroyObject(ObjectRef Self::*o) { return {Action::Destroy, o}; }
    static constexpr Step<Self> enable(ComponentRef<BoxCollider> Self::*c) { return {.action = Action::Enable, .collider = c}; }
    /// The source's own clip, from its start.
    static constexpr Step<Self> play(ComponentRef<AudioSource> Self::*s) { return {.action = Action::Play, .sound = s}; }
    static constexpr Step<Self> wait(float Self::*s) { return {.action = Action::Wait, .seconds = s}; }
    static constexpr Step<Self> wait(int Self::*s) { return {.action = Action::Wait, .wholeSeconds = s}; }
    static constexpr Step<Self> wait(double s) { return {.action = Action::Wait, .fixedSeconds = s}; }
    static constexpr Step<Self> show() { return {Action::Show}; }
    static constexpr Step<Self> hide() { return {Action::Hide}; }
    static constexpr Step<Self> startSequence() { return {Action::StartRoutine}; }
    static constexpr Step<Self> removeSelf() { return {Action::RemoveSelf}; }

    template <class Fields, size_t kNow, size_t kLater = 0>
    static constexpr StoryRow<Self, Fields, kNow, kLater> row(Fires fires, Fields f, std::array<Step<Self>, kNow> now,
                                                               const char* routineName = nullptr,
                                                               std::array<Step<Self>, kLater> later = {},
                                                               RowExtras<Self> extras = {}) {
        return {fires, f, now, routineName, later, extras};
    }

private:
    Self& self() { return static_cast<Self&>(*this); }

    /// A member that removed itself fires no more, even for reports of the same step.
    bool admits(Collider& other, bool playerOnly) const {
        return !object().isDestroyPending() && (!playerOnly || other.object().compareTag("Player"));
    }

    void fire() {
        constexpr auto& row = Self::kRow;
        if constexpr (row.extras.oneSequenceAtATime)
            if (runningRoutines(row.routineName) > 0) return;
        for (const Step<Self>& step : row.now)
            if (!run(step)) return;
    }

    double secondsOf(const Step<Self>& step) {
        if (step.seconds) return decimalSeconds(self().*step.seconds);
        if (step.wholeSeconds) return self().*step.wholeSeconds;
        return step.fixedSeconds;
    }

    /// False when the step met a missing reference, which ends the steps after it.
    bool run(const Step<Self>& step) {
        Self& me = self();
        switch (step.action) {
            case Action::On: return switchObject(me.*step.object, true);
            case Action::Off: return switchObject(me.*step.object, false);
            case Action::Destroy: {
                SceneObject* target = (me.*step.object).use(*this);
                if (target) engine().destroy(*target);
                return target != nullptr;
            }
            case Action::Enable: {
                BoxCollider* collider = (me.*step.collider).use(*this);
                if (collider) collider->setEnabled(true);
                return collider != nullptr;
            }
            case Action::Play: return play(me.*step.sound);
            case Action::Show: return showScare();
            case Action::Hide: return hideScare();
            case Action::StartRoutine:
                if constexpr (Self::kRow.routineName != nullptr) startRoutine(Self::kRow.routineName);
                return true;
            case Action::RemoveSelf: engine().destroy(object()); return true;
            case Action::Wait: return true;  // only in a routine, which awaits it
        }
        return true;
    }

    bool play(const ComponentRef<AudioSource>& sound) {
        AudioSource* source = sound.use(*this);
        if (source) source->play({this, &sound});
        return source != nullptr;
    }

    bool showScare() {
        constexpr auto& view = Self::kRow.extras.scare;
        Self& me = self();
        showing_ = true;
        struct ShowStep {
            StoryTrigger& trigger;
            explicit ShowStep(StoryTrigger& t) : trigger(t) { trigger.inShowStep_ = true; }
            ~ShowStep() {
                trigger.inShowStep_ = false;
                if (trigger.showing_ && !trigger.isLive()) trigger.restoreView();
            }
        } step(*this);
        if constexpr (view.sound != nullptr && view.soundFirst)
            if (!play(me.*view.sound)) return false;
        if (!switchView(true)) return false;
        if constexpr (view.sound != nullptr && !view.soundFirst) return play(me.*view.sound);
        return true;
    }

    /// The scare's camera and image on and the player off, or the other way round.
    bool switchView(bool scare) {
        constexpr auto& view = Self::kRow.extras.scare;
        Self& me = self();
        if constexpr (view.camera != nullptr)
            if (!switchObject(me.*view.camera, scare)) return false;
        if constexpr (view.player != nullptr)
            if (!switchObject(me.*view.player, !scare)) return false;
        if constexpr (view.image != nullptr)
            if (!switchObject(me.*view.image, scare)) return false;
        return true;
    }

    bool hideScare() {
        if (!switchView(false)) return false;
        showing_ = false;
        return true;
    }

    /// The hide step without its missing-reference rule: it runs while this
    /// object leaves, and objects leaving with it (a scene unload) stay as they are.
    void restoreView() {
        constexpr auto& view = Self::kRow.extras.scare;
        showing_ = false;
        auto set = [&](ObjectRef Self::*field, bool active) {
            if (!field) return;
            SceneObject* target = (self().*field).get();
            if (target && !target->isDestroyPending()) target->setActive(active);
        };
        set(view.camera, false);
        set(view.player, true);
        set(view.image, false);
    }

    bool showing_ = false;     // between a show step and its hide step
    bool inShowStep_ = false;  // while the show step makes its switches
};

}  // namespace shiver
