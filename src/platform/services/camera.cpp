/*
 * Picks the object the player sees through: a live camera tagged MainCamera ends the walk at once,
 * any other is only remembered as fallback.
 */
#include "platform/services/camera.h"

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {
SHIVER_REGISTER(Camera);

SceneObject* mainCamera(const Engine& engine) {
    SceneObject* any = nullptr;
    for (auto& o : engine.objects()) {
        Camera* cam = o->getComponent<Camera>();
        if (!cam || !cam->isLive()) continue;
        if (o->tag() == "MainCamera") return o.get();
        if (!any) any = o.get();
    }
    return any;
}

}  // namespace shiver
