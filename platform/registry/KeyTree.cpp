// The keys and values of one store, as rows: lookups and changes that registry calls make.
#include "platform/registry/KeyTree.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "platform/ascii_case.h"
#include "platform/registry/Store.h"

namespace {

// Times are kept in FILETIME steps, so a written time can be handed to registry callers without
// conversion.
std::int64_t FileTimeNow() {
    using namespace std::chrono;
    // FILETIME counts from 1601-01-01; the Unix epoch is 11644473600 seconds later.
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // Nanoseconds divided by 100 give 100-ns steps, and the offset's seconds are multiplied by
    // 10,000,000 steps each. One second after the Unix epoch gives 10,000,000 +
    // 116,444,736,000,000,000, well within 64 bits.
    return since1970.count() / 100 + 11644473600LL * 10000000LL;
}

// A view of the same memory, not a copy: data must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// The three numbers of sql's one row for key: a count and two lengths. sql must be a literal,
// as Store::Prepare keeps its statement by it.
std::array<std::uint32_t, 3> CountAndLongest(Store& store, std::int64_t key, const char* sql) {
    SqlStatement& q = store.Prepare(sql);
    q.Bind(1, key);
    // An aggregate without GROUP BY gives one row even when nothing matches, so the step is not
    // checked; ifnull in the callers' SQL turns the NULL of an empty max into 0.
    q.Step();
    const std::array<std::uint32_t, 3> numbers{static_cast<std::uint32_t>(q.Int(0)),
                                               static_cast<std::uint32_t>(q.Int(1)),
                                               static_cast<std::uint32_t>(q.Int(2))};
    // The statement is shared by later calls with the same SQL. Left on its row, it would refuse
    // new bindings and hold its read open.
    q.Reset();
    return numbers;
}

}  // namespace

std::string KeyTree::Fold(std::string_view name) {
    return UpperAscii(name);
}

bool KeyTree::Exists(std::int64_t key) {
    SqlStatement& q = store_.Prepare("SELECT 1 FROM keys WHERE id = ?1");
    q.Bind(1, key);
    const bool found = q.Step();
    q.Reset();
    return found;
}

// Looks one level down only, so a path has to be walked a name at a time. "Software" and
// "SOFTWARE" fold alike and find the same row.
std::optional<std::int64_t> KeyTree::Child(std::int64_t parent, std::string_view name) {
    SqlStatement& q = store_.Prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    q.Bind(1, parent).Bind(2, Fold(name));
    std::optional<std::int64_t> id;
    if (q.Step()) id = q.Int(0);
    q.Reset();
    return id;
}

std::int64_t KeyTree::AddChild(std::int64_t parent, std::string_view name,
                               std::string_view keyClass) {
    SqlStatement& q = store_.Prepare(
        "INSERT INTO keys(parent, name, fold, class, written) VALUES(?1, ?2, ?3, ?4, ?5)");
    q.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, keyClass).Bind(5, FileTimeNow());
    q.Run();
    Touch(parent);
    // Touch runs an UPDATE, which leaves the last insert's rowid alone, so this is still the new
    // key's id.
    return sqlite3_last_insert_rowid(store_.Handle());
}

std::uint32_t KeyTree::SubkeyCount(std::int64_t key) {
    SqlStatement& q = store_.Prepare("SELECT count(*) FROM keys WHERE parent = ?1");
    q.Bind(1, key);
    q.Step();
    const auto count = static_cast<std::uint32_t>(q.Int(0));
    q.Reset();
    return count;
}

// Does not check for subkeys itself; SubkeyCount tells a caller whether there are any.
void KeyTree::Remove(std::int64_t key) {
    SqlStatement& parentOf = store_.Prepare("SELECT parent FROM keys WHERE id = ?1");
    parentOf.Bind(1, key);
    // Read before the row is deleted, since afterwards nothing links the key to its parent. 0
    // stands for no parent found, and then no time is updated.
    const std::int64_t parent = parentOf.Step() ? parentOf.Int(0) : 0;
    parentOf.Reset();
    store_.Prepare("DELETE FROM vals WHERE key = ?1").Bind(1, key).Run();
    store_.Prepare("DELETE FROM keys WHERE id = ?1").Bind(1, key).Run();
    if (parent) Touch(parent);
}

