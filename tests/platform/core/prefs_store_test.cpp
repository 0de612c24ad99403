/*
 * Tests the preferences store in its two forms, in memory and in an SQLite file. Tests of the
 * common behaviour are typed and run once for each form; the rest deal with the file: reopening,
 * killed processes, locks, other writers, damaged or foreign files and the default path. They use
 * real files in a directory of their own, and some open a second SQLite connection to play another
 * program. A file store turns away a second opener while it is open, so a test has to close one
 * store before it opens the same file again.
 */
#include "platform/core/prefs_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

#include "platform/core/trace.h"

namespace shiver {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string, and
        // afterwards it holds the real name.
        std::string pattern = (fs::temp_directory_path() / "shiver_prefs_XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Gives an empty string for a file that cannot be opened, with no error.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held before.
void writeBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A failed ASSERT here returns from this function only; the test that called it runs on, though it
// is marked as failed.
void runSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Values at the edges of each type, and strings that would break SQL built by concatenation.
const int kSampleInts[] = {INT_MIN, -1, 0, 7, INT_MAX};
// Negative zero and NaN are here because == cannot check them: -0.0f equals 0.0f, and NaN does not
// equal itself.
const float kSampleFloats[] = {0.1f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
// The last string is given its length of 10, three letters, the nul and six more, since a plain
// literal would end at the nul.
const std::string kSampleStrings[] = {"", "it's \"quoted\"", "x'); DROP TABLE prefs; --", "ünïcødé ✓",
                                      "\xff\xfe not utf-8", std::string("nul\0inside", 10)};

// Each sample string is used as its own key too, so keys go through the same awkward characters as
// values.
void writeSamples(PrefsStore& store) {
    for (size_t i = 0; i < std::size(kSampleInts); ++i) store.setInt("int" + std::to_string(i), kSampleInts[i]);
    for (size_t i = 0; i < std::size(kSampleFloats); ++i) store.setFloat("float" + std::to_string(i), kSampleFloats[i]);
    for (size_t i = 0; i < std::size(kSampleStrings); ++i) store.setString(kSampleStrings[i], kSampleStrings[i]);
}

// The fallbacks, 1 and "missing", are not among the samples, so a lost key cannot pass for a
// stored value.
void expectSamples(const PrefsStore& store) {
    for (size_t i = 0; i < std::size(kSampleInts); ++i)
        EXPECT_EQ(store.getInt("int" + std::to_string(i), 1), kSampleInts[i]);
    for (size_t i = 0; i < std::size(kSampleFloats); ++i) {
        float read = store.getFloat("float" + std::to_string(i), 1);
        // NaN is only checked to be some NaN; the other floats have to match bit for bit, which
        // tells -0.0f from 0.0f.
        if (std::isnan(kSampleFloats[i])) EXPECT_TRUE(std::isnan(read)) << i;
        else EXPECT_EQ(std::bit_cast<uint32_t>(read), std::bit_cast<uint32_t>(kSampleFloats[i])) << i;
    }
    for (auto& s : kSampleStrings) EXPECT_EQ(store.getString(s, "missing"), s);
}

// The kinds share one open function, so the fixture can make either store in the same way; this
// one has no use for the directory.
struct MemoryKind {
    static std::unique_ptr<PrefsStore> open(const fs::path&) { return makeMemoryStore(); }
};
struct SqliteKind {
    static std::unique_ptr<PrefsStore> open(const fs::path& dir) { return openSqliteStore(dir / "prefs.sqlite"); }
};

template <class Kind>
class PrefsStoreTest : public testing::Test {
protected:
    // Has to stay above the store: the store's initializer uses the path, and members are
    // destroyed in reverse, so the store closes before its directory is removed.
    TempDir dir;
    std::unique_ptr<PrefsStore> store = Kind::open(dir.path());
};

// Gives the typed tests readable names in place of numbers.
struct KindNames {
    template <class Kind>
    static std::string GetName(int) { return std::is_same_v<Kind, MemoryKind> ? "Memory" : "Sqlite"; }
};
using StoreKinds = testing::Types<MemoryKind, SqliteKind>;
TYPED_TEST_SUITE(PrefsStoreTest, StoreKinds, KindNames);

TYPED_TEST(PrefsStoreTest, MissingKeysYieldTheDefault) {
    // Read through a const reference, which shows that looking up a missing key needs no change to
    // the store. The this-> is needed because the fixture's base depends on the template
    // parameter.
    const PrefsStore& store = *this->store;
    EXPECT_FALSE(store.hasKey("Level"));
    EXPECT_EQ(store.getInt("Level"), 0);
    EXPECT_EQ(store.getInt("Level", 1), 1);
    EXPECT_EQ(store.getFloat("MusicVolume"), 0.0f);
    EXPECT_EQ(store.getFloat("MusicVolume", 0.75f), 0.75f);
    EXPECT_EQ(store.getString("name"), "");
    EXPECT_EQ(store.getString("name", "none"), "none");
}

TYPED_TEST(PrefsStoreTest, ValuesRoundTripExactly) {
    writeSamples(*this->store);
    expectSamples(*this->store);
}

TYPED_TEST(PrefsStoreTest, KeysAreCaseSensitive) {
    this->store->setInt("Level", 7);
    this->store->setInt("level", 2);
    EXPECT_EQ(this->store->getInt("Level"), 7);
    EXPECT_EQ(this->store->getInt("level"), 2);
}

// Reads with the fallbacks -1, -1.5f and "default" after the writes of each case.
TYPED_TEST(PrefsStoreTest, ReadingAnotherTypeYieldsTheDefault) {
    // Each case writes "Level" and gives what the three getters must then return; only the getter
    // of the last written type may return the stored value, the others return their fallback.
    struct Case {
        const char* name;
        std::function<void(PrefsStore&)> write;
        int asInt;
        float asFloat;
        std::string asString;
    };
    const Case cases[] = {
        {"int", [](PrefsStore& s) { s.setInt("Level", 7); }, 7, -1.5f, "default"},
        {"float", [](PrefsStore& s) { s.setFloat("Level", 0.5f); }, -1, 0.5f, "default"},
        {"numeric string", [](PrefsStore& s) { s.setString("Level", "7"); }, -1, -1.5f, "7"},
        {"int replaced by string",
         [](PrefsStore& s) {
             s.setInt("Level", 7);
             s.setString("Level", "a");
         },
         -1, -1.5f, "a"},
        {"int replaced by an equal float",
         [](PrefsStore& s) {
             // 1 and 1.0f are equal as numbers, so a store that compared only values would skip
             // the second write and leave the type as int.
             s.setInt("Level", 1);
             s.setFloat("Level", 1.0f);
         },
         -1, 1.0f, "default"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store and one key, so each has to start without the value of the
        // case before.
        this->store->deleteAll();
        c.write(*this->store);
        // The key exists whatever its type, so a getter that returns its fallback does not mean
        // that the key is missing.
        EXPECT_TRUE(this->store->hasKey("Level"));
        EXPECT_EQ(this->store->getInt("Level", -1), c.asInt);
        EXPECT_EQ(this->store->getFloat("Level", -1.5f), c.asFloat);
        EXPECT_EQ(this->store->getString("Level", "default"), c.asString);
    }
}

TYPED_TEST(PrefsStoreTest, DeleteAllRemovesEveryKey) {
    writeSamples(*this->store);
    this->store->deleteAll();
    EXPECT_FALSE(this->store->hasKey("int0"));
    EXPECT_FALSE(this->store->hasKey("float0"));
    EXPECT_FALSE(this->store->hasKey(kSampleStrings[1]));
    // The store has to be usable after the clear, not just empty.
    this->store->setInt("Level", 2);
    EXPECT_EQ(this->store->getInt("Level"), 2);
}

// The store writes to the trace through the pointer it was given, and the trace is a local that
// goes before the fixture's store, so nothing may be written after it.
TYPED_TEST(PrefsStoreTest, WritesAndClearsAreTraced) {
    this->store->setInt("untraced", 1);
    Trace trace;
    this->store->setTrace(&trace);
    this->store->setInt("Level", 3);
    // The same value again is a second event: the trace records calls, not changes.
    this->store->setInt("Level", 3);
    this->store->setFloat("MusicVolume", 0.5f);
    this->store->setString("name", "a\"b");
    this->store->deleteAll();

    Json recorded = Json::array();
    for (auto* e : trace.ofKind("store")) recorded.push_back(e->data);
    EXPECT_EQ(recorded, Json::parse(R"([
        {"op":"set","key":"Level","type":"int","value":3},
        {"op":"set","key":"Level","type":"int","value":3},
        {"op":"set","key":"MusicVolume","type":"float","value":0.5},
        {"op":"set","key":"name","type":"string","value":"a\"b"},
        {"op":"deleteAll"}
    ])"));
    // The store recorded no events of any other kind.
    EXPECT_EQ(trace.events().size(), recorded.size());
}

TEST(SqlitePrefsStore, ValuesAndClearsSurviveAReopen) {
    TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite";
    // The store is a temporary and closes at the end of this statement, before the next line opens
    // the file again.
    writeSamples(*openSqliteStore(file));
    auto store = openSqliteStore(file);
    expectSamples(*store);

    store->deleteAll();
    // Closes the file before it is opened again below.
    store.reset();
    EXPECT_FALSE(openSqliteStore(file)->hasKey("int0"));
}

TEST(SqlitePrefsStore, AcknowledgedWritesSurviveAKilledProcess) {
    TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite";
    // The fork comes before any store is opened, so the child does not inherit an open SQLite
    // connection, which must not be carried across a fork.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto store = openSqliteStore(file);
        store->setInt("Level", 5);
        store->setFloat("MusicVolume", 0.25f);
        // SIGKILL cannot be caught, so the two values are kept only if they were handed to the
        // file before the setters returned.
        raise(SIGKILL);  // no destructors, no close
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto store = openSqliteStore(file);
    EXPECT_EQ(store->getInt("Level"), 5);
    EXPECT_EQ(store->getFloat("MusicVolume"), 0.25f);
}

// A child writes progress keys in a loop and reports each write once its call
// has returned; it is killed at a random moment after a random number of
// reports (none: while it opens the store or makes its first write). After
// every kill the store opens and holds every reported write.
TEST(SqlitePrefsStore, ReportedWritesSurviveSigkillAtRandomMoments) {
    constexpr int kTrials = 60;
    TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite";
    // The fixed seed gives the same report counts and delays in each run, though the moment at
    // which a kill lands still depends on scheduling.
    std::mt19937 random(16);
    std::uniform_int_distribution<int> reportsBeforeKill(0, 12), delayMicroseconds(0, 3000);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child only writes to the pipe and the parent only reads from it, so each closes
            // the end it does not use.
            close(pipeEnds[0]);
            auto store = openSqliteStore(file);
            for (int i = 0;; ++i) {
                // Makes the values grow from trial to trial: write 7 of trial 3 stores 300007.
                // This holds while a trial makes fewer than 100000 writes.
                store->setInt("Level", trial * 100000 + i);
                store->setString(fmt::format("t{}_{}", trial, i), "done");
                // Sent only after both setters have returned, so a report of i vouches for both
                // keys. An int is small enough for a pipe to take it whole, so a kill leaves no
                // half report. A failed report exits with 3, which the parent's check for SIGKILL
                // then catches.
                if (write(pipeEnds[1], &i, sizeof i) != sizeof i) _exit(3);
            }
        }
        // Without this the parent would itself hold the pipe open for writing, and the loop that
        // drains it after the kill would wait for ever instead of meeting the end.
        close(pipeEnds[1]);
        // The number of the last reported write, or -1 if there was none. Reports sent before the
        // kill but not yet read are taken in after it, so they count too.
        int last = -1, i;
        for (int wait = reportsBeforeKill(random); wait > 0 && read(pipeEnds[0], &i, sizeof i) == sizeof i; --wait) last = i;
        usleep(delayMicroseconds(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        while (read(pipeEnds[0], &i, sizeof i) == sizeof i) last = i;
        close(pipeEnds[0]);

        std::unique_ptr<PrefsStore> store;
        // Opening must also not be held up by anything the killed process left, such as its claim
        // on the file.
        ASSERT_NO_THROW(store = openSqliteStore(file));
        // Nothing was reported in this trial, so there is nothing the store has to hold from it.
        if (last < 0) continue;
        // At least, not exactly: the child may have stored a higher number and been killed before
        // it could report it.
        EXPECT_GE(store->getInt("Level"), trial * 100000 + last);
        for (int w = 0; w <= last; ++w) ASSERT_EQ(store->getString(fmt::format("t{}_{}", trial, w)), "done") << w;
    }
}

// A write that fails mid-run (another program holds the file's write lock)
// says which key and why, and the file keeps every earlier write; a second
// writer is turned away naming this process, and the first writes on; a value
// another program changed meanwhile is written back, not skipped as unchanged.
TEST(SqlitePrefsStore, NothingIsLostWhenAWriteFailsOrASecondWriterComes) {
    TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite";
    auto store = openSqliteStore(file);
    store->setInt("Level", 2);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // Takes the write lock at once, without changing anything; the store can still read the file
    // but not write to it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        store->setInt("Level", 3);
        ADD_FAILURE() << "written";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string() + ": cannot write key \"Level\": the file is locked by another program"),
                  std::string::npos) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    // The failed write must not stay behind in what the store returns: it gives 2, as the file
    // does, not the refused 3.
    EXPECT_EQ(store->getInt("Level"), 2) << "the copy follows the file";

    try {
        // The first store is still open in this same process, so the process named as the user is
        // this one.
        openSqliteStore(file);
        ADD_FAILURE() << "opened twice";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(fmt::format("in use by process {}", getpid())), std::string::npos) << e.what();
    }

    // The file now holds 5 while the store last wrote 2, so the next write of 2 looks unchanged
    // from the store's side.
    ASSERT_EQ(sqlite3_exec(other, "UPDATE prefs SET value = 5 WHERE key = 'Level'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    store->setInt("Level", 2);
    store.reset();
    EXPECT_EQ(openSqliteStore(file)->getInt("Level"), 2);
}

// Another program's change is noticed whatever the file's journal mode, and
// after the store's own writes as well as before them.
TEST(SqlitePrefsStore, UnchangedWritesNoticeAnotherProgramsChanges) {
    // A rollback journal and a write-ahead log record changes in different ways, so a sign of
    // outside changes that works for one may fail for the other.
    for (const char* mode : {"DELETE", "WAL"}) {
        TempDir dir;
        fs::path file = dir.path() / "prefs.sqlite";
        auto store = openSqliteStore(file);
        store->setInt("Level", 1);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        sqlite3_exec(other, fmt::format("PRAGMA journal_mode = {}", mode).c_str(), nullptr, nullptr, nullptr);
        for (int round = 0; round < 2; ++round) {
            // In the first round this changes 1 to 2; in the second the value is 2 already.
            store->setInt("Level", 2);
            // The round number differs each time, so the store makes a real write of its own just
            // before the other program's change.
            store->setInt("Other", round);
            ASSERT_EQ(sqlite3_exec(other, "UPDATE prefs SET value = 7 WHERE key = 'Level'", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            // Equal to what the store last wrote, but the file holds 7 by now, so the write has to
            // go through.
            store->setInt("Level", 2);
            sqlite3_stmt* read = nullptr;
            // Read through the other connection, since that shows the file itself and not what the
            // store remembers.
            sqlite3_prepare_v2(other, "SELECT value FROM prefs WHERE key = 'Level'", -1, &read, nullptr);
            ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int(read, 0), 2) << mode << ", round " << round;
            // A statement left open would keep sqlite3_close from closing the connection.
            sqlite3_finalize(read);
        }
        sqlite3_close(other);
    }
}

TEST(SqlitePrefsStore, OpeningCreatesTheFileAndItsDirectories) {
    TempDir dir;
    fs::path file = dir.path() / "a" / "b" / "prefs.sqlite";
    // Neither "a" nor "b" exists yet; opening the store has to make both.
    openSqliteStore(file)->setInt("Level", 2);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(openSqliteStore(file)->getInt("Level"), 2);
}

TEST(SqlitePrefsStore, RefusesFilesThatAreNotAStoreAndLeavesThemUntouched) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* cause;
    };
    const Case cases[] = {
        {"random bytes",
         [](const fs::path& f) {
             std::string bytes(8192, '\0');
             // Computed from the index, so the bytes are the same in each run.
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
             writeBytes(f, bytes);
         },
         "not an SQLite database"},
        {"text", [](const fs::path& f) { writeBytes(f, "Level=3\n"); }, "not an SQLite database"},
        {"other tables", [](const fs::path& f) { runSql(f, "CREATE TABLE scores (name TEXT, points INT)"); },
         "not a Shiver preferences store: the database holds other data"},
        {"other columns", [](const fs::path& f) { runSql(f, "CREATE TABLE prefs (k TEXT PRIMARY KEY, v)"); },
         "not a Shiver preferences store: its table"},
        {"no primary key", [](const fs::path& f) { runSql(f, "CREATE TABLE prefs (key TEXT, type TEXT, value)"); },
         "not a Shiver preferences store: its table"},
        {"damaged page",
         [](const fs::path& f) {
             openSqliteStore(f)->setInt("Level", 3);
             std::string bytes = readBytes(f);
             // Makes sure that the eight bytes replaced next are inside the file; replace would
             // throw if they began past its end.
             ASSERT_GT(bytes.size(), 4096u + 8);
             // The first 4096 bytes stay as they are, so the file still begins as an SQLite
             // database and the damage shows only further in.
             bytes.replace(4096, 8, 8, '\xff');  // the header of the table's first page
             writeBytes(f, bytes);
         },
         "the file is damaged"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path() / "prefs.sqlite";
        c.make(file);
        // Taken after the file is made and before it is opened, to compare with what the refusal
        // leaves.
        std::string before = readBytes(file);
        try {
            openSqliteStore(file);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Move the file away"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readBytes(file), before);
        // The file is the only entry, so the refused open left no journal or lock file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(SqlitePrefsStore, ALockedStoreSaysSoAndIsLeftAsItIs) {
    TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite";
    openSqliteStore(file)->setInt("Level", 4);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // Stronger than the write lock: with a rollback journal it shuts out readers too, so the store
    // cannot even look at the file.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        openSqliteStore(file);
        ADD_FAILURE() << "opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("locked by another program"), std::string::npos) << e.what();
        // A locked file is a good store that someone is using, so the message must not advise
        // moving it away.
        EXPECT_EQ(std::string(e.what()).find("Move the file away"), std::string::npos) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(openSqliteStore(file)->getInt("Level"), 4);
}

// File permissions do not bind the superuser: as root, the store is opened
// by a child that has become an ordinary user.
TEST(SqlitePrefsStore, AReadOnlyStoreSaysSo) {
    TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite";
    openSqliteStore(file)->setInt("Level", 4);
    // mkdtemp makes a directory only its owner may enter. Others need to read and enter it here,
    // or the child below would fail to reach the file instead of finding it read-only. The owner
    // keeps write access, so the directory can be removed.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // False means either that the store opened or that it failed for another reason.
    auto opensReadOnly = [&] {
        try {
            openSqliteStore(file);
        } catch (const StoreError& e) {
            return std::string(e.what()).find("the file is read-only") != std::string::npos;
        }
        return false;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(opensReadOnly());
        return;
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        // The exit status is how the result gets back, because a failed EXPECT in the child would
        // not be seen by the parent. _exit also leaves without running the destructors, so the
        // child does not remove the directory the parent still uses.
        _exit(opensReadOnly() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened or another error; 2: could not become an ordinary user";
}

TEST(SqlitePrefsStore, ReportsPathsItCannotUse) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    writeBytes(dir.path() / "plain", "x");
    // One path is itself a directory; the other has a plain file where a directory is needed, so
    // its parent cannot be made.
    for (fs::path file : {dir.path() / "folder", dir.path() / "plain" / "prefs.sqlite"}) {
        SCOPED_TRACE(file);
        try {
            openSqliteStore(file);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
}

TEST(DefaultStorePath, FollowsTheEnvironment) {
    struct Case {
        const char* prefs;
        const char* dataHome;
        const char* home;
        std::optional<fs::path> expected;  // none: no path can be placed
    };
    // The first variable gives the file itself, the other two a directory to build the path from.
    // A relative XDG_DATA_HOME is passed over in favour of HOME, and with none of the three set
    // there is an error rather than a guess.
    const Case cases[] = {
        {"/x/p.sqlite", "/d", "/h", "/x/p.sqlite"},
        {"", "/d", "/h", "/d/shiver/prefs.sqlite"},
        {nullptr, "relative", "/h", "/h/.local/share/shiver/prefs.sqlite"},
        {nullptr, nullptr, "/h", "/h/.local/share/shiver/prefs.sqlite"},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    const char* names[] = {"SHIVER_PREFS", "XDG_DATA_HOME", "HOME"};
    std::optional<std::string> saved[3];
    // Copied into strings, because changing the environment may invalidate the pointers that
    // getenv returned.
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(names[i])) saved[i] = v;
    // A null removes the variable, which differs from setting it to an empty text.
    auto set = [&](int i, const char* v) { v ? setenv(names[i], v, 1) : unsetenv(names[i]); };

    for (auto& c : cases) {
        set(0, c.prefs), set(1, c.dataHome), set(2, c.home);
        if (c.expected) EXPECT_EQ(defaultStorePath(), *c.expected);
        else EXPECT_THROW(defaultStorePath(), StoreError);
    }
    // Puts back what was there, and removes variables that were not set before, so later tests in
    // the process see the environment as it was.
    for (int i = 0; i < 3; ++i) set(i, saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace
}  // namespace shiver
