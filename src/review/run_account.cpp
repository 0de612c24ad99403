/*
 * Folds trace events, one at a time, into scenes, warnings, expectations and totals, which
 * format() and toJson() then write out without changing them. Events must come in recorded order,
 * because objectives and store writes go to the scene begun last. A saved trace is parsed back
 * into the same TraceEvent that a live run hands to add(), so both take one path. The lists keep
 * first-seen order, and the lookup tables beside them hold positions in those lists, so a table
 * must be cleared or checked whenever its list changes.
 */
#include "review/run_account.h"

#include <fmt/format.h>

#include <algorithm>
#include <istream>

#include "platform/core/scene_loader.h"
#include "platform/core/store_event.h"
#include "platform/core/timeline_actions.h"

namespace shiver {

namespace {

// What the totals line calls each kind; kinds not listed are counted under their own name.
constexpr std::pair<std::string_view, std::string_view> kTotalNames[] = {
    {"create", "objects created"}, {"destroy", "objects destroyed"}, {"activate", "switched on"},
    {"deactivate", "switched off"}, {"store", "store writes"},      {"sound", "sounds"},
    {"log", "log lines"},           {"gui", "GUI passes"},          {"sdk", "SDK calls"},
    {"browser", "pages opened"},    {"consent", "consent events"},
};

// An event whose level is missing or not a string is no warning. The level is compared by
// reference, without a copy.
bool isWarning(const Json& data) {
    auto level = data.find("level");
    return level != data.end() && level->is_string() && level->get_ref<const std::string&>() == "warning";
}

// The quotes keep the string "3" apart from the number 3 in the account.
std::string describeValue(const Json& v) { return v.is_string() ? fmt::format("\"{}\"", v.get<std::string>()) : v.dump(); }

}  // namespace

// The slot is only a guess, and the kind is compared before it is used. Two kinds that share a
// slot push each other out and cost a linear search each time, but their counts stay right.
void RunAccount::addCounted(std::string_view kind) {
    uint32_t& hint = totalHints_[kindHint(kind, totalHints_.size())];
    // The bounds test must come first: the hints start at 0 while totals_ is still empty.
    if (hint >= totals_.size() || totals_[hint].first != kind) {
        hint = static_cast<uint32_t>(totalIndex(kind));
        // For a new kind totalIndex returns the size of the list, which is just the position the
        // appended entry takes, so the hint is already right.
        if (hint == totals_.size()) totals_.emplace_back(kind, 0);
    }
    ++totals_[hint].second;
}

size_t RunAccount::totalIndex(std::string_view kind) const {
    return std::find_if(totals_.begin(), totals_.end(), [&](auto& t) { return t.first == kind; }) - totals_.begin();
}

void RunAccount::add(const TraceEvent& e) {
    lastFrame_ = e.frame;
    lastTime_ = e.time;
    const std::string_view kind = e.kind;
    // The closing event moves the last frame and time forward, which sets the end of the last
    // scene, but it is not counted in the totals.
    if (kind == "end") return;
    addCounted(kind);
    if (kind == "scene") {
        // A scene learns its end and its successor only from the next scene event. The last one
        // keeps end at 0 and next empty, and the writers put lastTime_ in place of that end.
        if (!scenes_.empty()) {
            scenes_.back().end = e.time;
            scenes_.back().next = e.data.value("name", "");
        }
        beginScene(e.data.value("name", ""), e.time);
        return;
    }
    if (kind == "log" && isWarning(e.data)) {
        // Static so that the reference below can bind to a lasting string without copying the
        // line. Warnings without a usable line are grouped together under the empty one.
        static const std::string kNoLine;
        auto text = e.data.find("line");
        const std::string& line = text != e.data.end() && text->is_string() ? text->get_ref<const std::string&>() : kNoLine;
        // A repeated warning (the same line every frame) is counted without copying it;
        // one event may stand for several ("repeats").
        auto repeats = e.data.find("repeats");
        // A count that is missing or not held as an unsigned number stands for one. An event with
        // 59 repeats adds 59 to its warning but only 1 to the "log" total.
        size_t count = repeats != e.data.end() && repeats->is_number_unsigned() ? repeats->get<size_t>() : 1;
        if (auto it = warningIndex_.find(line); it != warningIndex_.end()) {
            warnings_[it->second].count += count;
            return;
        }
        warningIndex_.emplace(line, warnings_.size());
        warnings_.push_back({line, e.time, count});
        return;
    }
    if (kind == "expect") {
        ++expectationsChecked_;
        // An expectation event without "held" passes as held.
        if (!e.data.value("held", true))
            failedExpectations_.push_back(
                {e.time, e.data.value("path", ""), e.data.value("condition", ""), e.data.value("seen", "")});
        return;
    }
    // The branches below use scenes_.back(), which needs a scene. Objectives and store writes
    // before the first scene appear in the totals only.
    if (scenes_.empty()) return;
    if (kind == "objective") {
        scenes_.back().objectives.push_back({e.time, objectiveText(e.data)});
    } else if (kind == "store") {
        noteStore(e);
    }
}

void RunAccount::beginScene(std::string name, double start) {
    ScenePlayed& played = scenes_.emplace_back();
    played.name = std::move(name);
    played.start = start;
    // The positions belong to the previous scene's progress. lastWritten_ may stay stale, since
    // noteStored checks its range and key before using it.
    progressIndex_.clear();
}

void RunAccount::noteStore(const TraceEvent& e) {
    const StoreEvent* typed = StoreEvent::of(e);
    // A clear drops what the scene wrote so far, and the flag stays set even if new writes follow.
    // Without a typed event, the same facts are read from the event's data.
    if (typed ? typed->clears() : e.data.value("op", "") == "deleteAll") {
        scenes_.back().progress.clear();
        scenes_.back().storeCleared = true;
        progressIndex_.clear();
    } else if (typed) {
        noteStored(typed->key(), typed->valueJson());
    } else {
        auto value = e.data.find("value");
        // A write without a value is kept as null, so the key still shows in the account.
        noteStored(e.data.value("key", ""), value != e.data.end() ? *value : Json());
    }
}

// Keeps the last value but the first position: writing a = 1, b = 2, a = 3 leaves a = 3 before b =
// 2. The index is searched only when the key differs from the one written just before.
void RunAccount::noteStored(std::string_view key, Json value) {
    auto& progress = scenes_.back().progress;
    // Scripts write the same key frame after frame.
    if (lastWritten_ >= progress.size() || progress[lastWritten_].first != key) {
        auto at = progressIndex_.find(key);
        if (at == progressIndex_.end()) {
            at = progressIndex_.emplace(std::string(key), progress.size()).first;
            progress.emplace_back(key, Json());
        }
        lastWritten_ = at->second;
    }
    progress[lastWritten_].second = std::move(value);
}

void readTraceJsonLines(std::istream& in, std::string_view file, const std::function<void(const TraceEvent&)>& each) {
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        // Empty lines are skipped but still counted, so the number in an error matches the file.
        if (line.empty()) continue;
        auto bad = [&](std::string_view what) {
            return SceneLoadError({{std::string(file), fmt::format("line {}", number), std::string(what)}});
        };
        constexpr std::string_view kNotAnEvent = "expected one trace event as a JSON object with a \"kind\"";
        Json j;
        try {
            j = parseJsonText(line, std::string(file));
        } catch (const SceneLoadError&) {
            // The parser's own error is replaced by one that carries the line number.
            throw bad(kNotAnEvent);
        }
        if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) throw bad(kNotAnEvent);
        // This has to come before the reads below: they would cut a frame of 1.5 down to 1, and a
        // string there would throw a Json exception outside the try that turns such errors into a
        // SceneLoadError.
        if ((j.contains("frame") && !j["frame"].is_number_integer()) || (j.contains("time") && !j["time"].is_number()))
            throw bad("expected a whole number for \"frame\" and a number for \"time\"");
        TraceEvent e;
        e.frame = j.value("frame", int64_t{0});
        e.time = j.value("time", 0.0);
        e.kind = j["kind"].get<std::string>();
        j.erase("frame");
        j.erase("time");
        j.erase("kind");
        e.data = std::move(j);
        // The callback reads fields by type, so a scene event whose name is a number throws from
        // inside it. Other exceptions of the callback pass through unchanged.
        try {
            each(e);
        } catch (const Json::exception&) {
            throw bad(kNotAnEvent);  // a field of the event of the wrong kind
        }
    }
}

