#include "platform/core/scene_object.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace shiver {

TransformRef::TransformRef(Transform* target) : object_(target ? &target->object() : nullptr) {}
Transform* TransformRef::get() const {
    SceneObject* o = object_.get();
    return o ? &o->transform() : nullptr;
}
Transform* TransformRef::use(const Component& holder) const {
    Transform* target = get();
    if (!target) reportMissingReference(holder, this, isSet());
    return target;
}

// Warnings already built name the object by its old name.
void SceneObject::setName(std::string name) {
    name_ = std::move(name);
    ++engine_.objectChanges_;
    engine_.missingReferences_.forgetHits();
}

Transform& Component::transform() const { return object_->transform(); }
Engine& Component::engine() const { return object_->engine(); }
std::string_view Component::className() const { return classInfo_ ? std::string_view(classInfo_->name) : "Component"; }

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!object_) return;
    if (object_->placed_)
        engine().trace().recordFields("enable", "component", className(), "enabled", enabled, "object", object_->name_);
    refreshLive();
}

void Component::refreshLive() {
    const SceneObject& o = *object_;
    bool active = o.placed_ && o.activeInTree_ && !o.destroyPending_;
    if (active && !attached_) {
        attached_ = true;
        engine().guarded(*this, [&] { onAttached(); });
        active = o.placed_ && o.activeInTree_ && !o.destroyPending_;  // creation may switch it off
    }
    bool live = active && enabled_;
    if (live == live_) return;
    live_ = live;
    ++engine().objectChanges_;
    if (live) onLive();
    else onDead();
}

SceneObject::SceneObject(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
SceneObject::~SceneObject() = default;

void SceneObject::setTag(std::string tag) {
    if (tag == tag_) return;
    if (placed_) engine_.tagRemoved(*this);
    tag_ = std::move(tag);
    ++engine_.objectChanges_;
    if (placed_) engine_.tagAdded(*this);
}

void SceneObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    if (!placed_) return;
    engine_.trace().recordFields(active ? "activate" : "deactivate", "object", name_);
    refreshActiveInHierarchy(parent_ ? parent_->activeInTree_ : true);
}

void SceneObject::refreshActiveInHierarchy(bool parentActive) {
    // As at load: the whole subtree is switched and counted by tag before any of
    // its components hears of it; then they do, in file order.
    // The engine's buffer, shared with switches made by these components: theirs
    // go after ours and are gone again when they return.
    std::vector<SceneObject*>& switched = engine_.switchedObjects_;
    const size_t first = switched.size();
    auto flip = [&](auto&& self, SceneObject& o, bool above) -> void {
        bool now = above && o.activeSelf_;
        if (now == o.activeInTree_) return;  // its descendants keep their state too
        o.activeInTree_ = now;
        ++engine_.objectChanges_;
        engine_.activeCountChanged(o, now ? 1 : -1);
        switched.push_back(&o);
        for (auto* c : o.children_) self(self, *c, now);
    };
    flip(flip, *this, parentActive);
    const size_t last = switched.size();
    // Components may switch objects (of this subtree too) while they go live or
    // dead; each reads the state its object has when its turn comes.
    for (size_t k = first; k < last; ++k) {
        SceneObject& o = *switched[k];
        for (size_t i = 0; i < o.components_.size(); ++i) o.components_[i]->refreshLive();
    }
    switched.resize(first);
}

void SceneObject::setParent(SceneObject* parent, bool keepWorldPosition) {
    if (parent == parent_) return;
    for (SceneObject* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    Vec3 position = transform_.position();
    Quat rotation = transform_.rotation();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (keepWorldPosition) {
        transform_.setPosition(position);
        transform_.setRotation(rotation);
    }
    transform_.touch();
    if (placed_) refreshActiveInHierarchy(parent_ ? parent_->activeInTree_ : true);
}

SceneObject* SceneObject::findChild(std::string_view name) const {
    for (auto* c : children_) {
        if (c->name_ == name) return c;
        if (auto* found = c->findChild(name)) return found;
    }
    return nullptr;
}

Component& SceneObject::addComponent(std::unique_ptr<Component> component, const ClassInfo* info) {
    Component& c = *component;
    c.object_ = this;
    c.classInfo_ = info;
    c.casts_ = info ? &info->casts : nullptr;
    components_.push_back(std::move(component));
    ++engine_.objectChanges_;
    if (placed_) c.refreshLive();
    return c;
}

}  // namespace shiver
