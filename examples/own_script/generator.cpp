#include "generator.h"

#include <fmt/format.h>

#include "platform/core/field_traits.h"
#include "platform/services/physics.h"

namespace mygame {

void Generator::onTriggerEnter(shiver::Collider& other) {
    if (!other.object().compareTag("Player") || running_ || runningRoutines("StartUp") > 0) return;
    if (fuel < fuelNeeded) {
        engine().app().logInfo(fmt::format("{}: needs {} more fuel", object().name(), fuelNeeded - fuel));
        return;
    }
    startRoutine("StartUp");
}

void Generator::AddFuel() {
    ++fuel;
    engine().app().logInfo(fmt::format("{}: fuel {} of {}", object().name(), fuel, fuelNeeded));
}

shiver::TimedRoutine Generator::StartUp() {
    engine().app().logInfo(fmt::format("{}: cranking", object().name()));
    co_await shiver::waitSeconds(crankSeconds);
    // A hum the scene left unset is warned about by field name, and the routine ends.
    shiver::AudioSource* sound = hum.use(*this);
    if (!sound) co_return;
    sound->play();
    if (!switchObject(lights, true)) co_return;
    running_ = true;
    ++generatorsRunning;
    shiver::PrefsStore& store = engine().prefs();
    store.setInt("generatorStarts", store.getInt("generatorStarts") + 1);
    if (!onRunning.fire(*this)) co_return;
    engine().app().logInfo(fmt::format("{}: running", object().name()));
}

// Registered from a static initialiser, like the classes of the library.
SHIVER_REGISTER(Generator);

}  // namespace mygame
