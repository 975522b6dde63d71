// One prepared SQL statement of a settings store, its parameters always bound, never spliced.
#include "platform/registry/SqlStatement.h"

#include <sqlite3.h>

#include "platform/registry/Store.h"

// Carries one SQLite statement from compilation to finalizing: bind, step, read the columns of the
// current row, reset. KeyTree gets its statements by reference from Store::Prepare and resets them
// after use. SQLite errors go to the store's Fail, so the store must outlive the statement.
SqlStatement::SqlStatement(Store& store, const char* sql) : store_(store) {
    const int rc = sqlite3_prepare_v3(store.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                      &statement_, nullptr);
    if (rc != SQLITE_OK) store.Fail(rc);
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(statement_);
}

SqlStatement& SqlStatement::Bind(int index, std::int64_t number) {
    const int rc = sqlite3_bind_int64(statement_, index, number);
    if (rc != SQLITE_OK) store_.Fail(rc);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as Fold(name) may be gone
// before Step.
SqlStatement& SqlStatement::Bind(int index, std::string_view text) {
    // A null pointer would bind NULL; an empty text must stay an empty text.
    const int rc = sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(),
                                     static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) store_.Fail(rc);
    return *this;
}

SqlStatement& SqlStatement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
    static const std::uint8_t none = 0;
    // The address of none keeps empty data a zero-length blob, since a null pointer would bind
    // NULL.
    const int rc = sqlite3_bind_blob(statement_, index, bytes.empty() ? &none : bytes.data(),
                                     static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) store_.Fail(rc);
    return *this;
}

bool SqlStatement::Step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Reset first, because Fail does not return and the statement would otherwise stay mid-run.
    sqlite3_reset(statement_);
    store_.Fail(rc);
}

void SqlStatement::Run() {
    while (Step()) {
    }
    Reset();
}

void SqlStatement::Reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bindings, so they are cleared separately and cannot leak into the
    // next use.
    sqlite3_clear_bindings(statement_);
}

std::int64_t SqlStatement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string SqlStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The byte count is asked after the text, so it measures the UTF-8 form; NULL reads as empty.
    return text ? std::string(text, sqlite3_column_bytes(statement_, column)) : std::string();
}

std::string SqlStatement::Blob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return bytes ? std::string(bytes, sqlite3_column_bytes(statement_, column)) : std::string();
}
