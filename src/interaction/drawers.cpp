/*
 * Fixes the drawer's two world end positions at start, then steps it towards the one isOpen
 * selects, so a change mid-slide turns it back.
 */
#include "interaction/drawers.h"

#include "platform/core/field_traits.h"
#include "platform/core/transform_math.h"

namespace shiver {

void Drawer::onStart() {
    openDirection = transform().forward();
    Vec3 placed = transform().position();
    Vec3 travel = openDirection * static_cast<double>(openDistance);
    // With forward +z and openDistance 0.4, a drawer placed shut at z = 2 opens to 1.6; placed
    // open there, it shuts at 2.4.
    positionOpen = isOpen ? placed : placed - travel;
    positionClosed = isOpen ? placed + travel : placed;
}

void Drawer::onPhysicsStep() {
    const Vec3& target = isOpen ? positionOpen : positionClosed;
    Vec3 at = transform().position();
    if (glm::distance(at, target) <= kStopDistance) return;
    transform().setPosition(moveTowards(at, target, openSpeed * engine().time().frameTime));
}

SHIVER_REGISTER(Drawer);
SHIVER_REGISTER(DrawerScript);
SHIVER_REGISTER(SarcScript);
SHIVER_REGISTER(Radio);

}  // namespace shiver
