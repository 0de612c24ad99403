/*
 * Registers the visual components, looks up the lighting in force and checks that picture and
 * model files exist. The lookup walks the engine's live objects, while the check works on a scene
 * and the manifest and reports what is missing as errors. The check hooks itself in through a
 * static registration object.
 */
#include "platform/services/visuals.h"

#include <fmt/format.h>

#include "platform/core/check_rules.h"
#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(Shape);
SHIVER_REGISTER(Model);
SHIVER_REGISTER(SceneLighting);

const SceneLighting* sceneLighting(const Engine& engine) {
    // Object order decides between several lightings; one that is not live is passed over and the
    // search goes on.
    for (auto& o : engine.objects())
        if (auto* lighting = o->getComponent<SceneLighting>(); lighting && lighting->isLive()) return lighting;
    return nullptr;
}

namespace {

// The files that shapes and models draw from: models name theirs, textures
// theirs in the manifest's assets "textures" {"file"}. Headless runs never
// open them, so only the checker notices one that is missing.
void drawnFilesExist(const CheckedScene& scene, GameCheck& game) {
    // Paths resolve against the manifest's folder, not the working directory.
    const std::filesystem::path folder = game.manifest().file.parent_path();
    const Json& assets = game.manifest().assets;
    auto missing = [&](const std::string& file) { return !std::filesystem::exists(folder / file); };
    for (Model* model : scene.all<Model>())
        if (!model->file.empty() && missing(model->file))
            game.report(Severity::Error, scene, *model, "file",
                        fmt::format("the model file \"{}\" does not exist", (folder / model->file).string()),
                        "give the path of a .gltf or .glb file relative to the game manifest");
    for (Shape* shape : scene.all<Shape>()) {
        // The `contains` test must precede the lookup below: a const `[]` needs a key that exists.
        if (!shape->texture.isSet() || !assets.contains("textures")) continue;
        // An unlisted texture name yields an empty object, which the next line skips without a
        // report.
        const Json& entry = assets["textures"].value(shape->texture.name, Json::object());
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) continue;
        const std::string file = entry["file"].get<std::string>();
        if (missing(file))
            game.report(Severity::Error, scene, *shape, "texture",
                        fmt::format("the picture of texture \"{}\" does not exist: {}", shape->texture.name,
                                    (folder / file).string()),
                        "make the PNG file, or correct the texture's \"file\" in the manifest's assets");
    }
}

const CheckRuleRegistration drawnFilesRule("drawn files exist", drawnFilesExist);

}  // namespace

}  // namespace shiver
