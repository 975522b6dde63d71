// One connection to one settings database file; its schema is made on first use.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/registry/SqlStatement.h"

struct sqlite3;

// A failure of the store itself, as the registry call reports it: a result code and a
// text naming the file. Also kept for RegLastStoreError().
struct StoreError {
    LONG code;
    std::string text;
    bool busy = false;  // SQLite found the store busy: the same step may succeed later
};

class Store {
public:
    // Opens (creating when missing) the database at path. A file that is not a database,
    // or not one of ours, is refused without a byte of it changed. Throws StoreError.
    explicit Store(std::string path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& Path() const { return path_; }
    sqlite3* Handle() const { return db_; }

    // The statement for sql, prepared once per connection; sql must be a literal.
    SqlStatement& Prepare(const char* sql);
    void Execute(const char* sql);

    // Throws the StoreError that an SQLite result code means for this store.
    [[noreturn]] void Fail(int rc) const;

    // A transaction was begun and is gone: the library rolls it back whole after a full
    // disk or a failed write, and a statement now would run outside it.
    bool TransactionLost() const;

private:
    void SetUp();
    void MakeSchema(bool shared);
    void UseRollbackJournal();
    [[noreturn]] void RefuseForeign() const;

    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<const char*, std::unique_ptr<SqlStatement>> statements_;
};
