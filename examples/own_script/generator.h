#pragma once
// A generator the player fuels with the cans found around the level. Walking
// into its trigger volume with enough fuel cranks it; after `crankSeconds` it
// hums, switches the lights on, fires `onRunning` and counts the start in the
// store, which keeps it between runs.
#include "platform/core/engine.h"
#include "platform/core/event_list.h"
#include "platform/services/audio.h"

namespace mygame {

class Generator : public shiver::ScriptComponent {
public:
    int fuel = 0;
    int fuelNeeded = 2;
    float crankSeconds = 1.5f;
    shiver::ObjectRef lights;
    shiver::ComponentRef<shiver::AudioSource> hum;
    shiver::EventList onRunning;
    // Generators started since the program began; survives scene loads.
    static inline int generatorsRunning = 0;

    void onTriggerEnter(shiver::Collider& other) override;
    void AddFuel();
    shiver::TimedRoutine StartUp();

    template <class B>
    static void describe(B& b) {
        b.summary("A generator that the cans fuel; fuelled, it starts when the player walks in")
            .field("fuel", &Generator::fuel).minimum(0).help("fuel in the tank at the start")
            .field("fuelNeeded", &Generator::fuelNeeded).minimum(1).maximum(10).help("cans it takes to start")
            .field("crankSeconds", &Generator::crankSeconds).minimum(0).help("seconds from the crank to the hum")
            .field("lights", &Generator::lights).help("switched on once it runs")
            .field("hum", &Generator::hum).help("played once it runs")
            .field("onRunning", &Generator::onRunning).help("called once it runs")
            .operation("AddFuel", &Generator::AddFuel)
            .routine("StartUp", &Generator::StartUp);
    }
    static void describeStatics(shiver::StaticFieldBuilder& b) { b.staticField("generatorsRunning", &generatorsRunning); }

private:
    bool running_ = false;
};

}  // namespace mygame
