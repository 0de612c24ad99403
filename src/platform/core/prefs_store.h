#pragma once
// The persistent key-value store: integers, floats and strings by key.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/run_error.h"
#include "platform/core/trace.h"

namespace shiver {

/// A store file that cannot be opened, read or written as a store. The file is
/// left as it was after its last good write.
struct StoreError : RunError {
    using RunError::RunError;
};

class PrefsStore {
public:
    virtual ~PrefsStore() = default;

    /// A missing key, or a key stored with another type, yields the default.
    virtual int getInt(std::string_view key, int fallback = 0) const = 0;
    virtual float getFloat(std::string_view key, float fallback = 0) const = 0;
    virtual std::string getString(std::string_view key, std::string_view fallback = "") const = 0;
    virtual bool hasKey(std::string_view key) const = 0;

    /// Every write is durable when the call returns.
    virtual void setInt(std::string_view key, int value) = 0;
    virtual void setFloat(std::string_view key, float value) = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void deleteAll() = 0;

    /// Store writes and clears are recorded here as "store" events.
    void setTrace(Trace* trace) {
        trace_ = trace;
        if (trace) traceKind_ = trace->kindId("store");
    }

protected:
    Trace* trace_ = nullptr;
    std::optional<Trace::KindId> traceKind_;  // "store" in trace_'s table
};

/// Kept in memory only; for tests and throwaway runs.
std::unique_ptr<PrefsStore> makeMemoryStore();
/// An SQLite file, created when absent. Throws StoreError on a corrupt or unreadable file.
std::unique_ptr<PrefsStore> openSqliteStore(const std::filesystem::path& file);
/// $SHIVER_PREFS, else $XDG_DATA_HOME/shiver/prefs.sqlite, else ~/.local/share/shiver/prefs.sqlite.
std::filesystem::path defaultStorePath();

}  // namespace shiver
