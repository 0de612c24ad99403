/*
 * Reduces a run's trace to compact rows and writes them into one HTML page. Each event passes
 * through add(), which drops it, counts it as a repeat of an earlier row, or appends a row through
 * keep(). Repeats are found by remembering the last GUI repaint and the last value of each store
 * key together with their row indexes; these stay valid because rows are only ever appended.
 * html() then embeds the rows and counters as JSON for the page's script.
 */
#include "review/trace_page.h"

#include <fmt/format.h>

#include "review/playtest_report.h"

namespace shiver {

// The page's style and script: page/trace_page.css and page/trace_page.js, embedded at build time.
extern const std::string_view kTracePageStyle;
extern const std::string_view kTracePageScript;

namespace {

// Kinds too many and too fine to draw: each frame's poses.
constexpr std::string_view kLeftOut[] = {"pose"};

// The texts and textures a GUI pass drew, in draw order.
Json guiSummary(const Json& data) {
    Json fields = Json::object();
    for (auto& [key, value] : data.items())
        if (key != "draws") fields[key] = value;
    Json texts = Json::array(), textures = Json::array();
    // The conditional yields a value, not a reference, so `draws` is bound to a copy that lives to
    // the end of the function.
    const Json& draws = data.contains("draws") && data["draws"].is_array() ? data["draws"] : Json::array();
    for (const Json& d : draws) {
        if (!d.is_object()) continue;
        if (auto t = d.find("text"); t != d.end() && t->is_string() && !t->get_ref<const std::string&>().empty())
            texts.push_back(*t);
        if (auto t = d.find("texture"); t != d.end() && t->is_string()) textures.push_back(*t);
    }
    fields["texts"] = std::move(texts);
    if (!textures.empty()) fields["textures"] = std::move(textures);
    // Counts every draw, even those that gave no text or texture: draws with the texts "A" and ""
    // and no textures give texts ["A"] and draws 2.
    fields["draws"] = draws.size();
    return fields;
}

}  // namespace

void TracePage::keep(const TraceEvent& e, Json fields) {
    rows_.push_back(Json::array({e.time, e.frame, e.kind, std::move(fields)}));
}

// Index 3 is the fields object in the row keep() builds. A row followed by two identical events
// ends with "repeats" 2; a row never repeated has no such key.
void TracePage::repeatLast(size_t row) {
    Json& fields = rows_[row][3];
    fields["repeats"] = fields.value("repeats", 0) + 1;
}

void TracePage::add(const TraceEvent& e) {
    ++eventsRead_;
    // Tested before anything else, so once the page is full even an event that would only raise a
    // repeat count is tallied as left out.
    if (rows_.size() >= kMaxRows) {
        const std::string beyond = fmt::format("events beyond the page's {} rows", kMaxRows);
        dropped_[beyond] = dropped_.value(beyond, 0) + 1;
        return;
    }
    for (std::string_view kind : kLeftOut)
        if (e.kind == kind) {
            dropped_[e.kind] = dropped_.value(e.kind, 0) + 1;
            return;
        }
    if (e.kind == "scene") {
        // The first repaint after a scene event thus gets its own row, even with unchanged texts.
        // Store values are still remembered across scenes.
        lastGuiTexts_.clear();
        lastGuiRow_ = SIZE_MAX;
    } else if (e.kind == "gui") {
        Json fields = guiSummary(e.data);
        if (fields.value("pass", "") == "repaint") {
            // A pass that draws what the last one drew is not a new mark.
            std::string drawn = fields["texts"].dump() + fields.value("textures", Json()).dump();
            // Only texts and textures are compared, so a different draw count alone is still a
            // repeat. With the text "Hi" and no textures the compared string is ["Hi"]null.
            if (drawn == lastGuiTexts_ && lastGuiRow_ != SIZE_MAX) return repeatLast(lastGuiRow_);
            lastGuiTexts_ = std::move(drawn);
            // Taken before keep() appends, so the size is the index the new row will get.
            lastGuiRow_ = rows_.size();
        }
        return keep(e, std::move(fields));
    } else if (e.kind == "store") {
        if (e.data.value("op", "") == "deleteAll") {
            // After this, writing a key's old value again makes a new row. The deleteAll event
            // itself is kept below.
            lastStored_.clear();
        } else if (auto key = e.data.find("key"); key != e.data.end() && key->is_string()) {
            Json value = e.data.value("value", Json());
            // try_emplace leaves a known key's entry alone, so the old value can be compared.
            // Writes of 1, 1, 2, 1 to one key give three rows, the first with "repeats" 1.
            auto [it, fresh] = lastStored_.try_emplace(key->get<std::string>(), value, rows_.size());
            if (!fresh && it->second.first == value) return repeatLast(it->second.second);
            it->second = {std::move(value), rows_.size()};
        }
    }
    keep(e, e.data.is_object() ? e.data : Json::object());
}

std::string TracePage::html(const std::string& title, const std::string& account) const {
    Json data = {{"title", title},     {"account", account}, {"eventsRead", eventsRead_},
                 {"leftOut", dropped_}, {"rows", rows_}};
    // The data sits in a script element: no "<" may close it early.
    std::string json = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string safe;
    safe.reserve(json.size());
    for (char c : json) {
        // In JSON a "<" can occur only inside a string, where this escape parses back to the same
        // character.
        if (c == '<') safe += "\\u003c";
        else safe += c;
    }
    // Doubled braces are fmt's escape for literal ones. The error listener comes first so that it
    // is in place before the page's script runs, and the data element precedes that script so that
    // it can be found.
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>{}</title>\n<style>{}</style>\n"
        // Collects every error of the page's script, so a test (or a reader) can see it.
        "<script>window.pageErrors = []; window.addEventListener('error', function (e) {{"
        " window.pageErrors.push(String(e.message)); document.documentElement.setAttribute('data-page-errors',"
        " window.pageErrors.join(' | ')); }});</script>\n"
        "</head>\n<body>\n<script type=\"application/json\" id=\"trace-data\">{}</script>\n"
        "<script>{}</script>\n</body>\n</html>\n",
        markupEscaped(title), kTracePageStyle, safe, kTracePageScript);
}

}  // namespace shiver
