// One prepared SQL statement of a settings store, its parameters always bound, never spliced.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct sqlite3_stmt;
class Store;

class SqlStatement {
public:
    SqlStatement(Store& store, const char* sql);  // throws StoreError
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Parameters count from 1, as in the SQL.
    SqlStatement& Bind(int index, std::int64_t number);
    SqlStatement& Bind(int index, std::string_view text);
    SqlStatement& BindBlob(int index, std::span<const std::uint8_t> bytes);

    // True while a row is there to read; false when done. Throws StoreError on failure.
    bool Step();
    // Steps a statement that returns no rows (or whose rows do not matter), then resets it.
    void Run();
    void Reset();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::string Blob(int column) const;

private:
    Store& store_;
    sqlite3_stmt* statement_ = nullptr;
};
