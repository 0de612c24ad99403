#include "platform/core/missing_references.h"

#include <fmt/format.h>

#include "platform/core/app_services.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"

namespace shiver {

namespace {
constexpr size_t kFirstTableSize = 64;
// A scene that keeps making scripts which hit missing references would grow
// the table without end: past this many it starts again (the next hits are
// logged as first ones).
constexpr size_t kMostEntries = size_t{1} << 16;
}  // namespace

size_t MissingReferenceLog::placeOf(const void* reference) const {
    auto bits = reinterpret_cast<uintptr_t>(reference);
    return static_cast<size_t>((bits >> 3) * 0x9E3779B97F4A7C15ull >> 20) & (table_.size() - 1);
}

MissingReferenceLog::Entry* MissingReferenceLog::find(const void* reference, const Component& holder,
                                                      const Component* caller, bool wasSet, std::string_view routine) {
    if (table_.empty()) return nullptr;
    const Handle callerHandle = caller ? caller->handle() : Handle{};
    for (size_t i = placeOf(reference);; i = (i + 1) & (table_.size() - 1)) {
        Entry& e = table_[i];
        if (!e.reference) return nullptr;
        if (e.reference == reference && e.holder == holder.handle() && e.caller == callerHandle &&
            e.wasSet == wasSet && e.routine == routine && e.holderObject == holder.object().name() &&
            (!caller || e.callerObject == caller->object().name()))
            return &e;
    }
}

MissingReferenceLog::Entry& MissingReferenceLog::insert(Entry entry) {
    if (entries_ >= kMostEntries) {
        table_.clear();
        entries_ = 0;
    }
    if ((entries_ + 1) * 2 > table_.size()) {
        std::vector<Entry> old(std::max(kFirstTableSize, table_.size() * 2));
        old.swap(table_);
        entries_ = 0;
        for (Entry& e : old)
            if (e.reference) insert(std::move(e));
    }
    size_t i = placeOf(entry.reference);
    while (table_[i].reference) i = (i + 1) & (table_.size() - 1);
    ++entries_;
    return table_[i] = std::move(entry);
}

uint32_t MissingReferenceLog::lineFor(const Component& holder, const void* reference, bool wasSet,
                                      const Component* caller, std::string_view routine, bool& isNew) {
    std::string field = holder.classInfo() ? holder.classInfo()->fieldAt(holder, reference) : std::string();
    std::string what = field.empty() ? "a reference" : fmt::format("field \"{}\"", field);
    std::string from = caller ? fmt::format(" (used in a call from {} on \"{}\")", caller->className(), caller->object().name())
                           : "";
    std::string ended = routine.empty() ? "the step was skipped" : fmt::format("the routine \"{}\" ended", routine);
    std::string text = fmt::format("Missing reference: {} of {} on \"{}\" {}{}; {}.", what, holder.className(),
                                   holder.object().name(), wasSet ? "refers to a destroyed object" : "is not set",
                                   from, ended);
    auto known = lineIndex_.find(text);
    isNew = known == lineIndex_.end();
    if (!isNew) return known->second;
    auto index = static_cast<uint32_t>(lines_.size());
    lines_.push_back({std::move(text)});
    lineIndex_.emplace(lines_.back().text, index);
    return index;
}

void MissingReferenceLog::report(const Component& holder, const void* reference, bool wasSet,
                                 const Component* caller, std::string_view routine) {
    if (caller == &holder) caller = nullptr;
    uint32_t line;
    bool isNew = false;
    if (Entry* seen = find(reference, holder, caller, wasSet, routine)) {
        line = seen->line;
    } else {
        line = lineFor(holder, reference, wasSet, caller, routine, isNew);
        insert({reference, holder.handle(), caller ? caller->handle() : Handle{}, wasSet, line, std::string(routine),
                holder.object().name(), caller ? caller->object().name() : std::string()});
    }
    if (isNew) return app_.logWarning(lines_[line].text);
    if (lines_[line].repeats++ == 0) repeatedLines_.push_back(line);
}

void MissingReferenceLog::flush() {
    for (uint32_t line : repeatedLines_) {
        app_.logRepeatedWarning(lines_[line].text, lines_[line].repeats);
        lines_[line].repeats = 0;
    }
    repeatedLines_.clear();
}

void MissingReferenceLog::clear() {
    flush();
    table_.clear();
    entries_ = 0;
    lineIndex_.clear();
    lines_.clear();
}

}  // namespace shiver
