#include "window/game_window.h"

#include <SDL.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/timeline.h"
#include "platform/services/audio.h"
#include "platform/services/camera.h"
#include "platform/services/gui.h"
#include "tools/cli.h"
#include "window/dialogs.h"
#include "window/frame_presenter.h"
#include "window/gl_drawing.h"
#include "window/input_mapping.h"
#include "window/sound_player.h"

namespace shiver::window {

namespace {

// Frames run to catch up after a stall before the clock is let go.
constexpr int kMaxCatchUp = 5;
// A slider's step for an arrow key, as a share of its range.
constexpr float kSliderKeyStep = 0.05f;
constexpr Color kFocusEdge{1, 0.8f, 0.25f, 1};

Json assetTable(const Engine& engine, const char* name) {
    const Json& assets = engine.manifest().assets;
    auto it = assets.find(name);
    return it != assets.end() ? *it : Json::object();
}

constexpr const char* kNoDisplay =
    "no display to open a window on: set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland), or play without a window "
    "with `shiver run`";

constexpr const char* kSoftwareThreadsVariable = "LP_NUM_THREADS";
constexpr const char* kSoftwareThreads = "1";

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// SDL's video for as long as it lives. SDL's drivers that show nothing
// (offscreen, dummy) only when SDL_VIDEODRIVER asks for them.
struct SdlVideo {
    SdlVideo() {
        const bool driverAsked = set("SDL_VIDEODRIVER");
        if (!driverAsked && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) throw WindowError(kNoDisplay);
        // Mesa's software renderer starts a drawing thread per core; at the
        // window's view size they spend more time handing work over than
        // drawing, and one draws a frame well within 60 a second. Only that
        // renderer reads the variable; a value the user set is kept.
        setenv(kSoftwareThreadsVariable, kSoftwareThreads, 0);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            throw WindowError(fmt::format("cannot open a window: {}", SDL_GetError()));
        const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (!driverAsked && (driver == "offscreen" || driver == "dummy")) {
            SDL_Quit();
            throw WindowError(kNoDisplay);
        }
    }
    ~SdlVideo() { SDL_Quit(); }
    SdlVideo(const SdlVideo&) = delete;
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct ContextDeleter {
    void operator()(void* c) const { SDL_GL_DeleteContext(c); }
};

class GameWindow {
public:
    explicit GameWindow(PlaySession& session)
        : session_(session), engine_(session.engine), dialogs_(session.liveInput) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        // The 3D view has a framebuffer of its own with depth; the window's needs none.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        const GuiSystem& gui = engine_.service<GuiSystem>();
        const std::string title = fmt::format("Shiver: {}", engine_.manifest().name.empty() ? "game" : engine_.manifest().name);
        window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, gui.screenWidth(),
                                       gui.screenHeight(), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE));
        if (!window_) throw WindowError(fmt::format("cannot open a window: {}", SDL_GetError()));
        context_.reset(SDL_GL_CreateContext(window_.get()));
        if (!context_)
            throw WindowError(fmt::format("cannot draw with OpenGL 3.3 core in the window: {}", SDL_GetError()));
        fast_ = !session.liveInput && !session.screenshot.empty();
        SDL_GL_SetSwapInterval(fast_ ? 0 : 1);
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        presenter_.emplace(window_.get(), renderer && softwareRenderer(renderer));
        const std::filesystem::path folder = engine_.manifest().file.parent_path();
        drawing_.emplace(folder, assetTable(engine_, "textures"), assetTable(engine_, "fonts"),
                         static_cast<float>(session.viewScale));
        sound_.emplace(folder, assetTable(engine_, "clips"));
        session.onTrace = [this](const TraceEvent& e) {
            if (e.kind == "sound") heard(e.data);
            dialogs_.noticeTrace(e);
        };
    }

    ~GameWindow() { session_.onTrace = {}; }

