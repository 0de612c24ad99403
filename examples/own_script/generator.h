#pragma once
// A generator the player fuels with the cans found around the level. Walking
// into its trigger volume with enough fuel cranks it; after `crankSeconds` it
// hums and switches the lights on.
#include "platform/core/engine.h"
#include "platform/services/audio.h"

namespace mygame {

class Generator : public shiver::ScriptComponent {
public:
    int fuel = 0;
    int fuelNeeded = 2;
    float crankSeconds = 1.5f;
    shiver::ObjectRef lights;
    shiver::ComponentRef<shiver::AudioSource> hum;
    // Generators started since the program began; survives scene loads.
    static inline int generatorsRunning = 0;

    void onTriggerEnter(shiver::Collider& other) override;
    void AddFuel();
    shiver::TimedRoutine StartUp();

    template <class B>
    static void describe(B& b) {
        b.field("fuel", &Generator::fuel)
            .field("fuelNeeded", &Generator::fuelNeeded)
            .field("crankSeconds", &Generator::crankSeconds)
            .field("lights", &Generator::lights)
            .field("hum", &Generator::hum)
            .staticField("generatorsRunning", &generatorsRunning)
            .operation("AddFuel", &Generator::AddFuel)
            .routine("StartUp", &Generator::StartUp);
    }

private:
    bool running_ = false;
};

}  // namespace mygame