RunAccount RunAccount::fromJsonLines(std::istream& in, std::string_view file) {
    RunAccount account;
    readTraceJsonLines(in, file, [&](const TraceEvent& e) { account.add(e); });
    return account;
}

std::string RunAccount::format() const {
    std::string out;
    auto line = [&]<class... Args>(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
        out += '\n';
    };
    for (size_t i = 0; i < scenes_.size(); ++i) {
        const ScenePlayed& s = scenes_[i];
        // With scenes begun at 0 and 12.5 s and a last event at 40 s, the first runs to 12.5 and
        // the second to 40.
        double end = i + 1 < scenes_.size() ? s.end : lastTime_;
        line("Scene \"{}\": {:.2f} s to {:.2f} s ({:.2f} s of game time)", s.name, s.start, end, end - s.start);
        for (auto& o : s.objectives) line("  {:8.2f} s  {}", o.time, o.text);
        if (s.storeCleared) line("  store cleared");
        if (!s.progress.empty()) {
            std::string written;
            for (auto& [key, value] : s.progress)
                written += fmt::format("{}{} = {}", written.empty() ? "" : ", ", key, describeValue(value));
            line("  stored: {}", written);
        }
        if (!s.next.empty()) line("  then \"{}\"", s.next);
    }
    if (scenes_.empty()) line("No scene was played.");

    // Sums the repeats: one line seen five times and another seen once give "6 in all, 2
    // different".
    size_t warningCount = 0;
    for (auto& w : warnings_) warningCount += w.count;
    if (warnings_.empty()) line("Warnings: none");
    else line("Warnings: {} in all, {} different", warningCount, warnings_.size());
    for (auto& w : warnings_) {
        if (w.count == 1) line("  at {:.2f} s: {}", w.firstTime, w.line);
        else line("  x {}, first at {:.2f} s: {}", w.count, w.firstTime, w.line);
    }

    if (expectationsChecked_ > 0) {
        if (failedExpectations_.empty()) line("Expectations: {} checked, all held", expectationsChecked_);
        else line("Expectations: {} checked, {} failed", expectationsChecked_, failedExpectations_.size());
    }
    for (auto& f : failedExpectations_) line("  at {:.2f} s: {}: expected {}; seen: {}", f.time, f.path, f.condition, f.seen);

    std::string totals;
    auto add = [&](std::string_view name, size_t n) {
        totals += fmt::format("{}{} {}", totals.empty() ? "" : ", ", name, n);
    };
    add("scenes played", scenes_.size());
    // Going through the table fixes the order of the line whatever came first in the run. Kinds
    // that never occurred are left out, and kinds not in the table appear only in toJson().
    for (auto& [kind, name] : kTotalNames)
        if (size_t i = totalIndex(kind); i < totals_.size()) add(name, totals_[i].second);
    line("Totals: {}; to frame {}, {:.2f} s of game time", totals, lastFrame_, lastTime_);
    return out;
}

