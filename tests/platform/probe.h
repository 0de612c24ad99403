/*
 * Provides scripts that engine tests attach through scene data and then read back. Events,
 * routines and tests call the probe's operations by their registered names or directly, and the
 * effects land in plain public fields, in the class-level counter or in the journal. References to
 * other objects are resolved at the moment of use, and a null result makes the operation do
 * nothing.
 */
#pragma once
// A registered script for engine tests: it logs its hooks and exposes one
// field of each basic kind, so scene data can exercise the loader.
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/event_list.h"

namespace shiver::testing {

class TestProbe : public ScriptComponent {
public:
    int count = 0;
    float speed = 0;
    bool flag = false;
    std::string label;
    Vec3 offset{0};
    ObjectRef target;
    ComponentRef<TestProbe> peer;
    TransformRef body;
    EventList onFire;
    std::vector<std::string> words;
    enum class Mode { Still, Spin } mode = Mode::Still;
    static int fired;       // class-level: survives scene loads
    static std::vector<std::string> journal;  // "<object>.<hook>" lines of every probe

    void onCreate() override { note("create"); }
    void onStart() override { note("start"); }
    void onPhysicsStep() override { note("physics"); }
    void onUpdate() override { note("update"); }
    void onAfterUpdate() override { note("late"); }
    void onDestroy() override { note("destroy"); }

    // The counter goes up before the listeners run, so a listener already sees the new count.
    void Fire() {
        ++fired;
        onFire.fire(*this);
    }
    void Say(std::string word) { words.push_back(std::move(word)); }
    void SetSpeed(float s) { speed = s; }
    void SwitchTargetOff() { switchObject(target, false); }
    void AskPeerToSwitchTargetOff() {
        if (TestProbe* other = peer.use(*this)) other->SwitchTargetOff();
    }
    void RaiseBody() {
        if (Transform* raised = body.use(*this)) raised->translate({0, 1, 0});
    }
    // The target is looked up after the wait, not before, because it may have gone during the half
    // second. One call toggles it once.
    TimedRoutine Blink() {
        co_await waitSeconds(0.5);
        SceneObject* blinking = target.use(*this);
        if (!blinking) co_return;
        blinking->setActive(!blinking->activeSelf());
    }

    // The strings are the names scene data and events use, so renaming one breaks the scenes that
    // mention it. The words list is left out and can only be filled through Say.
    template <class B>
    static void describe(B& b) {
        b.field("count", &TestProbe::count)
            .field("speed", &TestProbe::speed)
            .field("flag", &TestProbe::flag)
            .field("label", &TestProbe::label)
            .field("offset", &TestProbe::offset)
            .field("target", &TestProbe::target)
            .field("peer", &TestProbe::peer)
            .field("body", &TestProbe::body)
            .field("onFire", &TestProbe::onFire)
            .field("mode", &TestProbe::mode)
            .operation("Fire", &TestProbe::Fire)
            .operation("Say", &TestProbe::Say)
            .operation("SetSpeed", &TestProbe::SetSpeed)
            .operation("SwitchTargetOff", &TestProbe::SwitchTargetOff)
            .operation("AskPeerToSwitchTargetOff", &TestProbe::AskPeerToSwitchTargetOff)
            .operation("RaiseBody", &TestProbe::RaiseBody)
            .routine("Blink", &TestProbe::Blink);
    }
    // Only the counter is described here; journal and logHooks are not.
    static void describeStatics(StaticFieldBuilder& b) { b.staticField("fired", &TestProbe::fired); }

private:
    void note(const char* hook) {
        if (logHooks) journal.push_back(object().name() + "." + hook);
    }

public:
    static bool logHooks;
};

// Counts the active "Key" objects when it is created.
class TestKeyCounter : public ScriptComponent {
public:
    // Starts at -1 so that a hook that has not run differs from one that counted zero keys.
    int count = -1;
    void onCreate() override { count = engine().countActiveWithTag("Key"); }
    template <class B>
    static void describe(B&) {}
};

}  // namespace shiver::testing
