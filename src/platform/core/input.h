#pragma once
// The touch-controls layer: virtual buttons and axes, a few keyboard keys, the cursor.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shiver {

class Trace;

enum class Key { Escape, Tab, P, Space, Return };
enum class CursorLock { None, Locked, Confined };

/// Parses "Escape", "Tab", "P", "Space", "Return"; false if unknown.
bool parseKey(std::string_view name, Key& out);
std::string_view keyName(Key key);

class Input {
public:
    /// Button names are free-form; the game uses "Use" and "Fire".
    bool buttonHeld(std::string_view button) const;
    bool buttonWentDown(std::string_view button) const;  // in this frame
    float axis(std::string_view name) const;               // "Mouse X", "Mouse Y"
    /// An axis's place, found once by a script that reads the axis every frame
    /// (an axis not set yet is added at 0): axes are never removed, so the place
    /// stays the axis's for the input's life.
    size_t axisSlot(std::string_view name) { return axes_.slotOf(name); }
    float axisAt(size_t slot) const { return axes_.items[slot].second; }
    bool keyWentDown(Key key) const;                        // in this frame

    void holdButton(std::string_view button);
    void releaseButton(std::string_view button);
    void setAxis(std::string_view name, float value);
    void pressKey(Key key);

    /// The cursor; each change is a "cursor" event {"visible", "lock"} in the trace.
    bool cursorVisible() const { return cursorVisible_; }
    CursorLock cursorLock() const { return cursorLock_; }
    void setCursorVisible(bool visible);
    void setCursorLock(CursorLock lock);
    void setTrace(Trace* trace) { trace_ = trace; }

    /// Ends the frame: presses and went-down flags are cleared, held state stays.
    void endFrame();

private:
    struct ButtonState {
        bool held = false;
        bool wentDown = false;
    };
    /// A game names a handful of buttons and axes, asked for every frame: a
    /// flat list, where names of another length cost no comparison of text.
    template <class T>
    struct Named {
        std::vector<std::pair<std::string, T>> items;
        T* find(std::string_view name) {
            for (auto& [n, value] : items)
                if (n == name) return &value;
            return nullptr;
        }
        const T* find(std::string_view name) const { return const_cast<Named*>(this)->find(name); }
        size_t slotOf(std::string_view name) {
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i].first == name) return i;
            items.emplace_back(std::string(name), T{});
            return items.size() - 1;
        }
        T& operator[](std::string_view name) {
            if (T* value = find(name)) return *value;
            return items.emplace_back(std::string(name), T{}).second;
        }
    };
    Named<ButtonState> buttons_;
    Named<float> axes_;
    std::set<Key> keysDown_;
    bool cursorVisible_ = true;
    CursorLock cursorLock_ = CursorLock::None;
    Trace* trace_ = nullptr;
    void traceCursor() const;
};

}  // namespace shiver
