#pragma once
// A page that draws a run's trace as a timeline: one self-contained HTML file
// (its script and style inline, nothing fetched) with a lane per scene played
// (objectives, sounds, texts and other events as marks), a band of warnings,
// lanes for the objects the reader picks and the store's values over time.
// Marks that would overlap at the current zoom are drawn as one.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/trace.h"

namespace shiver {

class TracePage {
public:
    /// Events in the order they were recorded.
    void add(const TraceEvent& event);
    /// `title` heads the page; `account` is the run's printed account, shown folded.
    std::string html(const std::string& title, const std::string& account) const;

    /// What the page keeps of the trace, as [time, frame, kind, fields] rows:
    /// poses are left out, a GUI repaint is kept as the texts it drew and only
    /// when they changed, a store write only when it changed the key's value
    /// (each kept row counts the identical ones after it in "repeats").
    const Json& rows() const { return rows_; }
    /// The page keeps at most this many rows, so that any trace's page builds
    /// in bounded memory and opens at once; later events are counted as left out.
    static constexpr size_t kMaxRows = 100'000;
    size_t eventsRead() const { return eventsRead_; }

private:
    void keep(const TraceEvent& event, Json fields);
    void repeatLast(size_t row);

    Json rows_ = Json::array();
    size_t eventsRead_ = 0;
    Json dropped_ = Json::object();  // kinds left out, with their counts
    std::string lastGuiTexts_;
    size_t lastGuiRow_ = SIZE_MAX;
    std::unordered_map<std::string, std::pair<Json, size_t>> lastStored_;  // key: value and its row
};

}  // namespace shiver
