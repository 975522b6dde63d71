// The keys and values of one store, as rows: lookups and changes that registry calls make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Store;

// Key ids are never reused, so a handle to a deleted key can tell. Key 1 is the root.
// Names are compared after ASCII upper-case folding (bytes outside ASCII compare as they
// are), and kept as first written.
class KeyTree {
public:
    static constexpr std::int64_t kRoot = 1;

    struct Key {
        std::string name;
        std::string keyClass;
        std::int64_t written = 0;  // FILETIME: 100-ns steps since 1601
    };
    struct Value {
        std::string name;
        std::uint32_t type = 0;
        std::string data;
    };
    struct Info {
        std::string keyClass;
        std::int64_t written = 0;
        std::uint32_t subkeys = 0, maxSubkeyName = 0, maxClass = 0;
        std::uint32_t values = 0, maxValueName = 0, maxValueData = 0;
    };

    explicit KeyTree(Store& store) : store_(store) {}

    static std::string Fold(std::string_view name);

    bool Exists(std::int64_t key);
    std::optional<std::int64_t> Child(std::int64_t parent, std::string_view name);
    std::int64_t AddChild(std::int64_t parent, std::string_view name, std::string_view keyClass);
    std::uint32_t SubkeyCount(std::int64_t key);
    // Removes a key without subkeys, and its values.
    void Remove(std::int64_t key);

    std::optional<Key> SubkeyAt(std::int64_t key, std::uint32_t index);
    std::optional<Value> ValueAt(std::int64_t key, std::uint32_t index);
    std::optional<Value> Find(std::int64_t key, std::string_view name);
    // Overwriting keeps the value's first name and its place in the enumeration.
    void Set(std::int64_t key, std::string_view name, std::uint32_t type, std::string_view data);
    bool Erase(std::int64_t key, std::string_view name);
    Info Describe(std::int64_t key);

private:
    void Touch(std::int64_t key);

    Store& store_;
};
