#include "platform/core/prefs_store.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <type_traits>
#include <variant>

#include "platform/core/file_lock.h"
#include "platform/core/sqlite_library.h"
#include "platform/core/store_event.h"
#include "platform/core/trace.h"

namespace shiver {
namespace {

// The alternatives are in the order of kTypeNames; monostate is an entry of a
// type this program does not write, present but never read as a value.
using StoredValue = std::variant<int, float, std::string, std::monostate>;
using ValueView = StoreEvent::Value;
constexpr auto& kTypeNames = StoreEvent::kTypeNames;

// Typed reads, write tracing and the type-mismatch rule, shared by every store.
// A store supplies only raw access to its entries.
class StoreBase : public PrefsStore {
public:
    int getInt(std::string_view key, int fallback) const final { return read<int>(key).value_or(fallback); }
    float getFloat(std::string_view key, float fallback) const final {
        return read<float>(key).value_or(fallback);
    }
    std::string getString(std::string_view key, std::string_view fallback) const final {
        auto value = read<std::string>(key);
        return value ? std::move(*value) : std::string(fallback);
    }
    bool hasKey(std::string_view key) const final { return find(key).has_value(); }

    void setInt(std::string_view key, int value) final { put(key, value); }
    void setFloat(std::string_view key, float value) final { put(key, value); }
    void setString(std::string_view key, std::string_view value) final { put(key, value); }
    void deleteAll() final {
        clear();
        if (trace_) trace_->recordTyped(*traceKind_, StoreEvent::deleteAll());
    }

protected:
    virtual std::optional<StoredValue> find(std::string_view key) const = 0;
    virtual void write(std::string_view key, ValueView value) = 0;
    virtual void clear() = 0;

private:
    template <class T>
    std::optional<T> read(std::string_view key) const {
        auto value = find(key);
        if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
        return std::get<T>(std::move(*value));
    }

    void put(std::string_view key, ValueView value) {
        write(key, value);
        if (trace_) trace_->recordTyped(*traceKind_, StoreEvent::set(key, value));
    }
};

// Entries by key, as both stores keep them in memory.
class Entries {
public:
    std::optional<StoredValue> find(std::string_view key) const {
        auto entry = entries_.find(key);
        if (entry == entries_.end()) return std::nullopt;
        return entry->second;
    }
    // Whether the key already holds this value (of this type).
    bool holds(std::string_view key, ValueView value) const {
        auto entry = entries_.find(key);
        if (entry == entries_.end() || entry->second.index() != value.index()) return false;
        return std::visit(
            [&](auto v) {
                using V = decltype(v);
                if constexpr (std::is_same_v<V, std::string_view>) return std::get<std::string>(entry->second) == v;
                else return std::get<V>(entry->second) == v;
            },
            value);
    }
    void put(std::string_view key, ValueView value) {
        auto stored = std::visit(
            [](auto v) -> StoredValue {
                if constexpr (std::is_same_v<decltype(v), std::string_view>) return std::string(v);
                else return v;
            },
            value);
        auto entry = entries_.find(key);
        if (entry == entries_.end()) entries_.emplace(std::string(key), std::move(stored));
        else entry->second = std::move(stored);
    }
    void putRaw(std::string key, StoredValue value) { entries_.insert_or_assign(std::move(key), std::move(value)); }
    void clear() { entries_.clear(); }

private:
    std::map<std::string, StoredValue, std::less<>> entries_;
};

class MemoryStore final : public StoreBase {
    std::optional<StoredValue> find(std::string_view key) const override { return entries_.find(key); }
    void write(std::string_view key, ValueView value) override { entries_.put(key, value); }
    void clear() override { entries_.clear(); }

