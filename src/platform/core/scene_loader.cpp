#include "platform/core/scene_loader.h"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {

// ---- errors -------------------------------------------------------------------

std::string SceneProblem::describe() const {
    return path.empty() ? fmt::format("{}: {}", file, message) : fmt::format("{}: {}: {}", file, path, message);
}

static std::string joinProblems(const std::vector<SceneProblem>& problems) {
    std::string text;
    for (auto& p : problems) text += (text.empty() ? "" : "\n") + p.describe();
    return text;
}

SceneLoadError::SceneLoadError(std::vector<SceneProblem> ps) : std::runtime_error(joinProblems(ps)), problems(std::move(ps)) {}

std::string jsonTypeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "a whole number";
        case Json::value_t::number_float: return "a number with a fraction";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

void wrongKind(const Json& v, std::string_view expected) {
    throw FieldError(fmt::format("expected {}, found {}", expected, jsonTypeName(v)));
}

// ---- basic field kinds -----------------------------------------------------------

void FieldTraits<Vec3>::read(Vec3& out, const Json& v, LoadContext&) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        wrongKind(v, "a list of three numbers");
    out = {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()};
}

Json FieldTraits<EventList>::schema() {
    return {{"type", "array"},
            {"items",
             {{"type", "object"},
              {"required", {"target", "operation"}},
              {"additionalProperties", false},
              {"properties",
               {{"target", {{"type", "string"}}},
                {"operation", {{"type", "string"}}},
                {"argument", {{"type", {"string", "number"}}}}}}}}};
}

void FieldTraits<EventList>::read(EventList& out, const Json& v, LoadContext& ctx) {
    if (!v.is_array()) wrongKind(v, "a list of {\"target\", \"operation\"} entries");
    out.clear();
    for (size_t i = 0; i < v.size(); ++i) {
        const Json& entry = v[i];
        if (!entry.is_object() || !entry.contains("target") || !entry.contains("operation") ||
            !entry["target"].is_string() || !entry["operation"].is_string())
            throw FieldError(fmt::format("entry {}: expected {{\"target\": object id, \"operation\": name}}", i));
        for (auto& [key, value] : entry.items())
            if (key != "target" && key != "operation" && key != "argument")
                throw FieldError(fmt::format("entry {}: unknown key \"{}\"", i, key));
        SceneObject& target = ctx.object(entry["target"].get<std::string>());
        std::string operation = entry["operation"].get<std::string>();
        OpArg argument;
        if (entry.contains("argument")) {
            const Json& a = entry["argument"];
            if (a.is_string()) argument = a.get<std::string>();
            else if (a.is_number()) argument = a.get<double>();
            else throw FieldError(fmt::format("entry {}: the argument must be a string or a number", i));
        }
        // Operations are found once every component of the scene exists.
        ctx.afterLoad([&out, &target, operation, argument, i] {
            for (auto& c : target.components()) {
                const OperationInfo* op = c->classInfo() ? c->classInfo()->operation(operation) : nullptr;
                if (!op) continue;
                bool fits = (op->arg == ArgKind::None) || (op->arg == ArgKind::String && !std::holds_alternative<double>(argument)) ||
                            (op->arg == ArgKind::Float && !std::holds_alternative<std::string>(argument));
                if (!fits)
                    throw FieldError(fmt::format("entry {}: operation \"{}\" of {} takes {}", i, operation,
                                                 c->className(), op->arg == ArgKind::String ? "a string" : "a number"));
                out.add(*c, *op, argument);
                return;
            }
            throw FieldError(fmt::format("entry {}: no component of object \"{}\" has an operation \"{}\"", i,
                                         target.name(), operation));
        });
    }
}

// ---- JSON files ------------------------------------------------------------------

Json readJsonFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SceneLoadError({{file.string(), "", "cannot open the file"}});
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        size_t line = 1, column = 1;
        for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string what = e.what();
        auto detail = what.find("syntax error");
        throw SceneLoadError({{file.string(), "",
                               fmt::format("malformed JSON at line {}, column {}: {}", line, column,
                                           detail == std::string::npos ? what : what.substr(detail))}});
    }
}

// ---- scene building -------------------------------------------------------------------

