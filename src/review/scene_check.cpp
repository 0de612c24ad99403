/*
 * Loads a game's manifest, builds its scenes in one engine and runs the registered rules over
 * each, collecting findings for the caller. The rules start only after the last scene is built,
 * because a rule may look into another scene, as the one on stopped time does. Rules see scenes
 * through CheckedScene, whose raw pointers lead into the built scenes that checkGame keeps alive.
 * A scene that fails to load adds its problems and is left out of the rules, while the others go
 * on.
 */
#include "review/scene_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/core/event_list.h"
#include "platform/core/manifest.h"
#include "platform/core/nearest_name.h"
#include "platform/core/scene_loader.h"

namespace shiver {

namespace {

// The object, component and field that a JSON pointer of a scene file lies in.
void locate(Finding& f, const Json& document) {
    // The path /objects/2/children/0/components/1/speed gives seven tokens, read in pairs of list
    // and index. The first pair sets the object, the second replaces it with the child, and the
    // third sets the component and takes "speed" as the field.
    const Json* at = &document;
    std::string rest = f.path;
    std::vector<std::string> tokens;
    for (size_t start = 1; start <= rest.size() && !rest.empty();) {
        size_t end = rest.find('/', start);
        tokens.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto index = [](const std::string& t) -> std::optional<size_t> {
        // The digit test keeps stoul from throwing on a token that is a name.
        if (t.empty() || !std::all_of(t.begin(), t.end(), ::isdigit)) return std::nullopt;
        return std::stoul(t);
    };
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const std::string& list = tokens[i];
        auto n = index(tokens[i + 1]);
        // A path that does not fit the document ends the walk and keeps what was found so far.
        // This also covers a null document, left when the file could not be read.
        if (!n || !at->is_object() || !at->contains(list) || !(*at)[list].is_array() || *n >= (*at)[list].size()) return;
        const Json& item = (*at)[list][*n];
        if (list == "objects" || list == "children") {
            f.object = item.is_object() && item.contains("name") && item["name"].is_string() ? item["name"].get<std::string>() : "";
        } else if (list == "components") {
            f.component = item.is_object() && item.contains("type") && item["type"].is_string() ? item["type"].get<std::string>() : "";
            // Only the first token after the component is taken, so a path deeper into a list
            // still names the whole field.
            if (i + 2 < tokens.size()) f.field = tokens[i + 2];
            return;
        } else {
            return;
        }
        at = &item;
    }
}

// Objects are built in file order, each before its children, so the n-th
// built object is the n-th object entry met in that walk.
void walkObjects(const Json& list, const std::string& path, std::vector<std::string>& out) {
    // With A holding the child B, followed by C, the result is /objects/0, /objects/0/children/0,
    // /objects/1. An entry that is not an object still takes its place, so the positions of later
    // ones hold.
    if (!list.is_array()) return;
    for (size_t i = 0; i < list.size(); ++i) {
        std::string at = jsonPointerChild(path, i);
        out.push_back(at);
        if (list[i].is_object() && list[i].contains("children"))
            walkObjects(list[i]["children"], jsonPointerChild(at, "children"), out);
    }
}

// ---- the generic rules -------------------------------------------------------------------

std::string hintFor(const FieldInfo& f) {
    if (f.kind == "object reference") return "give the id of the object it is meant to use";
    if (f.kind == "component reference") return "give the id of an object that carries the component it is meant to use";
    if (f.kind == "transform reference") return "give the id of the object whose transform it is meant to use";
    if (f.kind == "event list") return "add the calls, {\"target\": id, \"operation\": name}, that it is meant to make";
    if (f.kind.starts_with("list of")) return fmt::format("give a {} with at least one item and no null in it", f.kind);
    return fmt::format("give the {} it is meant to use", f.kind);
}

// A field is judged only if it is marked required and its class gives a way to tell whether it is
// set. Components without class information are passed over.
void requiredFieldsAreSet(const CheckedScene& scene, GameCheck& game) {
    scene.forEachComponent([&](SceneObject& o, Component& c) {
        if (!c.classInfo()) return;
        for (auto& f : c.classInfo()->fields)
            if (f.required && f.isSet && !f.isSet(c))
                game.report(Severity::Error, scene, c, f.name,
                            fmt::format("field \"{}\" of {} on \"{}\" is not set; the scene data must supply it", f.name,
                                        c.className(), o.name()),
                            hintFor(f));
    });
}

// Scene names held in fields, and given as arguments of event-list calls of
// operations that load the scene they are given.
void sceneNamesAreInTheManifest(const CheckedScene& scene, GameCheck& game) {
    const std::vector<std::string> names = game.sceneNames();
    std::string list;
    for (auto& n : names) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", n);
    const std::string hint = fmt::format("name one of the manifest's scenes ({}) or add the scene to its \"scenes\"", list);
    scene.forEachComponent([&](SceneObject& o, Component& c) {
        if (!c.classInfo()) return;
        for (auto& f : c.classInfo()->fields) {
            // An empty name is not reported here; whether the field may stay empty is for the
            // required-fields rule to say.
            if (f.sceneName)
                for (auto& name : f.texts(c))
                    if (!name.empty() && !game.hasScene(name))
                        game.report(Severity::Error, scene, c, f.name,
                                    fmt::format("field \"{}\" of {} on \"{}\" names the scene \"{}\", which the game does "
                                                "not have{}",
                                                f.name, c.className(), o.name(), name, didYouMean(name, names)),
                                    hint);
            if (f.kind != "event list") continue;
            // The cast rests on the kind alone: a field described as "event list" must have an
            // EventList at its address, or this reads the wrong type.
            const auto& calls = static_cast<const EventList*>(f.address(c))->calls();
            for (size_t i = 0; i < calls.size(); ++i) {
                const auto* name = std::get_if<std::string>(&calls[i].argument);
                // Here a missing argument is an error too, unlike an empty field above: the
                // pointer is null when the argument holds no string, and the message then says "no
                // scene".
                if (!calls[i].operation->argNamesScene || (name && game.hasScene(*name))) continue;
                std::string given = name ? fmt::format("the scene \"{}\", which the game does not have{}", *name,
                                                       didYouMean(*name, names))
                                         : std::string("no scene");
                game.report(Severity::Error, scene, c, fmt::format("{}[{}].argument", f.name, i),
                            fmt::format("the call of {} in field \"{}\" of {} on \"{}\" names {}",
                                        calls[i].operation->name, f.name, c.className(), o.name(), given),
                            hint);
            }
        }
    });
}

// The time scale outlives the scene: a scene loaded while time stands still
// starts frozen unless one of its scripts starts time again.
void stoppedTimeIsStartedAgain(const CheckedScene& scene, GameCheck& game) {
    // One such component anywhere in the scene is enough. The class decides, not whether the
    // object is active.
    auto startsTime = [](const CheckedScene& s) {
        bool found = false;
        s.forEachComponent([&](SceneObject&, Component& c) { found |= c.classInfo() && c.classInfo()->startsTimeRunning; });
        return found;
    };
    // Gathered from all registered classes, not from this scene, since the hint must offer scripts
    // that could be added.
    std::string starters;
    for (auto& c : Registry::instance().classes())
        if (c->startsTimeRunning) starters += fmt::format("{}{}", starters.empty() ? "" : ", ", c->name);
    scene.forEachComponent([&](SceneObject& o, Component& c) {
        const ClassInfo* info = c.classInfo();
        if (!info || !info->stopsTime) return;
        std::vector<std::string> loaded;
        for (auto& name : info->scenesLoadedWhileStopped) {
            // A class names the scenes it loads in three ways: this scene itself, "#" with a
            // position in the manifest counted from 0, or a plain name. "#2" is the third scene,
            // and a position past the end is passed over. What follows "#" must be a number, or
            // stoul throws.
            if (name == kThisScene) loaded.push_back(scene.name);
            else if (name.starts_with('#')) {
                size_t index = std::stoul(name.substr(1));
                if (index < game.manifest().scenes.size()) loaded.push_back(game.manifest().scenes[index].name);
            } else if (game.hasScene(name)) {
                loaded.push_back(name);
            } else {
                // This name comes from the class and not from a field, so the rule on scene names
                // would not see it.
                game.report(Severity::Error, scene, c, "",
                            fmt::format("{} on \"{}\" loads the scene \"{}\", which the game does not have", c.className(),
                                        o.name(), name),
                            fmt::format("add a scene named \"{}\" to the manifest's \"scenes\"", name));
            }
        }
        // These names are added unchecked; the rule on scene names reports the ones that the game
        // lacks.
        for (auto& f : info->fields)
            if (f.sceneName)
                for (auto& name : f.texts(c)) loaded.push_back(name);
        std::vector<std::string> reported;
        for (auto& name : loaded) {
            const CheckedScene* next = game.scene(name);
            // A name with no scene to inspect is skipped. The list of reported names keeps one
            // component from being reported twice when its class and one of its fields lead to the
            // same scene.
            if (!next || startsTime(*next) || std::find(reported.begin(), reported.end(), name) != reported.end()) continue;
            reported.push_back(name);
            game.report(Severity::Error, scene, c, "",
                        fmt::format("{} on \"{}\" stops time and may then load \"{}\", which holds no script that "
                                    "sets the time scale back to 1, so that scene would start frozen",
                                    c.className(), o.name(), name),
                        fmt::format("add a script that starts time when it is created ({}) to \"{}\"", starters, name));
        }
    });
}

// Nothing calls the three rules by name: these objects register them during static initialisation,
// and checkGame reaches them through checkRules(). A new rule needs its own object here.
const CheckRuleRegistration timeRule("stopped time is started again", stoppedTimeIsStartedAgain);
const CheckRuleRegistration requiredRule("required fields", requiredFieldsAreSet);
const CheckRuleRegistration sceneNameRule("scene names", sceneNamesAreInTheManifest);

}  // namespace

std::vector<Finding> checkGame(const std::filesystem::path& manifestFile) {
    // Without a document, as for problems of the manifest, the object, component and field stay
    // empty.
    auto fromProblem = [](const SceneProblem& p, Severity severity, const Json* document) {
        Finding f{severity, p.file, p.path, "", "", "", p.message, ""};
        if (document) locate(f, *document);
        return f;
    };
    GameCheck game;
    try {
        game.manifest_ = loadManifest(manifestFile);
    } catch (const SceneLoadError& e) {
        for (auto& p : e.problems) game.findings_.push_back(fromProblem(p, Severity::Error, nullptr));
        // Without a manifest there are no scenes to build, so its problems are the whole result.
        return game.findings_;
    }
    Engine engine;
    engine.setManifest(game.manifest_);
    // What the services said of the settings.
    for (const TraceEvent* e : engine.trace().ofKind("log"))
        if (e->data.value("level", "") == "warning")
            game.findings_.push_back(
                {Severity::Warning, manifestFile.string(), "/settings", "", "", "", e->data["line"], ""});
    std::vector<BuiltScene> built;  // kept until the rules have run
    built.reserve(game.manifest_.scenes.size());
    for (auto& entry : game.manifest_.scenes) {
        // Declared outside the try so that the handler can still look up where a problem of the
        // build lies.
        Json document;
        try {
            document = readJsonFile(entry.file);
            built.push_back(SceneLoader(engine).build(document, entry.file.string()));
        } catch (const SceneLoadError& e) {
            for (auto& p : e.problems) game.findings_.push_back(fromProblem(p, Severity::Error, &document));
            continue;
        }
        CheckedScene scene{entry.name, entry.file.string(), {}, {}};
        std::vector<std::string> paths;
        // If the file has no "objects", this access adds a null entry, for which walkObjects
        // returns no paths.
        walkObjects(document["objects"], "/objects", paths);
        // Objects and paths are matched by position alone, so walkObjects must visit entries in
        // exactly the order in which the loader builds them. If either order changes, findings
        // point at the wrong object.
        for (size_t i = 0; i < built.back().objects.size(); ++i) {
            SceneObject* o = built.back().objects[i].get();
            scene.objects.push_back(o);
            scene.paths[o] = paths[i];
        }
        for (auto& w : built.back().warnings) game.findings_.push_back(fromProblem(w, Severity::Warning, &document));
        game.scenes_.push_back(std::move(scene));
    }
    for (auto& scene : game.scenes_)
        for (auto& r : checkRules()) r.rule(scene, game);
    // Findings of one scene together, in the order of the manifest.
    std::stable_sort(game.findings_.begin(), game.findings_.end(), [&](const Finding& a, const Finding& b) {
        // With three scenes the ranks are 0 to 2, and a finding of any other file, such as a
        // settings warning of the manifest, gets 3 and comes last. The stable sort keeps the order
        // in which findings of one scene were added: those from loading, then those of the rules.
        auto rank = [&](const Finding& f) {
            auto& s = game.manifest_.scenes;
            return std::find_if(s.begin(), s.end(), [&](auto& e) { return e.file.string() == f.file; }) - s.begin();
        };
        return rank(a) < rank(b);
    });
    return game.findings_;
}

}  // namespace shiver
