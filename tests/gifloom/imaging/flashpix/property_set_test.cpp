// Property set streams: values read back by id, and sets whose entries would make a small
// stream cost far more than its size refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/flashpix/property_set.h"

namespace {

void Put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One property of a hand-made set: its id and where its value stands, counted from the
// start of the values.
struct Entry {
    std::uint32_t id;
    std::uint32_t valueAt;
};

// A property set stream of one section: the entries' index, then values as given.
std::string PropertyStream(const std::vector<Entry>& entries, const std::string& values) {
    const std::uint32_t indexEnd = 8 + 8 * static_cast<std::uint32_t>(entries.size());
    std::string section;
    Put32(section, indexEnd + static_cast<std::uint32_t>(values.size()));
    Put32(section, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        Put32(section, e.id);
        Put32(section, indexEnd + e.valueAt);
    }
    section += values;
    std::string stream("\xFE\xFF\x00\x00", 4);
    Put32(stream, 0);                 // system
    stream += std::string(16, '\0');  // class id
    Put32(stream, 1);                 // sections
    stream += std::string(16, '\0');  // format id
    Put32(stream, 48);
    return stream + section;
}

std::string BlobValue(const std::string& bytes) {
    std::string value;
    Put32(value, 0x41);
    Put32(value, static_cast<std::uint32_t>(bytes.size()));
    return value + bytes;
}

std::string IntegerValue(std::uint32_t number) {
    std::string value;
    Put32(value, 3);
    Put32(value, number);
    return value;
}

std::string RefusalOf(const std::string& stream) {
    try {
        imaging::PropertySet::Parse(stream);
    } catch (const imaging::ImagingError& e) {
        return e.UserText();
    }
    return "(no error)";
}

TEST(PropertySet, ReadsIntegersAndBlocksByTheirIds) {
    const std::string values = IntegerValue(1234) + BlobValue("tables");
    const auto set = imaging::PropertySet::Parse(PropertyStream({{7, 0}, {9, 8}}, values));
    EXPECT_EQ(set.Integer(7), 1234);
    EXPECT_EQ(set.Blob(9), "tables");
    EXPECT_FALSE(set.Integer(9));
    EXPECT_FALSE(set.Blob(8));
}

TEST(PropertySet, RefusesEntriesThatWouldCostMoreThanTheStream) {
    struct Case {
        const char* name;
        std::string stream;
        const char* says;
    };
    // Two thousand entries naming one 4 KB block would copy 8 MB out of an 20 KB stream.
    std::vector<Entry> shared;
    for (std::uint32_t id = 0; id < 2000; ++id) shared.push_back({id + 1, 0});
    // One id again and again, each copying the block over the one before.
    std::vector<Entry> repeated(2000, Entry{5, 0});
    const std::string block = BlobValue(std::string(4096, 'x'));
    const Case cases[] = {
        {"many ids, one value", PropertyStream(shared, block), "take more bytes than it holds"},
        {"one id repeated", PropertyStream(repeated, block), "names property 5 twice"},
        {"an integer id repeated", PropertyStream({{3, 0}, {3, 0}}, IntegerValue(1)),
         "names property 3 twice"},
    };
    for (const Case& c : cases) {
        const std::string said = RefusalOf(c.stream);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    }
}

}  // namespace