    Entries entries_;
};

// A descriptor closed with its owner.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite().close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite().finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Leaves a statement reset and unbound however its use ends, so no binding
// outlives the caller's buffers.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse() {
        sqlite().reset(statement_);
        sqlite().clearBindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement_;
};

// One table of (key, type, value). Every write runs in its own autocommit
// transaction with full syncing, so a write is on disk when its call returns.
// The store holds a lock on its file while open: one run of the game writes it
// at a time.
class SqliteStore final : public StoreBase {
public:
    explicit SqliteStore(std::filesystem::path file) : file_(std::move(file)) {
        // A path that cannot be examined counts as existing, so the open below reports why.
        std::error_code error;
        bool existed = std::filesystem::exists(file_, error) || error;
        if (existed && !error && !std::filesystem::is_regular_file(file_, error))
            throw StoreError(fmt::format("preferences store {}: not a regular file. Choose a file with --prefs or "
                                         "SHIVER_PREFS.", file_.string()));
        if (!existed) createParentDirectory();
        sqlite3* db = nullptr;
        int flags = SQLITE_OPEN_READWRITE | (existed ? 0 : SQLITE_OPEN_CREATE);
        int rc = sqlite().openV2(file_.c_str(), &db, flags, nullptr);
        db_.reset(db);
        if (rc != SQLITE_OK) fail("cannot open the file", rc);
        if (sqlite().dbReadonly(db_.get(), "main") == 1) fail("cannot open the file", SQLITE_READONLY);
        lockWriter();
        sqlite().busyTimeout(db_.get(), 2000);
        execute("PRAGMA synchronous = FULL");
        checkIntegrity();
        ensureTable();
        loadEntries();
        upsert_ = prepare(
            "INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value "
            "WHERE type IS NOT excluded.type OR value IS NOT excluded.value");
        deleteAll_ = prepare("DELETE FROM prefs");
        dataVersion_ = prepare("PRAGMA data_version");
        mapHeader();
        seenChange_ = changeMark();
    }

private:
    // Reads come from the copy loaded at open, which every write keeps equal
    // to the file; another program that writes the file meanwhile (an SQLite
    // tool: other runs of the game wait for the lock) is noticed before a write
    // is skipped as unchanged.
    std::optional<StoredValue> find(std::string_view key) const override { return entries_.find(key); }

    void lockWriter() {
        lock_.fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (lock_.fd < 0) fail("cannot open the file", SQLITE_CANTOPEN);
        if (!lockFile(lock_.fd))
            throw StoreError(fmt::format("preferences store {}: the file is in use by {}. Close the other run of the "
                                         "game, or choose another file with --prefs or SHIVER_PREFS.",
                                         file_.string(), lockHolder(lock_.fd)));
    }

    static constexpr size_t kHeaderBytes = 100;

    // The database header is mapped, the file's page cache itself, so reading
    // it costs no system call. SQLite never makes a database shorter than its
    // first page; a file cut shorter than that by another program is
    // destroyed anyway, and reading the mapping then stops the process, as it
    // would with SQLite's own memory-mapped reads.
    void mapHeader() {
        struct stat file;
        if (fstat(lock_.fd, &file) != 0 || file.st_size < static_cast<off_t>(kHeaderBytes)) return;
        void* header = mmap(nullptr, kHeaderBytes, PROT_READ, MAP_SHARED, lock_.fd, 0);
        if (header != MAP_FAILED) header_.reset(static_cast<const unsigned char*>(header));
    }

    // A mark that moves whenever the file is written: in rollback-journal
    // mode the change counter of the database header, which every writing
    // transaction bumps, read with no lock or statement (this runs for every
    // unchanged write); in WAL mode, where commits leave the header alone,
    // SQLite's count of the changes other connections made.
    int64_t changeMark() const {
        constexpr off_t kVersionsAt = 18;  // write and read versions, 1 for rollback journals
        constexpr size_t kCounterAt = 24 - kVersionsAt;
        unsigned char header[10];
        bool read = header_ ? (std::memcpy(header, header_.get() + kVersionsAt, sizeof header), true)
                            : pread(lock_.fd, header, sizeof header, kVersionsAt) == sizeof header;
        if (read && header[0] == 1 && header[1] == 1) {
            uint32_t counter = 0;
            for (size_t i = kCounterAt; i < sizeof header; ++i) counter = counter << 8 | header[i];
            return counter;
        }
        StatementUse use(dataVersion_.get());
        if (int rc = sqlite().step(dataVersion_.get()); rc != SQLITE_ROW) fail("cannot read the file", rc);
        return sqlite().columnInt64(dataVersion_.get(), 0) + (int64_t{1} << 32);
    }

