// The open-addressing index behind scopes and maps with many names, against std::map as the
// oracle: inserts, position updates and erases in random order keep every name reachable,
// including probe runs that wrap around the end of the slots.

#include "template/engine/name_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "template/engine/jinja.h"

namespace vellox::jinja {
namespace {

// Stands in for a scope stack or a map. The index keeps only positions into names, so every lookup
// passes a callback that turns a position back into the name it compares against.
struct Owner {
    std::vector<std::string> names;  // position -> name, as a scope stack or a map's entries
    NameIndex index{0};

    // Returns the slot that holds name, or the free slot where it would go. The test hands that
    // same slot to insert_at, set_position or erase_at, with no index change in between.
    size_t slot(const std::string& name) const {
        return index.probe(name, NameIndex::hash(name),
                           [&](uint32_t i) { return std::string_view(names[i]); });
    }
    // Gives NameIndex::absent for a name the index does not hold, as the oracle checks below rely
    // on.
    uint32_t find(const std::string& name) const { return index.position(slot(name)); }
};

TEST(JinjaNameIndex, random_inserts_updates_and_erases_match_a_map) {
    // The seed is fixed, so a failing step happens the same way on every run.
    std::mt19937 rng(7);
    // With five names most steps update or erase a name already present. With three hundred, many
    // distinct keys are live at once.
    for (size_t pool : {5, 30, 300}) {
        Owner o;
        std::map<std::string, uint32_t> oracle;
        for (int step = 0; step < 20000; ++step) {
            std::string name = "n" + std::to_string(rng() % pool);
            size_t slot = o.slot(name);
            uint32_t found = o.index.position(slot);
            auto it = oracle.find(name);
            // Every step checks the probe against the oracle first, so a break shows up one step
            // after the change that caused it.
            ASSERT_EQ(found, it == oracle.end() ? NameIndex::absent : it->second) << name;
            switch (rng() % 3) {
                case 0:  // insert, or point at a newer position
                    // names only grows. An update appends a fresh copy of the name, so earlier
                    // positions keep their names and stay readable through the callback.
                    o.names.push_back(name);
                    if (found == NameIndex::absent)
                        o.index.insert_at(slot, NameIndex::hash(name),
                                          static_cast<uint32_t>(o.names.size() - 1));
                    else
                        o.index.set_position(slot, static_cast<uint32_t>(o.names.size() - 1));
                    oracle[name] = static_cast<uint32_t>(o.names.size() - 1);
                    break;
                case 1:
                    // Only a present name is erased. Its string stays in names, so a later insert
                    // of it gets a new position.
                    if (found != NameIndex::absent) {
                        o.index.erase_at(slot);
                        oracle.erase(name);
                    }
                    break;
                default:
                    break;
            }
        }
        // After all steps, a fresh probe checks every name in the pool.
        for (size_t i = 0; i < pool; ++i) {
            std::string name = "n" + std::to_string(i);
            auto it = oracle.find(name);
            EXPECT_EQ(o.find(name), it == oracle.end() ? NameIndex::absent : it->second) << name;
        }
    }
}

TEST(JinjaNameIndex, erasing_every_name_empties_the_index) {
    Owner o;
    for (int i = 0; i < 1000; ++i) {
        o.names.push_back("k" + std::to_string(i));
        o.index.insert_at(o.slot(o.names.back()), NameIndex::hash(o.names.back()), static_cast<uint32_t>(i));
    }
    for (int i = 999; i >= 0; --i) {
        size_t slot = o.slot(o.names[i]);
        ASSERT_EQ(o.index.position(slot), static_cast<uint32_t>(i));
        o.index.erase_at(slot);
        // After each erase, every 97th remaining name must still be found, so removing an entry
        // never cuts off names probed past it. At i = 999 that checks j = 0, 97, …, 970.
        for (int j = 0; j < i; j += 97) ASSERT_EQ(o.find(o.names[j]), static_cast<uint32_t>(j));
    }
    for (const auto& n : o.names) EXPECT_EQ(o.find(n), NameIndex::absent);
}

TEST(JinjaNameIndex, maps_with_thousands_of_keys_find_replace_and_copy) {
    ValueMap m;
    for (int i = 0; i < 5000; ++i) m.insert("k" + std::to_string(i), i);
    m.insert(Value(1.5), Value("float key"));
    // Every seventh key is replaced, not added. The size stays at 5000 string keys plus the float
    // key, k14 reads -14 and k15 keeps 15.
    for (int i = 0; i < 5000; i += 7) m.insert(Value("k" + std::to_string(i)), Value(-i));
    ASSERT_EQ(m.size(), 5001u);
    EXPECT_EQ(m.find("k14")->as_int(), -14);
    EXPECT_EQ(m.find("k15")->as_int(), 15);
    EXPECT_EQ(m.find(Value(1.5))->as_string(), "float key");
    EXPECT_EQ(m.find("k5000"), nullptr);
    // Replacing a key keeps its place, so insertion order still ends at k4999.
    EXPECT_EQ(m.entries()[4999].first.as_string(), "k4999");
    // A copy shares the index until one side grows; the other keeps seeing only its own keys.
    ValueMap copy = m;
    for (int i = 5000; i < 6000; ++i) copy.insert("k" + std::to_string(i), i);
    m.insert("only_in_m", 1);
    EXPECT_EQ(m.find("k5500"), nullptr);
    EXPECT_EQ(copy.find("k5500")->as_int(), 5500);
    EXPECT_EQ(copy.find("only_in_m"), nullptr);
    EXPECT_EQ(m.find("only_in_m")->as_int(), 1);
    EXPECT_EQ(copy.find("k14")->as_int(), -14);
}

}  // namespace
}  // namespace vellox::jinja