namespace {

std::string child(const std::string& path, std::string_view key) {
    std::string escaped;
    for (char c : key) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return path + "/" + escaped;
}
std::string child(const std::string& path, size_t index) { return path + "/" + std::to_string(index); }

class SceneBuilder : public LoadContext {
public:
    SceneBuilder(Engine& engine, std::string file) : engine_(engine), file_(std::move(file)) {}

    Engine& engine() override { return engine_; }
    const Json& manifest() override { return manifestAssets_; }
    SceneObject& object(std::string_view id) override {
        auto it = ids_.find(id);
        if (it == ids_.end()) throw FieldError(fmt::format("no object with id \"{}\" in this scene", id));
        return *it->second;
    }
    void afterLoad(std::function<void()> step) override { deferred_.push_back({currentPath_, std::move(step)}); }
    void warn(std::string message) override { warnings_.push_back({file_, currentPath_, std::move(message)}); }

    void build(const Json& doc) {
        manifestAssets_ = engine_.manifest().assets;
        if (!doc.is_object()) return problem("", "a scene file must be a JSON object with an \"objects\" list");
        for (auto& [key, value] : doc.items())
            if (key != "objects" && key != "name" && key != "description")
                problem(child("", key), "unknown key; a scene has \"objects\" (and optionally \"name\", \"description\")");
        if (!doc.contains("objects") || !doc["objects"].is_array())
            return problem("/objects", "missing: a scene needs an \"objects\" list");
        const Json& objects = doc["objects"];
        for (size_t i = 0; i < objects.size(); ++i) createObject(objects[i], child("/objects", i), nullptr);
        for (auto& p : pendingParents_) {
            auto it = ids_.find(p.parentId);
            if (it == ids_.end()) problem(p.path, fmt::format("no object with id \"{}\" in this scene", p.parentId));
            else if (it->second == p.object) problem(p.path, "an object cannot be its own parent");
            else p.object->setParent(it->second, false);
        }
        for (auto& c : pendingComponents_) readComponent(c);
        for (auto& d : deferred_) {
            currentPath_ = d.path;
            attempt([&] { d.step(); });
        }
    }

    std::vector<SceneProblem> problems;
    std::vector<SceneProblem> warnings_;
    std::vector<std::unique_ptr<SceneObject>> built;

private:
    struct PendingParent {
        SceneObject* object;
        std::string parentId;
        std::string path;
    };
    struct PendingComponent {
        SceneObject* object;
        const Json* data;
        std::string path;
    };
    struct Deferred {
        std::string path;
        std::function<void()> step;
    };

    void problem(std::string path, std::string message) { problems.push_back({file_, std::move(path), std::move(message)}); }

    template <class F>
    void attempt(F&& f) {
        try {
            f();
        } catch (const FieldError& e) {
            problem(currentPath_, e.what());
        } catch (const Json::exception& e) {
            problem(currentPath_, e.what());
        }
    }

    void createObject(const Json& o, const std::string& path, SceneObject* parent) {
        if (!o.is_object()) return problem(path, "an object entry must be a JSON object");
        if (!o.contains("name") || !o["name"].is_string()) return problem(child(path, "name"), "missing: every object needs a \"name\" string");
        auto object = std::make_unique<SceneObject>(engine_, o["name"].get<std::string>());
        SceneObject* obj = object.get();
        built.push_back(std::move(object));
        if (parent) obj->setParent(parent, false);

        std::string id = obj->name();
        for (auto& [key, value] : o.items()) {
            std::string at = child(path, key);
            if (key == "name" || key == "children" || key == "components") continue;
            if (key == "id") {
                if (!value.is_string()) problem(at, "expected a string");
                else id = value.get<std::string>();
            } else if (key == "tag") {
                if (!value.is_string()) problem(at, "expected a string");
                else obj->setTag(value.get<std::string>());
            } else if (key == "active") {
                if (!value.is_boolean()) problem(at, "expected true or false");
                else obj->setActive(value.get<bool>());
            } else if (key == "position" || key == "rotation" || key == "scale") {
                try {
                    Vec3 v;
                    FieldTraits<Vec3>::read(v, value, *this);
                    if (key == "position") obj->transform().setLocalPosition(v);
                    else if (key == "rotation") obj->transform().setLocalEulerAngles(v);
                    else obj->transform().setLocalScale(v);
                } catch (const FieldError& e) {
                    problem(at, e.what());
                }
            } else if (key == "parent") {
                if (!value.is_string()) problem(at, "expected the id of another object");
                else if (parent) problem(at, "a nested object already has its parent");
                else pendingParents_.push_back({obj, value.get<std::string>(), at});
            } else {
                problem(at, "unknown key; objects have name, id, tag, active, position, rotation, scale, parent, "
                            "children, components");
            }
        }
        if (!ids_.emplace(id, obj).second)
            problem(child(path, o.contains("id") ? "id" : "name"),
                    fmt::format("duplicate object id \"{}\"; give one of the objects an \"id\" of its own", id));

        if (o.contains("components")) {
            const Json& cs = o["components"];
            if (!cs.is_array()) problem(child(path, "components"), "expected a list of components");
            else
                for (size_t i = 0; i < cs.size(); ++i)
                    pendingComponents_.push_back({obj, &cs[i], child(child(path, "components"), i)});
        }
        if (o.contains("children")) {
            const Json& ch = o["children"];
            if (!ch.is_array()) problem(child(path, "children"), "expected a list of objects");
            else
                for (size_t i = 0; i < ch.size(); ++i) createObject(ch[i], child(child(path, "children"), i), obj);
        }
    }

