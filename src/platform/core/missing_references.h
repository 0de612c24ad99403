#pragma once
// The warnings of references used while unset or after their target went.
// A frame may hit the same missing reference once per script (a thousand
// crates with the same unset target), so only the first hit of a line formats
// and logs it; the later ones are counted, per reference and holder, and each
// repeated line is logged once at the end of the frame with its count.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/refs.h"

namespace shiver {

class AppServices;
class Component;

class MissingReferenceLog {
public:
    explicit MissingReferenceLog(AppServices& app) : app_(app) {}

    /// `caller`: the script whose hook or call is running (null outside any);
    /// `routine`: the name of the routine whose step it is, or null.
    void report(const Component& holder, const void* reference, bool wasSet, const Component* caller,
                const std::string* routine);
    /// Logs each line hit again since the last flush, with the number of hits.
    void flush();
    /// Flushes and forgets every reference seen (their holders are gone).
    void clear();
    /// Forgets which references were hit, keeping the lines: an object was
    /// renamed, so the next hit of each builds its line again.
    void forgetHits();

private:
    /// One reference as one caller hit it: its line stays the same until an
    /// object is renamed. Small, so that a frame of hits stays in cache.
    struct Hit {
        const void* reference = nullptr;  // null: a free place of the table
        Handle holder, caller;
        uint32_t line = 0;
        uint32_t routine = 0;  // 1 + index in routines_, or 0 in a hook or call
        bool wasSet = false;
    };
    struct Line {
        std::string text;
        uint64_t repeats = 0;  // hits since the last flush, after the first
    };

    Hit key(const Component& holder, const void* reference, bool wasSet, const Component* caller) const;
    Hit* find(const Hit& key, const std::string* routine);
    void insert(const Hit& hit);
    size_t placeOf(const void* reference) const;
    uint32_t lineFor(const Component& holder, const void* reference, bool wasSet, const Component* caller,
                     const std::string* routine, bool& isNew);

    AppServices& app_;
    std::vector<Hit> table_;  // open addressing by the reference's address, a power of 2 long
    size_t hits_ = 0;
    std::vector<std::string> routines_;  // names of the routines of hits in routine steps
    std::vector<Line> lines_;
    std::unordered_map<std::string, uint32_t> lineIndex_;  // the lines by their text
    std::vector<uint32_t> repeatedLines_;  // lines with repeats since the last flush
};

}  // namespace shiver
