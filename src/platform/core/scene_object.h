#pragma once
// Scene objects and the components attached to them.
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/component_casts.h"
#include "platform/core/refs.h"
#include "platform/core/transform.h"

namespace shiver {

class Engine;
class SceneObject;
struct ClassInfo;

class Component : public Tracked {
public:
    Component() = default;
    Component(const Component& other) : Tracked(other), enabled_(other.enabled_) {}
    ~Component() override = default;

    SceneObject& object() const { return *object_; }
    Transform& transform() const;
    Engine& engine() const;
    /// The registered class of this component; every class placed by scene data has one.
    const ClassInfo* classInfo() const { return classInfo_; }
    std::string_view className() const;

    bool enabled() const { return enabled_; }
    /// Once the object is in the scene, each change is an "enable" event
    /// {"object", "component", "enabled"} in the trace.
    void setEnabled(bool enabled);
    /// Enabled, and its object active in the hierarchy.
    bool isLive() const { return live_; }

protected:
    /// Called when the component starts or stops taking part in the game:
    /// its object became active (or was created active) with the component enabled, or the reverse.
    virtual void onLive() {}
    virtual void onDead() {}
    /// Called once, when the object is first active after the component was attached.
    virtual void onAttached() {}
    /// Called once, when the component leaves the scene.
    virtual void onRemoved() {}

private:
    friend class SceneObject;
    friend class Engine;
    template <class T>
    friend T* componentAs(Component* c);
    void refreshLive();
    SceneObject* object_ = nullptr;
    const ClassInfo* classInfo_ = nullptr;
    ComponentCasts* casts_ = nullptr;  // of the class, once attached
    bool enabled_ = true;
    bool live_ = false;
    bool attached_ = false;  // onAttached has run
};

/// `dynamic_cast<T*>(c)`, answered from the class's table once the component is attached.
template <class T>
T* componentAs(Component* c) {
    if (!c) return nullptr;
    if constexpr (std::is_base_of_v<T, Component>) return c;
    else return c->casts_ ? c->casts_->cast<T>(c) : dynamic_cast<T*>(c);
}
template <class T>
const T* componentAs(const Component* c) {
    return componentAs<const T>(const_cast<Component*>(c));
}

class SceneObject : public Tracked {
public:
    SceneObject(Engine& engine, std::string name);
    ~SceneObject() override;
    SceneObject(const SceneObject&) = delete;

    Engine& engine() const { return engine_; }
    const std::string& name() const { return name_; }
    void setName(std::string name);
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag);
    bool compareTag(std::string_view tag) const { return tag_ == tag; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInTree() const { return activeInTree_; }
    /// Switching an object on or off takes effect at once, for its descendants too.
    void setActive(bool active);

    SceneObject* parent() const { return parent_; }
    const std::vector<SceneObject*>& children() const { return children_; }
    void setParent(SceneObject* parent, bool keepWorldPosition = true);
    /// Depth-first search of the descendants (not this object) by name.
    SceneObject* findChild(std::string_view name) const;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T>
    T* getComponent() const;
    /// This object and its descendants, depth first; inactive ones only if asked.
    template <class T>
    T* getComponentInChildren(bool includeSwitchedOff = false) const;
    template <class T>
    std::vector<T*> componentsInTree(bool includeSwitchedOff = false) const;
    template <class T>
    T* getComponentInParent() const;

    /// Attaches a component constructed by the caller (scene loading, tests).
    Component& addComponent(std::unique_ptr<Component> component, const ClassInfo* info);
    template <class T, class... Args>
    T& addComponent(Args&&... args);

    bool isDestroyPending() const { return destroyPending_; }

private:
    friend class Engine;
    friend class Component;
    void refreshActiveInHierarchy(bool parentActive);
    template <class T, class Visit>
    bool visit(bool includeSwitchedOff, Visit&& f) const;

    Engine& engine_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool activeSelf_ = true;
    bool activeInTree_ = false;  // becomes true when the engine places the object
    bool placed_ = false;             // part of the scene: hooks may run
    bool destroyPending_ = false;
    bool removed_ = false;  // left the scene; freed when the frame's destroys are done
    bool removalQueued_ = false;  // among the destroys being carried out
    int tagSlot_ = -1;      // index in the engine's list of objects with this tag
    /// The world pose as the trace last showed it (pose events are recorded on request).
    uint64_t tracedPoseVersion_ = UINT64_MAX;
    Vec3 tracedPosition_{NAN};
    Quat tracedRotation_{NAN, NAN, NAN, NAN};
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    Transform transform_{*this};
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* SceneObject::getComponent() const {
    for (auto& c : components_)
        if (auto* t = componentAs<T>(c.get())) return t;
    return nullptr;
}

template <class T, class Visit>
bool SceneObject::visit(bool includeSwitchedOff, Visit&& f) const {
    if (!includeSwitchedOff && !activeInTree_ && placed_) return false;
    for (auto& c : components_)
        if (auto* t = componentAs<T>(c.get()))
            if (f(t)) return true;
    for (auto* child : children_)
        if (child->visit<T>(includeSwitchedOff, f)) return true;
    return false;
}

template <class T>
T* SceneObject::getComponentInChildren(bool includeSwitchedOff) const {
    T* found = nullptr;
    visit<T>(includeSwitchedOff, [&](T* t) { found = t; return true; });
    return found;
}

template <class T>
std::vector<T*> SceneObject::componentsInTree(bool includeSwitchedOff) const {
    std::vector<T*> found;
    visit<T>(includeSwitchedOff, [&](T* t) { found.push_back(t); return false; });
    return found;
}

template <class T>
T* SceneObject::getComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (T* t = o->getComponent<T>()) return t;
    return nullptr;
}

}  // namespace shiver
