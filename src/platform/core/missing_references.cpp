/*
 * Maps each hit of a missing reference to a line of text, which is logged at once when new and
 * counted otherwise. report() probes the hash table first; only on a miss does lineFor() build the
 * text and look it up among the known lines. Hits store indexes into lines_ and routines_, so
 * neither list may be emptied while the table still holds hits. flush() then logs the counts and
 * starts them again from zero.
 */
#include "platform/core/missing_references.h"

#include <algorithm>
#include <fmt/format.h>

#include "platform/core/app_services.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"

namespace shiver {

namespace {
// Has to be a power of 2: places are found by masking with the size minus 1, and doubling keeps
// that valid.
constexpr size_t kFirstTableSize = 64;
// A scene that keeps making scripts which hit missing references would grow
// the table without end: past this many it starts again (the next hits are
// logged as first ones).
constexpr size_t kMostHits = size_t{1} << 16;
}  // namespace

// By the address itself: the scripts of a frame lie mostly in the order they
// were made, so their hits probe the table in order too.
size_t MissingReferenceLog::placeOf(const void* reference) const {
    // Dropping the low 4 bits puts addresses 0x1000 and 0x1010 in neighbouring places, 0 and 1 of
    // 64. The table must not be empty here, or the mask would be all ones.
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(reference) >> 4) & (table_.size() - 1);
}

MissingReferenceLog::Hit MissingReferenceLog::key(const Component& holder, const void* reference, bool wasSet,
                                                  const Component* caller) const {
    Hit k;
    k.reference = reference;
    k.holder = holder.handle();
    if (caller) k.caller = caller->handle();
    k.wasSet = wasSet;
    return k;
}

MissingReferenceLog::Hit* MissingReferenceLog::find(const Hit& k, const std::string* routine) {
    if (table_.empty()) return nullptr;
    // Ends because insert() keeps the table at most half full, so a free place is always met.
    for (size_t i = placeOf(k.reference);; i = (i + 1) & (table_.size() - 1)) {
        Hit& h = table_[i];
        if (!h.reference) return nullptr;
        if (h.reference == k.reference && h.holder == k.holder && h.caller == k.caller && h.wasSet == k.wasSet &&
            (routine ? h.routine && routines_[h.routine - 1] == *routine : !h.routine))
            return &h;
    }
}

void MissingReferenceLog::insert(const Hit& hit) {
    // The 33rd hit finds 33 * 2 > 64 and doubles the table to 128. Each old hit is inserted anew,
    // as its place depends on the size, and hits_ restarts because those inserts count again.
    if ((hits_ + 1) * 2 > table_.size()) {
        std::vector<Hit> old(std::max(kFirstTableSize, table_.size() * 2));
        old.swap(table_);
        hits_ = 0;
        for (const Hit& h : old)
            if (h.reference) insert(h);
    }
    // Does not look for an equal hit, so call it only after find() has failed.
    size_t i = placeOf(hit.reference);
    while (table_[i].reference) i = (i + 1) & (table_.size() - 1);
    table_[i] = hit;
    ++hits_;
}

uint32_t MissingReferenceLog::lineFor(const Component& holder, const void* reference, bool wasSet,
                                      const Component* caller, const std::string* routine, bool& isNew) {
    std::string field = holder.classInfo() ? holder.classInfo()->fieldAt(holder, reference) : std::string();
    std::string what = field.empty() ? "a reference" : fmt::format("field \"{}\"", field);
    std::string from =
        caller ? fmt::format(" (used in a call from {} on \"{}\")", caller->className(), caller->object().name()) : "";
    std::string ended = routine ? fmt::format("the routine \"{}\" ended", *routine) : "the step was skipped";
    std::string text = fmt::format("Missing reference: {} of {} on \"{}\" {}{}; {}.", what, holder.className(),
                                   holder.object().name(), wasSet ? "refers to a destroyed object" : "is not set",
                                   from, ended);
    // Different hits can give the same text, such as two objects sharing a name; they then share
    // one line and one count.
    auto known = lineIndex_.find(text);
    isNew = known == lineIndex_.end();
    if (!isNew) return known->second;
    auto index = static_cast<uint32_t>(lines_.size());
    // The map takes its copy before the text is moved into lines_.
    lineIndex_.emplace(text, index);
    lines_.push_back({std::move(text)});
    return index;
}

void MissingReferenceLog::report(const Component& holder, const void* reference, bool wasSet,
                                 const Component* caller, const std::string* routine) {
    // A script using its own reference is treated as having no caller, which leaves "used in a
    // call from" out of the line.
    if (caller == &holder) caller = nullptr;
    Hit k = key(holder, reference, wasSet, caller);
    bool isNew = false;
    if (Hit* seen = find(k, routine)) {
        k.line = seen->line;
    } else {
        k.line = lineFor(holder, reference, wasSet, caller, routine, isNew);
        // Comes before the routine name is stored, as forgetting afterwards would leave k.routine
        // pointing into an emptied list.
        if (hits_ >= kMostHits) forgetHits();
        if (routine) {
            routines_.push_back(*routine);
            k.routine = static_cast<uint32_t>(routines_.size());
        }
        insert(k);
    }
    Line& line = lines_[k.line];
    if (isNew) return app_.logWarning(line.text);
    // Listed only on its first repeat, so flush() logs it once: 1000 hits of a new line give one
    // warning and 999 repeats.
    if (line.repeats++ == 0) repeatedLines_.push_back(k.line);
}

void MissingReferenceLog::flush() {
    for (uint32_t line : repeatedLines_) {
        app_.logRepeatedWarning(lines_[line].text, lines_[line].repeats);
        lines_[line].repeats = 0;
    }
    repeatedLines_.clear();
}

void MissingReferenceLog::forgetHits() {
    table_.clear();
    routines_.clear();
    hits_ = 0;
}

void MissingReferenceLog::clear() {
    // Flushed first, while the indexes in repeatedLines_ still refer to existing lines.
    flush();
    forgetHits();
    lineIndex_.clear();
    lines_.clear();
}

}  // namespace shiver