    void readComponent(const PendingComponent& pc) {
        const Json& c = *pc.data;
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
            return problem(pc.path, "a component needs a \"type\" naming its class");
        std::string type = c["type"].get<std::string>();
        const ClassInfo* info = Registry::instance().find(type);
        if (!info) return problem(child(pc.path, "type"), fmt::format("unknown class \"{}\"", type));
        if (!info->create) return problem(child(pc.path, "type"), fmt::format("class \"{}\" cannot be placed", type));
        Component& component = pc.object->addComponent(info->create(), info);
        for (auto& [key, value] : c.items()) {
            currentPath_ = child(pc.path, key);
            if (key == "type") continue;
            if (key == "enabled") {
                if (!value.is_boolean()) problem(currentPath_, "expected true or false");
                else component.setEnabled(value.get<bool>());
                continue;
            }
            const FieldInfo* field = info->field(key);
            if (!field) {
                problem(currentPath_, fmt::format("unknown field \"{}\" of {}", key, type));
                continue;
            }
            attempt([&] { field->read(component, value, *this); });
        }
    }

    Engine& engine_;
    std::string file_;
    std::string currentPath_;
    Json manifestAssets_;
    std::map<std::string, SceneObject*, std::less<>> ids_;
    std::vector<PendingParent> pendingParents_;
    std::vector<PendingComponent> pendingComponents_;
    std::vector<Deferred> deferred_;
};

}  // namespace

void SceneLoader::load(const std::filesystem::path& file) { place(build(file)); }

BuiltScene SceneLoader::build(const std::filesystem::path& file) {
    Json document = readJsonFile(file);
    SceneBuilder builder(engine_, file.string());
    builder.build(document);
    if (!builder.problems.empty()) throw SceneLoadError(builder.problems);
    return {std::move(builder.built), std::move(builder.warnings_)};
}

void SceneLoader::load(const Json& document, const std::string& file) {
    SceneBuilder builder(engine_, file);
    builder.build(document);
    if (!builder.problems.empty()) throw SceneLoadError(builder.problems);
    place({std::move(builder.built), std::move(builder.warnings_)});
}

void SceneLoader::place(BuiltScene scene) {
    for (auto& w : scene.warnings) engine_.app().logWarning(w.describe());
    std::vector<SceneObject*> roots;
    for (auto& o : scene.objects) {
        SceneObject* raw = o.get();
        if (!raw->parent()) roots.push_back(raw);
        engine_.objects_.push_back(std::move(o));
    }
    engine_.place(roots);
}

std::vector<SceneProblem> SceneLoader::check(Engine& engine, const std::filesystem::path& file) {
    try {
        SceneBuilder builder(engine, file.string());
        builder.build(readJsonFile(file));
        auto all = builder.problems;
        for (auto& w : builder.warnings_) all.push_back({w.file, w.path, "warning: " + w.message});
        return all;
    } catch (const SceneLoadError& e) {
        return e.problems;
    }
}

// ---- manifest -------------------------------------------------------------------------

