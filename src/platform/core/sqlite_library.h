#pragma once
// The SQLite functions the store calls, from the library loaded when the first
// store file opens: a run whose store stays in memory starts without mapping
// SQLite and binding its symbols, a good share of a headless start.
#include <sqlite3.h>

namespace shiver {

struct SqliteLibrary {
    decltype(&sqlite3_open_v2) openV2;
    decltype(&sqlite3_close) close;
    decltype(&sqlite3_db_readonly) dbReadonly;
    decltype(&sqlite3_busy_timeout) busyTimeout;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_prepare_v3) prepareV3;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_clear_bindings) clearBindings;
    decltype(&sqlite3_bind_int) bindInt;
    decltype(&sqlite3_bind_double) bindDouble;
    decltype(&sqlite3_bind_text64) bindText64;
    decltype(&sqlite3_column_type) columnType;
    decltype(&sqlite3_column_int) columnInt;
    decltype(&sqlite3_column_int64) columnInt64;
    decltype(&sqlite3_column_double) columnDouble;
    decltype(&sqlite3_column_text) columnText;
    decltype(&sqlite3_column_bytes) columnBytes;
};

/// The library, loaded on the first call; throws StoreError when it cannot be
/// loaded or lacks one of the functions.
const SqliteLibrary& sqlite();

}  // namespace shiver
