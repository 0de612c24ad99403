/*
 * Fills a table of function pointers from the SQLite shared library at run time, so the program
 * itself needs no link to it. The first call of sqlite() opens the library and binds each function
 * by name; a failure at any step throws, so callers never see a partly filled table.
 */
#include "platform/core/sqlite_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include "platform/core/prefs_store.h"

namespace shiver {
namespace {

// The name the loader knows the library by, with the interface version that
// every SQLite 3 keeps.
constexpr const char* kLibraryName = "libsqlite3.so.0";

// F is deduced from the table's member, whose type comes from the SQLite header, so the untyped
// address gets the matching signature.
template <class F>
void bind(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) throw StoreError(fmt::format("{} has no function {}: install SQLite 3.20 or newer", kLibraryName, name));
}

SqliteLibrary load() {
    // RTLD_NOW resolves the library's own undefined symbols here, so a broken install fails at
    // this check and not in a later call.
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw StoreError(fmt::format("cannot load SQLite for the preferences store ({}): install SQLite 3 "
                                     "(Debian: libsqlite3-0), or keep the store in memory with --memory-prefs",
                                     dlerror()));
    SqliteLibrary l;
    bind(library, l.openV2, "sqlite3_open_v2");
    bind(library, l.close, "sqlite3_close");
    bind(library, l.dbReadonly, "sqlite3_db_readonly");
    bind(library, l.busyTimeout, "sqlite3_busy_timeout");
    bind(library, l.errstr, "sqlite3_errstr");
    // This function first appeared in SQLite 3.20, which sets the minimum version named in bind's
    // message.
    bind(library, l.prepareV3, "sqlite3_prepare_v3");
    bind(library, l.step, "sqlite3_step");
    bind(library, l.reset, "sqlite3_reset");
    bind(library, l.finalize, "sqlite3_finalize");
    bind(library, l.clearBindings, "sqlite3_clear_bindings");
    bind(library, l.bindInt, "sqlite3_bind_int");
    bind(library, l.bindDouble, "sqlite3_bind_double");
    bind(library, l.bindText64, "sqlite3_bind_text64");
    bind(library, l.columnType, "sqlite3_column_type");
    bind(library, l.columnInt, "sqlite3_column_int");
    bind(library, l.columnInt64, "sqlite3_column_int64");
    bind(library, l.columnDouble, "sqlite3_column_double");
    bind(library, l.columnText, "sqlite3_column_text");
    bind(library, l.columnBytes, "sqlite3_column_bytes");
    return l;  // the library stays loaded for the rest of the process
}

}  // namespace

const SqliteLibrary& sqlite() {
    // Initialised once even with several threads calling; if load() throws, the next call tries
    // again.
    static const SqliteLibrary library = load();
    return library;
}

}  // namespace shiver