    bool unchanged(std::string_view key, ValueView value) {
        if (!entries_.holds(key, value)) return false;
        int64_t mark = changeMark();
        if (mark == seenChange_) return true;
        // Another process wrote the file: what it holds now decides.
        seenChange_ = mark;
        entries_.clear();
        loadEntries();
        return entries_.holds(key, value);
    }

    void loadEntries() {
        Statement rows = prepare("SELECT key, type, value FROM prefs");
        int rc;
        while ((rc = sqlite().step(rows.get())) == SQLITE_ROW)
            entries_.putRaw(std::string(columnText(rows.get(), 0)), readValue(rows.get(), 1, 2));
        if (rc != SQLITE_DONE) fail("cannot read the stored keys", rc);
    }

    static StoredValue readValue(sqlite3_stmt* row, int typeColumn, int valueColumn) {
        auto type = columnText(row, typeColumn);
        if (type == kTypeNames[0]) return sqlite().columnInt(row, valueColumn);
        if (type == kTypeNames[1]) {
            // SQLite keeps a NaN as NULL.
            if (sqlite().columnType(row, valueColumn) == SQLITE_NULL) return std::numeric_limits<float>::quiet_NaN();
            return static_cast<float>(sqlite().columnDouble(row, valueColumn));
        }
        if (type == kTypeNames[2]) return std::string(columnText(row, valueColumn));
        return std::monostate();
    }

    void write(std::string_view key, ValueView value) override {
        // Scripts write the same counter every frame: an unchanged value costs no statement.
        if (unchanged(key, value)) return;
        StatementUse use(upsert_.get());
        bindText(upsert_.get(), 1, key);
        bindText(upsert_.get(), 2, kTypeNames[value.index()]);
        if (auto* i = std::get_if<int>(&value)) sqlite().bindInt(upsert_.get(), 3, *i);
        else if (auto* f = std::get_if<float>(&value)) sqlite().bindDouble(upsert_.get(), 3, *f);
        else bindText(upsert_.get(), 3, std::get<std::string_view>(value));
        if (int rc = sqlite().step(upsert_.get()); rc != SQLITE_DONE) fail("cannot write key \"" + std::string(key) + "\"", rc);
        entries_.put(key, value);
        seenChange_ = changeMark();  // this write's own change
    }

    void clear() override {
        StatementUse use(deleteAll_.get());
        if (int rc = sqlite().step(deleteAll_.get()); rc != SQLITE_DONE) fail("cannot delete the stored keys", rc);
        entries_.clear();
        seenChange_ = changeMark();
    }

    static constexpr const char* kMoveAwayAdvice =
        "Move the file away (it has been left unchanged) to start with an empty store.";

    // What went wrong, said from SQLite's result code rather than its last
    // message, which may belong to an earlier step.
    [[noreturn]] void fail(const std::string& what, int rc) const {
        std::string_view cause, advice;
        switch (rc & 0xff) {
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                cause = "the file is locked by another program";
                advice = "Close the other program using it (another run of the game?) and try again.";
                break;
            case SQLITE_READONLY:
            case SQLITE_PERM:
                cause = "the file is read-only";
                advice = "Make it writable, or choose another file with --prefs or SHIVER_PREFS.";
                break;
            case SQLITE_CORRUPT:
                cause = "the file is damaged";
                advice = kMoveAwayAdvice;
                break;
            case SQLITE_NOTADB:
                cause = "the file is not an SQLite database";
                advice = kMoveAwayAdvice;
                break;
            case SQLITE_FULL:
                cause = "the disk is full";
                advice = "Free some disk space and try again.";
                break;
            case SQLITE_CANTOPEN:
                cause = "the file or its directory cannot be opened";
                advice = "Check the path and its permissions.";
                break;
            default:
                cause = sqlite().errstr(rc);
                advice = "Check the file, its permissions and free disk space.";
        }
        throw StoreError(fmt::format("preferences store {}: {}: {}. {}", file_.string(), what, cause, advice));
    }

