#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace shiver {

class Engine;
class InputTimeline;
struct TraceEvent;

/// What `shiver play` hands to a window: the engine with its store and trace set
/// up. Once open, the window loads `scene` and steps the engine at its fixed
/// frame rate, applying `timeline` before each frame (with live input it appends
/// the player's events to it first), until `frames` have run, the window is
/// closed or the game quits.
struct PlaySession {
    Engine& engine;
    std::string scene;
    InputTimeline& timeline;
    bool liveInput;                 // no --inputs: keyboard and mouse play
    std::optional<int64_t> frames;  // else until closed or quit
    std::string screenshot;         // a PNG of the last frame, if set
    std::string record;             // the live input as a timeline file, if set
    /// Where the window writes them: beside each, renamed into place once the run ends well.
    std::string screenshotFile, recordFile;
    /// Every trace event, as it is recorded (the window hears sounds here).
    std::function<void(const TraceEvent&)> onTrace;
    /// Where the window's own messages go: standard error when a file goes to standard output.
    std::FILE* messages = stdout;
    /// The 3D view's size as a share of the window's (the panels and text are
    /// drawn at full size); 0: the window chooses by the renderer.
    double viewScale = 0;
};
/// Plays a session in a window; returns the exit code.
using WindowPlayer = int (*)(PlaySession&);

/// The `shiver` command line: `run`, `play`, `check`, `report`, `explore`, `test` and `schema`.
/// Returns the exit code: 0 done, 1 bad data (manifest, scene, timeline or store; one
/// "file: /json/path: message" line each), 2 usage (and `play` in a build without a window:
/// `player` null), 3 a timeline's goal not met, 4 an expectation that did not hold (for
/// `test`: a playtest that did not pass).
int runCli(int argc, char** argv, WindowPlayer player = nullptr);
}