GameManifest loadManifest(const std::filesystem::path& file) {
    Json doc = readJsonFile(file);
    std::vector<SceneProblem> problems;
    auto problem = [&](std::string path, std::string message) { problems.push_back({file.string(), path, message}); };
    GameManifest m;
    m.file = file;
    if (!doc.is_object()) throw SceneLoadError({{file.string(), "", "a manifest must be a JSON object"}});
    for (auto& [key, value] : doc.items())
        if (key != "name" && key != "scenes" && key != "settings" && key != "assets")
            problem("/" + key, "unknown key; a manifest has name, scenes, settings, assets");
    if (doc.contains("name")) {
        if (doc["name"].is_string()) m.name = doc["name"];
        else problem("/name", "expected a string");
    }
    if (!doc.contains("scenes") || !doc["scenes"].is_array() || doc["scenes"].empty()) {
        problem("/scenes", "missing: a manifest lists its scenes in build order");
    } else {
        const Json& scenes = doc["scenes"];
        for (size_t i = 0; i < scenes.size(); ++i) {
            const Json& s = scenes[i];
            std::string at = "/scenes/" + std::to_string(i);
            SceneEntry entry;
            if (s.is_string()) {
                entry.file = s.get<std::string>();
            } else if (s.is_object() && s.contains("file") && s["file"].is_string()) {
                entry.file = s["file"].get<std::string>();
                if (s.contains("name")) {
                    if (s["name"].is_string()) entry.name = s["name"];
                    else problem(at + "/name", "expected a string");
                }
            } else {
                problem(at, "expected a scene file path or {\"name\", \"file\"}");
                continue;
            }
            if (entry.name.empty()) entry.name = entry.file.stem().string();
            entry.file = file.parent_path() / entry.file;
            if (!std::filesystem::exists(entry.file)) problem(at, fmt::format("scene file {} does not exist", entry.file.string()));
            for (auto& other : m.scenes)
                if (other.name == entry.name) problem(at, fmt::format("duplicate scene name \"{}\"", entry.name));
            m.scenes.push_back(std::move(entry));
        }
    }
    for (const char* key : {"settings", "assets"}) {
        if (!doc.contains(key)) continue;
        if (!doc[key].is_object()) problem(std::string("/") + key, "expected an object");
        else (std::string(key) == "settings" ? m.settings : m.assets) = doc[key];
    }
    if (!problems.empty()) throw SceneLoadError(problems);
    return m;
}

// ---- schema ---------------------------------------------------------------------------

Json sceneSchema() {
    Json components = Json::array();
    Json defs = Json::object();
    for (auto& c : Registry::instance().classes()) {
        if (!c->create) continue;
        Json props = {{"type", {{"const", c->name}}}, {"enabled", {{"type", "boolean"}}}};
        for (auto& f : c->fields) {
            Json s = f.schema;
            s["x-kind"] = f.kind;
            props[f.name] = s;
        }
        Json operations = Json::array(), routines = Json::array();
        for (auto& o : c->operations) operations.push_back(o.name);
        for (auto& r : c->routines) routines.push_back(r.name);
        defs[c->name] = {{"type", "object"},       {"required", {"type"}},       {"additionalProperties", false},
                         {"properties", props},    {"x-operations", operations}, {"x-routines", routines}};
        components.push_back({{"$ref", "#/$defs/" + c->name}});
    }
    Json vec3 = {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3}, {"maxItems", 3}};
    defs["component"] = {{"oneOf", components}};
    defs["object"] = {{"type", "object"},
                      {"required", {"name"}},
                      {"additionalProperties", false},
                      {"properties",
                       {{"name", {{"type", "string"}}},
                        {"id", {{"type", "string"}}},
                        {"tag", {{"type", "string"}}},
                        {"active", {{"type", "boolean"}}},
                        {"position", vec3},
                        {"rotation", vec3},
                        {"scale", vec3},
                        {"parent", {{"type", "string"}}},
                        {"children", {{"type", "array"}, {"items", {{"$ref", "#/$defs/object"}}}}},
                        {"components", {{"type", "array"}, {"items", {{"$ref", "#/$defs/component"}}}}}}}};
    return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
            {"title", "Shiver scene"},
            {"type", "object"},
            {"required", {"objects"}},
            {"properties",
             {{"name", {{"type", "string"}}},
              {"description", {{"type", "string"}}},
              {"objects", {{"type", "array"}, {"items", {{"$ref", "#/$defs/object"}}}}}}},
            {"$defs", defs}};
}

}  // namespace shiver