    // A file that SQLite reads but that holds something else than a store.
    [[noreturn]] void notAStore(std::string_view why) const {
        throw StoreError(fmt::format("preferences store {}: not a Shiver preferences store: {}. {}", file_.string(),
                                     why, kMoveAwayAdvice));
    }

    void createParentDirectory() const {
        std::error_code error;
        if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), error);
        if (error)
            throw StoreError("preferences store " + file_.string() + ": cannot create its directory (" +
                             error.message() + "). Check the path and its permissions.");
    }

    Statement prepare(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        if (int rc = sqlite().prepareV3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
            rc != SQLITE_OK)
            fail("cannot read the file", rc);
        return Statement(statement);
    }

    void execute(const char* sql) const {
        Statement statement = prepare(sql);
        int rc;
        while ((rc = sqlite().step(statement.get())) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE) fail("cannot read the file", rc);
    }

    // Reading the whole file up front turns a damaged file into an error at
    // open instead of a surprise in the middle of a run.
    void checkIntegrity() const {
        Statement check = prepare("PRAGMA quick_check");
        int rc = sqlite().step(check.get());
        if (rc != SQLITE_ROW) fail("cannot read the file", rc);
        if (auto result = columnText(check.get(), 0); result != "ok")
            fail("the check found \"" + std::string(result) + "\"", SQLITE_CORRUPT);
    }

    // Creates the table in an empty database; refuses any other database.
    void ensureTable() const {
        Statement columns = prepare("SELECT name, pk FROM pragma_table_info('prefs')");
        constexpr std::array<std::pair<std::string_view, int>, 3> kColumns = {{{"key", 1}, {"type", 0}, {"value", 0}}};
        size_t count = 0;
        bool matches = true;
        while (sqlite().step(columns.get()) == SQLITE_ROW) {
            matches = matches && count < kColumns.size() && columnText(columns.get(), 0) == kColumns[count].first &&
                      sqlite().columnInt(columns.get(), 1) == kColumns[count].second;
            ++count;
        }
        if (count > 0) {
            if (!matches || count != kColumns.size())
                notAStore("its table \"prefs\" does not have the columns (key, type, value)");
            return;
        }
        Statement objects = prepare("SELECT count(*) FROM sqlite_schema");
        if (int rc = sqlite().step(objects.get()); rc != SQLITE_ROW) fail("cannot read the file", rc);
        if (sqlite().columnInt(objects.get(), 0) != 0) notAStore("the database holds other data and no table \"prefs\"");
        execute("CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value)");
    }

    static void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
        sqlite().bindText64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }

    static std::string_view columnText(sqlite3_stmt* statement, int column) {
        auto* text = reinterpret_cast<const char*>(sqlite().columnText(statement, column));
        return text ? std::string_view(text, sqlite().columnBytes(statement, column)) : std::string_view();
    }

    std::filesystem::path file_;
    struct Unmap {
        void operator()(const unsigned char* header) const { munmap(const_cast<unsigned char*>(header), kHeaderBytes); }
    };

    FileDescriptor lock_;  // closed after the database, releasing the lock last
    std::unique_ptr<const unsigned char, Unmap> header_;
    Database db_;
    Statement upsert_;
    Statement deleteAll_;
    Statement dataVersion_;
    int64_t seenChange_ = 0;
    Entries entries_;
};

// An unset or empty variable counts as absent.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

std::unique_ptr<PrefsStore> makeMemoryStore() { return std::make_unique<MemoryStore>(); }

std::unique_ptr<PrefsStore> openSqliteStore(const std::filesystem::path& file) {
    return std::make_unique<SqliteStore>(file);
}

std::filesystem::path defaultStorePath() {
    if (const char* path = environment("SHIVER_PREFS")) return path;
    std::filesystem::path base;
    // Relative data homes are to be ignored.
    if (const char* dataHome = environment("XDG_DATA_HOME"); dataHome && std::filesystem::path(dataHome).is_absolute())
        base = dataHome;
    else if (const char* home = environment("HOME"))
        base = std::filesystem::path(home) / ".local" / "share";
    else
        throw StoreError("cannot place the preferences store: HOME is not set. Set SHIVER_PREFS to a file path.");
    return base / "shiver" / "prefs.sqlite";
}

}  // namespace shiver
