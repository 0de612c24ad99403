/*
 * Keeps class descriptions and finds them by name or C++ type, filling each one in at its first
 * lookup. Registration stores only a stub with a pending describe function, which find and classes
 * run through one shared helper. The rest turns addresses and read steps into the field names and
 * JSON paths that messages show.
 */
#include "platform/core/registry.h"

#include <cassert>
#include <utility>

namespace shiver {

const FieldInfo* ClassInfo::field(std::string_view n) const { return fieldsByName.find(fields, n); }

const OperationInfo* ClassInfo::operation(std::string_view n) const {
    for (auto& o : operations)
        if (o.name == n) return &o;
    return nullptr;
}

const RoutineInfo* ClassInfo::routine(std::string_view n) const {
    for (auto& r : routines)
        if (r.name == n) return &r;
    return nullptr;
}

bool ClassInfo::hasSettingDefaults() const {
    for (auto& f : fields)
        if (!f.setting.empty()) return true;
    return false;
}

std::string ClassInfo::fieldAt(const Component& c, const void* address) const {
    for (auto& f : fields) {
        // Tried before the whole-field test, because a record can share its address with its first
        // member and the inner name is more exact.
        if (f.locate)
            if (auto inside = f.locate(c, address)) return f.name + *inside;
        if (f.address(c) == address) return f.name;
    }
    return {};
}

// Base "/a" with steps "b" and 2 gives "/a/b/2". The reference is to a shared buffer that the next
// call may rewrite.
const std::string& LoadContext::path() const {
    if (steps_.empty()) return basePath_;
    path_ = basePath_;
    for (const Step& step : steps_)
        if (step.index == Step::kMember) appendJsonPointer(path_, step.key);
        else appendJsonPointer(path_, step.index);
    return path_;
}

std::string Requester::prefix() const {
    if (!script) return {};
    const std::string name = field && script->classInfo() ? script->classInfo()->fieldAt(*script, field) : "";
    if (name.empty()) return fmt::format("{} on \"{}\": ", script->className(), script->object().name());
    return fmt::format("{} on \"{}\", field \"{}\": ", script->className(), script->object().name(), name);
}

Registry& Registry::instance() {
    static Registry registry;
    return registry;
}

void Registry::add(std::unique_ptr<ClassInfo> info) {
    assert(!byName_.contains(info->name) && "class registered twice");
    if (info->describe) allDescribed_ = false;
    // The key views the name inside the heap-allocated info, so it stays valid when the owning
    // pointer moves below.
    byName_.emplace(info->name, info.get());
    byType_.emplace(info->type, info.get());
    classes_.push_back(std::move(info));
}

namespace {

// A describe that looks up another class describes that one in turn.
const ClassInfo* described(ClassInfo* info) {
    // The pointer is cleared before the call, so classes that look each other up while being
    // described don't recurse forever.
    if (info)
        if (auto describe = std::exchange(info->describe, nullptr)) {
            describe(*info);
            info->fieldsByName.index(info->fields);
        }
    return info;
}

}  // namespace

const ClassInfo* Registry::find(std::string_view name) const {
    auto it = byName_.find(name);
    return described(it == byName_.end() ? nullptr : it->second);
}

const ClassInfo* Registry::find(std::type_index type) const {
    auto it = byType_.find(type);
    return described(it == byType_.end() ? nullptr : it->second);
}

const std::vector<std::unique_ptr<ClassInfo>>& Registry::classes() const {
    // Set before the loop, so a nested call returns at once, with some classes perhaps not yet
    // described.
    if (!std::exchange(allDescribed_, true))
        for (size_t i = 0; i < classes_.size(); ++i) described(classes_[i].get());
    return classes_;
}

void Registry::addRecordSchema(const std::string& name, Json schema) {
    [[maybe_unused]] auto [it, added] = recordSchemas_.try_emplace(name, std::move(schema));
    // try_emplace leaves the schema unmoved when the name exists, so it can still be compared.
    assert((added || it->second == schema) && "two record kinds of one name");
}

void Registry::restoreStatics() const {
    for (auto& c : classes_)
        for (auto& s : c->statics) s.restore();
}

}  // namespace shiver
