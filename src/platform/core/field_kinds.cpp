// The field kinds of field_traits.h that are not written in the header.
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/core/nearest_name.h"

namespace shiver {

// Must throw on every path: callers go on to read the value straight after this call, with no
// return of their own.
void wrongKind(const Json& v, std::string_view expected) {
    throw FieldError(fmt::format("expected {}, found {}", expected, jsonTypeName(v)));
}

std::string joinNames(std::span<const std::string_view> names) {
    std::string list;
    for (auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
    return list;
}

double readFiniteNumber(const Json& v, double largest) {
    if (!v.is_number()) wrongKind(v, "a number");
    double value = v.get<double>();
    // Compared as a double, before any narrowing: with float's maximum as `largest`, 1e39 is
    // refused here instead of overflowing in a later cast.
    if (!std::isfinite(value) || std::abs(value) > largest)
        throw FieldError(fmt::format("{} is out of range (-{:g} to {:g})", v.dump(), largest, largest));
    return value;
}

// Picks one of three messages: the owner has no fields, a similar name exists, or else the full
// list of names. The hint follows the owner's name directly, so it brings its own punctuation.
std::string unknownFieldMessage(std::string_view key, std::string_view ownerName, const std::vector<std::string>& fields) {
    if (fields.empty()) return fmt::format("unknown field \"{}\"; {} has no fields", key, ownerName);
    if (std::string hint = didYouMean(key, fields); !hint.empty())
        return fmt::format("unknown field \"{}\" of {}{}", key, ownerName, hint);
    std::string known;
    for (auto& f : fields) known += fmt::format("{}\"{}\"", known.empty() ? "" : ", ", f);
    return fmt::format("unknown field \"{}\" of {}; it has {}", key, ownerName, known);
}

void FieldTraits<Vec3>::read(Vec3& out, const Json& v, LoadContext&) {
    // The size is tested before the elements are indexed. A wrong shape is reported for the whole
    // list, an oversized number by itself, and `out` changes only once all three numbers pass.
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        wrongKind(v, "a list of three numbers");
    constexpr double kLargest = std::numeric_limits<float>::max();
    out = {readFiniteNumber(v[0], kLargest), readFiniteNumber(v[1], kLargest), readFiniteNumber(v[2], kLargest)};
}

// ---- event lists --------------------------------------------------------------------

namespace {

// Refuses only the opposite kind: a number for a String operation, text for a Float one. An
// operation without an argument accepts whatever the entry holds.
bool argumentFits(ArgKind kind, const OpArg& argument) {
    switch (kind) {
        case ArgKind::None: return true;
        case ArgKind::String: return !std::holds_alternative<double>(argument);
        case ArgKind::Float: return !std::holds_alternative<std::string>(argument);
    }
    return false;
}

// Binds one entry to the first component of its target that has the operation.
void bind(EventList& out, const EventListEntry& entry, size_t index) {
    // Not checked for null: read below queues only entries whose target is set.
    SceneObject& target = *entry.target.get();
    // The entry's position in the JSON list places the error: index 2 gives "/2/operation".
    const std::string at = fmt::format("/{}/operation", index);
    for (auto& c : target.components()) {
        const OperationInfo* op = c->classInfo() ? c->classInfo()->operation(entry.operation) : nullptr;
        if (!op) continue;
        // The first component that has the operation decides. A misfit argument is an error even
        // if a later component has an operation of the same name that would take it.
        if (!argumentFits(op->arg, entry.argument))
            throw FieldError(fmt::format("operation \"{}\" of {} takes {}", entry.operation, c->className(),
                                         op->arg == ArgKind::String ? "a string" : "a number"),
                             at);
        out.add(*c, *op, entry.argument);
        return;
    }
    // Reached when no component matched; gathers the operation names of all the object's
    // components so that the message can suggest a close one.
    std::vector<std::string> known;
    for (auto& c : target.components())
        if (c->classInfo())
            for (auto& op : c->classInfo()->operations) known.push_back(op.name);
    throw FieldError(fmt::format("no component of object \"{}\" has an operation \"{}\"{}", target.name(),
                                 entry.operation, didYouMean(entry.operation, known)),
                     at);
}

}  // namespace

void FieldTraits<EventList>::read(EventList& out, const Json& v, LoadContext& ctx) {
    // Tested here as well as in the vector's read, to name the shape of an entry in the message.
    if (!v.is_array()) wrongKind(v, "a list of {\"target\", \"operation\"} entries");
    std::vector<EventListEntry> entries;
    FieldTraits<std::vector<EventListEntry>>::read(entries, v, ctx);
    // Cleared only after the entries are read, so an exception from that read leaves the old calls
    // in place.
    out.clear();
    // Entries lacking a target or operation are skipped, as bind needs both. Each step owns its
    // entry because `entries` ends with this function, but `out` is captured by reference and must
    // stay at its address until the steps run. `i` still counts skipped entries, so paths match
    // the JSON.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].target.get() && !entries[i].operation.empty())
            ctx.afterLoad([&out, entry = std::move(entries[i]), i] { bind(out, entry, i); });
}

// ---- defaults from settings ------------------------------------------------------------

namespace {

// Reads manifest settings into a component made outside any scene file.
class SettingsContext : public LoadContext {
public:
    SettingsContext(Engine& engine, const ClassInfo& info) : engine_(engine), info_(info) {}
    Engine& engine() override { return engine_; }
    // References cannot come from settings, as there is no scene to look in. readSettingDefaults
    // catches the error and reports it through problem.
    SceneObject& object(std::string_view id) override {
        throw FieldError(fmt::format("a setting cannot name the object \"{}\"", id));
    }
    const Json& manifest() override { return engine_.manifest().assets; }
    const Json& settings() override { return engine_.manifest().settings; }
    // Not queued: no scene load follows that would run the step later.
    void afterLoad(std::function<void()> step) override { attempt(step); }
    void warn(std::string message) override { problem(path(), std::move(message)); }
    // The path is dropped, since a component made outside a scene file has no place in one; the
    // class name identifies it instead.
    void problem(std::string, std::string message) override {
        engine_.app().logWarning(fmt::format("{}: {}; the field keeps its own default.", info_.name, message));
    }

private:
    Engine& engine_;
    const ClassInfo& info_;
};

}  // namespace

void applySettingDefaults(Component& c, const ClassInfo& info, Engine& engine) {
    SettingsContext ctx(engine, info);
    // The empty object stands for the given data, so no field counts as given and each one whose
    // setting is in the manifest is read from it.
    readSettingDefaults<Component>(c, info.fields, Json::object(), ctx);
}

}  // namespace shiver
