#pragma once
// What the ambient tests share: a one-object scene around a script, and how
// far apart two rotations are.
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_loader.h"

namespace shiver::testing {

// A scene with one object `name` carrying the component `script` (with its
// "type"), plus any further objects; `object` adds keys to that object.
inline Json oneScriptScene(const std::string& name, const Json& script, const Json& object = Json::object(),
                           const Json& others = Json::array()) {
    Json o = {{"name", name}, {"components", Json::array({script})}};
    for (auto& [key, value] : object.items()) {
        if (key == "components") {
            for (auto& c : value) o["components"].push_back(c);
        } else {
            o[key] = value;
        }
    }
    Json objects = Json::array({o});
    for (auto& other : others) objects.push_back(other);
    return {{"objects", objects}};
}

// The angle in degrees of the turn from `a` to `b`.
inline double degreesBetween(const Quat& a, const Quat& b) {
    double d = std::min(1.0, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
    return glm::degrees(2 * std::acos(d));
}

}  // namespace shiver::testing