    int run() {
        engine_.loadSceneNow(session_.scene);
        followGame();
        const double frameSeconds = 1.0 / engine_.config().framesPerSecond;
        auto last = std::chrono::steady_clock::now();
        double behind = 0;
        bool open = true;
        // Presses, clicks and motion wait here for the next frame that runs.
        DeviceFrame device;
        device.answers = dialogs_.placementsFilled(engine_);
        while (open && !finished()) {
            open = poll(device);
            if (!open) break;
            int due = 1;
            if (!fast_) {
                auto now = std::chrono::steady_clock::now();
                behind += std::chrono::duration<double>(now - last).count();
                last = now;
                due = std::min(kMaxCatchUp, static_cast<int>(behind / frameSeconds));
                behind = due == kMaxCatchUp ? 0 : behind - due * frameSeconds;
            }
            if (due == 0) {
                // One redraw per game frame: wait for the next one (vsync may already have).
                SDL_Delay(static_cast<Uint32>(std::max(0.0, (frameSeconds - behind) * 1000)));
                continue;
            }
            const auto started = std::chrono::steady_clock::now();
            // An ad offer holds the game until it is answered.
            for (int i = 0; i < due && !finished() && !dialogs_.holdsTheGame(); ++i) {
                step(device);
                // Presses, clicks and mouse motion belong to the first frame that runs.
                device.keyPresses.clear();
                device.clicks.clear();
                device.answers.clear();
                device.mouseDx = device.mouseDy = 0;
            }
            if (!render()) continue;
            workSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            presenter_->present(drawnPixels_);
        }
        if (!session_.screenshot.empty()) saveScreenshot();
        if (!session_.record.empty()) return writeRecording();
        return 0;
    }

private:
    bool finished() const {
        return engine_.app().quitRequested() || (session_.frames && framesPlayed_ >= *session_.frames);
    }