// The index counts from 0 in folded-name order, and past the end there is none. Adding or removing
// a subkey shifts those sorted after it: once index 0 is removed, the old index 1 answers to 0.
std::optional<KeyTree::Key> KeyTree::SubkeyAt(std::int64_t key, std::uint32_t index) {
    SqlStatement& q = store_.Prepare(
        "SELECT name, class, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    q.Bind(1, key).Bind(2, std::int64_t{index});
    std::optional<Key> found;
    if (q.Step()) found = Key{q.Text(0), q.Text(1), q.Int(2)};
    q.Reset();
    return found;
}

// The index is a position among the rows, not a seq number, so gaps left by Erase do no harm: with
// seq 1 and 3 left, index 1 gives the value with seq 3.
std::optional<KeyTree::Value> KeyTree::ValueAt(std::int64_t key, std::uint32_t index) {
    SqlStatement& q = store_.Prepare(
        "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2");
    q.Bind(1, key).Bind(2, std::int64_t{index});
    std::optional<Value> found;
    if (q.Step()) found = Value{q.Text(0), static_cast<std::uint32_t>(q.Int(1)), q.Blob(2)};
    q.Reset();
    return found;
}

// The name returned is the one stored, which may differ in case from the one asked for.
std::optional<KeyTree::Value> KeyTree::Find(std::int64_t key, std::string_view name) {
    SqlStatement& q =
        store_.Prepare("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
    q.Bind(1, key).Bind(2, Fold(name));
    std::optional<Value> found;
    if (q.Step()) found = Value{q.Text(0), static_cast<std::uint32_t>(q.Int(1)), q.Blob(2)};
    q.Reset();
    return found;
}

void KeyTree::Set(std::int64_t key, std::string_view name, std::uint32_t type,
                  std::string_view data) {
    // A new value goes last: the first in a key gets seq 0 + 1 = 1, and after 1 and 4 comes 5.
    // When the folded name already exists, the conflict branch changes type and data alone, so the
    // seq just computed is dropped and the old name and place stay. This relies on (key, fold)
    // being unique in vals.
    SqlStatement& q = store_.Prepare(
        "INSERT INTO vals(key, seq, name, fold, type, data) "
        "VALUES(?1, (SELECT ifnull(max(seq), 0) + 1 FROM vals WHERE key = ?1), ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    q.Bind(1, key).Bind(2, name).Bind(3, Fold(name)).Bind(4, std::int64_t{type});
    // Bound as a blob so that zero bytes are kept and length(data) in Describe counts bytes.
    q.BindBlob(5, Bytes(data));
    q.Run();
    Touch(key);
}

bool KeyTree::Erase(std::int64_t key, std::string_view name) {
    SqlStatement& q = store_.Prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    q.Bind(1, key).Bind(2, Fold(name));
    q.Run();
    // Must be read before Touch, whose own UPDATE would replace the count.
    const bool erased = sqlite3_changes(store_.Handle()) > 0;
    if (erased) Touch(key);
    return erased;
}

// For an id with no row, the class stays empty and the time 0.
KeyTree::Info KeyTree::Describe(std::int64_t key) {
    Info info;
    SqlStatement& self = store_.Prepare("SELECT class, written FROM keys WHERE id = ?1");
    self.Bind(1, key);
    if (self.Step()) {
        info.keyClass = self.Text(0);
        info.written = self.Int(1);
    }
    self.Reset();
    // length() of text counts characters and stops at a zero byte; cast to a blob it counts bytes,
    // so "é" in UTF-8 is 2, the size a caller's buffer needs.
    const auto subkeys = CountAndLongest(
        store_, key,
        "SELECT count(*), ifnull(max(length(CAST(name AS BLOB))), 0), "
        "ifnull(max(length(CAST(class AS BLOB))), 0) FROM keys WHERE parent = ?1");
    info.subkeys = subkeys[0];
    info.maxSubkeyName = subkeys[1];
    info.maxClass = subkeys[2];
    const auto values = CountAndLongest(
        store_, key,
        "SELECT count(*), ifnull(max(length(CAST(name AS BLOB))), 0), "
        "ifnull(max(length(data)), 0) FROM vals WHERE key = ?1");
    info.values = values[0];
    info.maxValueName = values[1];
    info.maxValueData = values[2];
    return info;
}

// Marks this key alone, not those above it. AddChild and Remove call it for the parent, Set and
// Erase for the key that holds the value.
void KeyTree::Touch(std::int64_t key) {
    store_.Prepare("UPDATE keys SET written = ?2 WHERE id = ?1")
        .Bind(1, key)
        .Bind(2, FileTimeNow())
        .Run();
}