Json RunAccount::toJson() const {
    Json scenes = Json::array();
    for (size_t i = 0; i < scenes_.size(); ++i) {
        const ScenePlayed& s = scenes_[i];
        Json objectives = Json::array(), stored = Json::object();
        // A braced list whose items are all pairs led by a string becomes a JSON object, so
        // whatever is added to these lists needs its key.
        for (auto& o : s.objectives) objectives.push_back({{"time", o.time}, {"text", o.text}});
        for (auto& [key, value] : s.progress) stored[key] = value;
        scenes.push_back({{"name", s.name},
                          {"start", s.start},
                          {"end", i + 1 < scenes_.size() ? s.end : lastTime_},
                          {"objectives", std::move(objectives)},
                          {"storeCleared", s.storeCleared},
                          {"stored", std::move(stored)},
                          {"next", s.next.empty() ? Json() : Json(s.next)}});
    }
    Json totals = Json::object();
    // Totals here use the raw kind and include those that the text leaves out, such as
    // "objective".
    for (auto& [kind, n] : totals_) totals[kind] = n;
    Json warnings = Json::array();
    for (auto& w : warnings_) warnings.push_back({{"line", w.line}, {"firstTime", w.firstTime}, {"count", w.count}});
    Json failed = Json::array();
    for (auto& f : failedExpectations_)
        failed.push_back({{"time", f.time}, {"path", f.path}, {"condition", f.condition}, {"seen", f.seen}});
    return {{"scenes", std::move(scenes)},
            {"warnings", std::move(warnings)},
            {"expectations", {{"checked", expectationsChecked_}, {"failed", std::move(failed)}}},
            {"totals", std::move(totals)},
            {"frame", lastFrame_},
            {"time", lastTime_}};
}

}  // namespace shiver