    // Gathers the window's events; false when the window is closed.
    bool poll(DeviceFrame& device) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT: return false;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) setLooking(false);
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        shownWidth_ = 0;  // the window's pixels are gone or of another size
                    break;
                case SDL_KEYDOWN:
                    if (menuKey(device, e.key.keysym.scancode) || e.key.repeat) break;
                    if (e.key.keysym.scancode == SDL_SCANCODE_F1) showColliders_ = !showColliders_;
                    if (e.key.keysym.scancode == SDL_SCANCODE_F3) showFrameTime_ = !showFrameTime_;
                    if (auto key = gameKey(e.key.keysym.scancode)) {
                        device.keyPresses.push_back(*key);
                        if (*key != Key::P) setLooking(false);  // pausing keys free the cursor
                    }
                    break;
                case SDL_MOUSEMOTION:
                    if (playing_) {
                        device.mouseDx += static_cast<float>(e.motion.xrel);
                        device.mouseDy += static_cast<float>(e.motion.yrel);
                    } else if (!dragging_.empty()) {
                        drag(device, e.motion.x, e.motion.y);
                    }
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button != SDL_BUTTON_LEFT) break;
                    // Only a press that starts while the game has the mouse fires.
                    if (playing_) firing_ = true;
                    else click(device, e.button.x, e.button.y);
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button != SDL_BUTTON_LEFT) break;
                    firing_ = false;
                    dragging_.clear();
                    break;
                default: break;
            }
        }
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        device.forward = keys[SDL_SCANCODE_W];
        device.back = keys[SDL_SCANCODE_S];
        device.left = keys[SDL_SCANCODE_A];
        device.right = keys[SDL_SCANCODE_D];
        device.use = keys[SDL_SCANCODE_E];
        device.fire = playing_ && firing_;
        if (!session_.liveInput) device = {};
        return true;
    }

    static std::optional<Key> gameKey(SDL_Scancode code) {
        switch (code) {
            case SDL_SCANCODE_ESCAPE: return Key::Escape;
            case SDL_SCANCODE_TAB: return Key::Tab;
            case SDL_SCANCODE_P: return Key::P;
            default: return std::nullopt;
        }
    }

    std::pair<float, float> overlayPoint(int x, int y) const {
        int w = 1, h = 1;
        SDL_GetWindowSize(window_.get(), &w, &h);
        return {static_cast<float>(x) * overlay_.width / std::max(1, w), static_cast<float>(y) * overlay_.height / std::max(1, h)};
    }

    // A click with a free cursor: on a button, slider or dialog it goes to
    // them and to nothing else; on the view of a level that runs, it takes the
    // mouse for looking (and does not fire).
    void click(DeviceFrame& device, int x, int y) {
        auto [ox, oy] = overlayPoint(x, y);
        ClickTarget target = overlay_.clickAt(ox, oy);
        if (target.kind == ClickTarget::Kind::UiSlider) dragging_ = target.object;
        if (target.kind != ClickTarget::Kind::None) return act(device, std::move(target));
        if (engine_.time().timeScale > 0 && !dialogShown() && hasPlayer()) setLooking(true);
    }

    void act(DeviceFrame& device, ClickTarget target) {
        if (target.kind == ClickTarget::Kind::Answer) {
            for (Json& event : dialogs_.answer(target.object)) device.answers.push_back(std::move(event));
            return;
        }
        // A slider moved twice in a frame keeps only its last value.
        if (target.kind == ClickTarget::Kind::UiSlider && !device.clicks.empty() &&
            device.clicks.back().kind == ClickTarget::Kind::UiSlider && device.clicks.back().object == target.object)
            device.clicks.pop_back();
        device.clicks.push_back(std::move(target));
    }

    void drag(DeviceFrame& device, int x, int y) {
        auto [ox, oy] = overlayPoint(x, y);
        for (const OverlayItem& item : overlay_.items)
            if (item.kind == OverlayItem::Kind::Slider && item.uiObject == dragging_)
                return act(device, Overlay::clickOn(item, ox, item.rect.y()));
    }

    // Arrows, Enter and Escape on menus and dialogs: true when the key was theirs.
    bool menuKey(DeviceFrame& device, SDL_Scancode code) {
        if (code == SDL_SCANCODE_ESCAPE) {
            const std::string answer = dialogs_.escapeAnswer(engine_);
            if (answer.empty()) return false;
            act(device, {.kind = ClickTarget::Kind::Answer, .object = answer});
            return true;
        }
        if (playing_) return false;
        std::vector<const OverlayItem*> controls = focusable();
        if (controls.empty()) return false;
        const int count = static_cast<int>(controls.size());
        const bool arrow = code == SDL_SCANCODE_DOWN || code == SDL_SCANCODE_UP;
        if (focus_ < 0 || focus_ >= count) {
            // The first arrow shows the focus on the first control.
            focus_ = arrow ? 0 : -1;
            if (focus_ < 0) return false;
            return true;
        }
        const OverlayItem& focused = *controls[focus_];
        switch (code) {
            case SDL_SCANCODE_DOWN: focus_ = (focus_ + 1) % count; return true;
            case SDL_SCANCODE_UP: focus_ = (focus_ + count - 1) % count; return true;
            case SDL_SCANCODE_LEFT:
            case SDL_SCANCODE_RIGHT:
                if (focused.kind != OverlayItem::Kind::Slider) return false;
                act(device, {.kind = ClickTarget::Kind::UiSlider,
                             .object = focused.uiObject,
                             .value = std::clamp(focused.sliderValue + (code == SDL_SCANCODE_RIGHT ? 1 : -1) *
                                                                          kSliderKeyStep * (focused.sliderMax - focused.sliderMin),
                                                 std::min(focused.sliderMin, focused.sliderMax),
                                                 std::max(focused.sliderMin, focused.sliderMax))});
                return true;
            case SDL_SCANCODE_RETURN:
            case SDL_SCANCODE_KP_ENTER:
                if (focused.kind == OverlayItem::Kind::Slider) return true;
                act(device, Overlay::clickOn(focused, focused.rect.x() + focused.rect.width() / 2,
                                             focused.rect.y() + focused.rect.height() / 2));
                return true;
            default: return false;
        }
    }

    // What the keyboard reaches: the top dialog's buttons, else every button and slider.
    std::vector<const OverlayItem*> focusable() const {
        std::vector<const OverlayItem*> found;
        for (const OverlayItem& item : overlay_.items) {
            if (item.blocksClicks) found.clear();
            if (Overlay::clickOn(item, item.rect.x(), item.rect.y()).kind != ClickTarget::Kind::None) found.push_back(&item);
        }
        return found;
    }

    bool dialogShown() const {
        return std::any_of(overlay_.items.begin(), overlay_.items.end(), [](auto& i) { return i.blocksClicks; });
    }

    bool hasPlayer() const {
        for (auto& object : engine_.objects())
            if (object->tag() == "Player" && object->activeInTree()) return true;
        return false;
    }

    void step(const DeviceFrame& device) {
        if (session_.liveInput) {
            const double at = engine_.time().realTime + 1.0 / engine_.config().framesPerSecond;
            for (Json& event : mapper_.events(device, at)) {
                recorded_.push_back(event);
                session_.timeline.append(std::move(event));
            }
        }
        session_.timeline.step(engine_);
        ++framesPlayed_;
        Listener listener;
        if (const SceneObject* ear = mainCamera(engine_)) listener = {ear->transform().position(), ear->transform().right()};
        sound_->follow(engine_.service<AudioSystem>().masterVolume(), engine_.time().timeScale > 0, listener);
        followGame();
    }

    // A sound the game started, from its trace event.
    void heard(const Json& sound) {
        if (!sound.contains("clip") || !sound["clip"].is_string()) return;
        AudioSource* source = nullptr;
        if (sound.contains("source") && sound["source"].is_string())
            if (SceneObject* object = engine_.findAny(sound["source"].get<std::string>()))
                source = object->getComponent<AudioSource>();
        Vec3 where{0, 0, 0};
        if (const Json& p = sound.value("position", Json()); p.is_array() && p.size() == 3) where = {p[0], p[1], p[2]};
        sound_->play(sound["clip"].get<std::string>(), sound.value("volume", 1.0f), source, sound.value("mode", "") == "play",
                     where);
    }

    // The game has the mouse while a script locks the cursor, or after a
    // click on a running level's view until a pausing key, a pause, a change
    // of the scripts' cursor or a lost focus frees it.
    void followGame() {
        const Input& input = engine_.input();
        const std::pair cursor{input.cursorVisible(), input.cursorLock()};
        const bool running = engine_.time().timeScale > 0;
        if (cursor != cursor_ || running != running_) {
            cursor_ = cursor;
            running_ = running;
            looking_ = false;
        }
        setPlaying((cursor.second == CursorLock::Locked || looking_) && running && !dialogShown());
    }

    void setLooking(bool looking) {
        looking_ = looking;
        followGame();
    }

    void setPlaying(bool playing) {
        playing = playing && session_.liveInput;
        if (playing == playing_) return;
        playing_ = playing;
        firing_ = false;
        SDL_SetRelativeMouseMode(playing ? SDL_TRUE : SDL_FALSE);
    }

    // Draws the frame, unless it would look as the one on the screen does
    // (the same view, overlay and window size) and `always` is not set: a
    // level standing still, or paused under a panel, costs no drawing.
    bool render(bool always = false) {
        overlay_ = buildOverlay(engine_);
        dialogs_.addTo(overlay_, engine_);
        if (!playing_ && focus_ >= 0) {
            std::vector<const OverlayItem*> controls = focusable();
            if (focus_ < static_cast<int>(controls.size())) {
                const Rect r = controls[focus_]->rect;
                overlay_.items.insert(overlay_.items.begin() + (controls[focus_] - overlay_.items.data()),
                                      {.kind = OverlayItem::Kind::Box,
                                       .rect = Rect(r.x() - 3, r.y() - 3, r.width() + 6, r.height() + 6),
                                       .color = kFocusEdge});
            }
        }
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_.get(), &w, &h);
        buildWorldView(engine_, world_, showColliders_);
        leaveOutUnseen(world_, static_cast<float>(w) / std::max(1, h));
        corner_.clear();
        if (showFrameTime_)
            fmt::format_to(std::back_inserter(corner_), "frame {:.1f} ms of {:.1f} ms (F3)", workSeconds_ * 1000,
                           1000.0 / engine_.config().framesPerSecond);
        // A view drawn coarser while the eye moved is drawn again once it stops.
        const bool moving = !always && !world_.eyeLike(shownWorld_);
        const bool windowAsShown =
            w == shownWidth_ && h == shownHeight_ && corner_ == shownCorner_ && overlay_.looksLike(shownOverlay_);
        if (!always && !shownMoving_ && windowAsShown && world_.looksLike(shownWorld_)) return false;
        drawnPixels_ = drawing_->draw(world_, overlay_, w, h, corner_, moving, &shownWorld_,
                                      windowAsShown && presenter_->keepsFrame());
        shownMoving_ = moving;
        // What is on the screen is compared with from now on, so that slow drifts add up to a redraw.
        std::swap(world_, shownWorld_);
        shownOverlay_ = overlay_;
        shownCorner_ = corner_;
        shownWidth_ = w, shownHeight_ = h;
        return true;
    }

    void saveScreenshot() {
        render(true);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_.get(), &w, &h);
        if (!savePng(session_.screenshotFile, drawing_->readPixels(w, h)))
            throw WindowError(fmt::format("{}: cannot write the screenshot: {}", session_.screenshot, SDL_GetError()));
        fmt::print(session_.messages, "Screenshot of frame {} written to {}\n", engine_.time().frameCount, session_.screenshot);
    }

    int writeRecording() const {
        std::ofstream out(session_.recordFile, std::ios::binary | std::ios::trunc);
        out << "[\n";
        for (size_t i = 0; i < recorded_.size(); ++i) out << "  " << recorded_[i].dump() << (i + 1 < recorded_.size() ? ",\n" : "\n");
        out << "]\n";
        out.close();
        if (!out) {
            fmt::print(stderr, "{}: cannot write the recorded input\n", session_.record);
            return 1;
        }
        fmt::print(session_.messages, "Recorded {} input events in {} frames to {}; replay with `shiver run` and --inputs {} --frames {} "
                   "(the same --scene, --fps and store contents)\n",
                   recorded_.size(), framesPlayed_, session_.record, session_.record, framesPlayed_);
        return 0;
    }

    PlaySession& session_;
    Engine& engine_;
    // Declared in the order they are made, so they go in the reverse order.
    SdlVideo video_;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<void, ContextDeleter> context_;
    std::optional<GlDrawing> drawing_;
    std::optional<FramePresenter> presenter_;
    std::optional<std::array<int, 4>> drawnPixels_;  // of the window in the frame drawn last; nullopt: all
    std::optional<SoundPlayer> sound_;
    bool fast_ = false;
    WindowDialogs dialogs_;
    InputMapper mapper_;
    std::vector<Json> recorded_;
    Overlay overlay_, shownOverlay_;  // this frame's, and the one on the screen
    WorldView world_, shownWorld_;
    int shownWidth_ = 0, shownHeight_ = 0;  // of the frame on the screen; 0: none to keep
    bool shownMoving_ = false;              // whether it was drawn as the eye moved
    bool showColliders_ = false;  // F1
    bool showFrameTime_ = false;  // F3
    double workSeconds_ = 0;      // stepping and drawing the last frame shown
    std::string corner_, shownCorner_;
    int64_t framesPlayed_ = 0;
    bool playing_ = false;   // the game has the mouse: relative motion, the button fires
    bool looking_ = false;   // taken by a click on the view
    bool firing_ = false;    // the left button went down while the game had the mouse
    bool running_ = true;
    std::string dragging_;   // the slider the left button holds
    int focus_ = -1;         // the keyboard's control in focusable(), none before the first arrow
    std::pair<bool, CursorLock> cursor_{true, CursorLock::None};  // the engine's at start
};

}  // namespace

int playInWindow(PlaySession& session) {
    // A software renderer takes large buffers for a frame's vertices and gives
    // them back at its end: kept in the heap rather than handed back to the
    // system and faulted in again, they cost no page faults from frame to frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    try {
        GameWindow window(session);
        return window.run();
    } catch (const WindowError& e) {
        fmt::print(stderr, "play: {}\n", e.what());
        return 1;
    }
}

}  // namespace shiver::window
