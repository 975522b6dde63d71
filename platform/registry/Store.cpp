// One connection to one settings database file; its schema is made on first use.
#include "platform/registry/Store.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry/store_location.h"

namespace {

// Marks a database as a settings store, so that someone else's database is never taken over.
constexpr std::int64_t kApplicationId = 0x4C435247;  // "LCRG"
constexpr int kBusyTimeoutMs = 15000;
constexpr int kSetUpRetryMs = 20;

thread_local std::string t_lastError;

const char* const kSchema = R"sql(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    class TEXT NOT NULL,
    written INTEGER NOT NULL,
    UNIQUE(parent, fold));
CREATE TABLE vals(
    key INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, fold)) WITHOUT ROWID;
CREATE INDEX vals_order ON vals(key, seq);
INSERT INTO keys(id, parent, name, fold, class, written) VALUES(1, 0, '', '', '', 0);
PRAGMA application_id = 1279480391;
PRAGMA user_version = 1;
)sql";

LONG CodeOf(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return ERROR_BADDB;
        case SQLITE_CANTOPEN:
            return ERROR_CANTOPEN;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_PERM:
            return ERROR_CANTWRITE;
        default:
            return ERROR_CANTREAD;
    }
}

std::int64_t PragmaNumber(Store& store, const char* sql) {
    SqlStatement& pragma = store.Prepare(sql);
    const std::int64_t value = pragma.Step() ? pragma.Int(0) : 0;
    pragma.Reset();
    return value;
}

// The nearest folder above path that exists, when it is something other than a folder:
// SQLite would only say that it cannot open the file.
std::string FolderThatIsAFile(const std::filesystem::path& path) {
    std::error_code failed;
    for (auto folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        const auto status = std::filesystem::status(folder, failed);
        if (std::filesystem::exists(status))
            return std::filesystem::is_directory(status) ? "" : folder.string();
        if (folder == folder.parent_path()) break;
    }
    return "";
}

// The machine-wide store is read by every account but written by its owner alone. A WAL
// database can only be read by someone who may write its -shm file, or create it in the
// folder when it is gone; a rollback journal asks readers for nothing but read access.
bool SharedByEveryUser(const std::string& path) {
    return path == StorePath(true);
}

}  // namespace

std::string RegLastStoreError() {
    return t_lastError;
}

void RegClearStoreError() {
    t_lastError.clear();
}

Store::Store(std::string path) : path_(std::move(path)) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    if (const std::string file = FolderThatIsAFile(path_); !file.empty()) {
        t_lastError =
            "cannot open the settings store " + path_ + ": " + file + " is a file, not a folder";
        throw StoreError{ERROR_CANTOPEN, t_lastError};
    }
    const int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const StoreError error{CodeOf(rc), "cannot open the settings store " + path_ + ": " +
                                               (db_ ? sqlite3_errmsg(db_) : "out of memory")};
        sqlite3_close(db_);
        t_lastError = error.text;
        throw error;
    }
    try {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db_, 1);
        // Each call opens its own connection; leaving the checkpoint to the WAL's size keeps
        // a call from paying for one.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // A connection's first read of a store that another program is turning to WAL, or
        // whose shared memory another is setting up, is refused as busy at once, without the
        // busy timeout: it is tried again until the timeout has passed.
        // By the clock: an attempt may itself have waited out the busy timeout.
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        for (;;) {
            try {
                SetUp();
                break;
            } catch (const StoreError& error) {
                if (!error.busy || std::chrono::steady_clock::now() >= giveUp) throw;
                statements_.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(kSetUpRetryMs));
            }
        }
    } catch (...) {
        statements_.clear();
        sqlite3_close(db_);
        throw;
    }
}

void Store::SetUp() {
    // The first read of the file: one that is not a database fails here, untouched.
    const bool shared = SharedByEveryUser(path_);
    if (PragmaNumber(*this, "PRAGMA application_id") != kApplicationId)
        MakeSchema(shared);
    else if (shared && sqlite3_db_readonly(db_, "main") == 0)
        UseRollbackJournal();
    // Every commit reaches the disk before the call returns.
    Execute("PRAGMA synchronous=FULL");
    // A WAL emptied by a checkpoint shrinks back instead of keeping its largest size.
    Execute("PRAGMA journal_size_limit=1048576");
}

Store::~Store() {
    statements_.clear();
    sqlite3_close(db_);
}

void Store::MakeSchema(bool shared) {
    // The look at what the file holds and the schema are one write transaction: programs
    // that open a new store at once make it one after another, and each later one finds it
    // made instead of taking the first one's half-made tables for someone else's database.
    // Someone else's database keeps every byte: taking the lock writes nothing.
    Execute("BEGIN IMMEDIATE");
    try {
        if (PragmaNumber(*this, "PRAGMA application_id") != kApplicationId) {
            if (PragmaNumber(*this, "SELECT count(*) FROM sqlite_master") != 0) RefuseForeign();
            Execute(kSchema);
        }
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // Outside a transaction, as the mode can only change there; the same mode set again by
    // each program that made the store at once changes nothing.
    Execute(shared ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL");
}

void Store::UseRollbackJournal() {
    // A machine store made in WAL mode is turned over by the first program that may write
    // it, the package's install among them. Another program holding it open only
    // postpones this: the mode stays as it was, which loses nothing.
    SqlStatement& mode = Prepare("PRAGMA journal_mode");
    const bool wal = mode.Step() && mode.Text(0) == "wal";
    mode.Reset();
    if (wal) sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
}

void Store::RefuseForeign() const {
    t_lastError = path_ + " is not a settings store; it has been left untouched";
    throw StoreError{ERROR_BADDB, t_lastError};
}

SqlStatement& Store::Prepare(const char* sql) {
    auto& slot = statements_[sql];
    if (!slot) slot = std::make_unique<SqlStatement>(*this, sql);
    return *slot;
}

void Store::Execute(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
}

void Store::Fail(int rc) const {
    const LONG code = CodeOf(rc);
    const bool busy = (rc & 0xFF) == SQLITE_BUSY;
    std::string text;
    if (code == ERROR_BADDB)
        text = path_ + " is damaged or is not a settings store (" + sqlite3_errmsg(db_) +
               "); it has been left untouched";
    else if (busy)
        text = "the settings store " + path_ + " stayed busy: another program holds it";
    else if ((rc & 0xFF) == SQLITE_READONLY)
        text = "the settings store " + path_ + " may only be read by this user";
    else
        text = "settings store " + path_ + ": " + sqlite3_errmsg(db_);
    t_lastError = text;
    throw StoreError{code, text, busy};
}

bool Store::TransactionLost() const {
    return sqlite3_get_autocommit(db_) != 0;
}
