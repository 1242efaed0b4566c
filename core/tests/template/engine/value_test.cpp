// The dynamic value: display like Python, JSON conversion, equality and the ordered map.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "template/engine/jinja.h"

namespace vellox::jinja {
namespace {

// The cases pin Python's switch points: 1e15 still prints in full with a trailing .0 while 1e16
// turns to exponent form, and 0.0001 stays positional while 0.00001 becomes 1e-05. 0.1 + 0.2 shows
// the shortest digits that read back to the same double, and -0.0 keeps its sign.
TEST(JinjaValue, floats_display_like_python) {
    struct Case {
        double value;
        std::string_view expected;
    };
    const Case cases[] = {
        {1.0, "1.0"},          {0.1 + 0.2, "0.30000000000000004"},
        {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},    {0.00001, "1e-05"},
        {-2.5, "-2.5"},        {-0.0, "-0.0"},
        {1.5e300, "1.5e+300"}, {123456.789, "123456.789"},
        {5e-324, "5e-324"},    {9999999999999998.0, "9999999999999998.0"},
    };
    // Streaming c.value after the check names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(Value(c.value).to_display_string(), c.expected) << c.value;
    // INT64_MIN is written as -9223372036854775807 - 1 because the literal 9223372036854775808
    // does not fit in int64_t. Its magnitude has no positive int64 counterpart, so displaying it
    // must not negate the value.
    EXPECT_EQ(Value(int64_t{-9223372036854775807 - 1}).to_display_string(), "-9223372036854775808");
}

TEST(JinjaValue, json_objects_keep_order_and_numbers_keep_kind) {
    // ordered_json keeps the keys in the order they were written, so the map must come back as z,
    // a, m, u, l.
    auto v = Value::from_json(nlohmann::ordered_json::parse(
        R"({"z": 1, "a": 9223372036854775807, "m": 1.0, "u": 18446744073709551615, "l": [null, true, "s"]})"));
    ASSERT_TRUE(v.is_map());
    std::vector<std::string> keys;
    for (const auto& [k, _] : v.as_map()) keys.push_back(k.as_string());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "u", "l"}));
    // INT64_MAX still fits an int and stays one. The written 1.0 stays a float even though it is
    // whole.
    EXPECT_TRUE(v.get("a")->is_int());
    EXPECT_EQ(v.get("a")->as_int(), INT64_MAX);
    EXPECT_TRUE(v.get("m")->is_float());
    // 18446744073709551615 is past INT64_MAX, so it arrives as a float; the repr and dump below
    // show it as 1.8446744073709552e+19.
    EXPECT_TRUE(v.get("u")->is_float());
    EXPECT_EQ(
        v.repr(),
        "{'z': 1, 'a': 9223372036854775807, 'm': 1.0, 'u': 1.8446744073709552e+19, 'l': [None, True, 's']}");
    // Converting back to JSON keeps both the key order and each number's kind: 1.0 keeps its
    // decimal point and u stays a float.
    EXPECT_EQ(v.to_json().dump(),
              R"({"z":1,"a":9223372036854775807,"m":1.0,"u":1.8446744073709552e+19,"l":[null,true,"s"]})");
    // A sorted-key json converts in its own (sorted) order.
    EXPECT_EQ(Value::from_json(nlohmann::json::parse(R"({"b": 1, "a": 2})")).repr(), "{'a': 2, 'b': 1}");
}

// Nests 1000 lists and walks down the first elements. The first 512 lists survive, and the
// innermost holds None where the 513th list was.
TEST(JinjaValue, json_nesting_beyond_the_cap_is_cut) {
    std::string deep(1000, '[');
    deep += std::string(1000, ']');
    Value v = Value::from_json(nlohmann::ordered_json::parse(deep));
    size_t depth = 0;
    const Value* cur = &v;
    // The walk ends at the first element that is not a non-empty list, which here is the None left
    // at the cap.
    while (cur->is_list() && !cur->as_list().empty()) {
        cur = &cur->as_list()[0];
        ++depth;
    }
    EXPECT_EQ(depth, 512u);
    EXPECT_TRUE(cur->is_none());
}

// Packs `values` as the bytes of an array of Element, tagged as `type`.
template <class Element>
nlohmann::ordered_json packed(PackedElement type, std::vector<Element> values) {
    // The element bytes are copied in the host's byte order. The vector parameter is taken by
    // value, so its buffer stays alive while the bytes are copied. The subtype byte carries the
    // PackedElement tag.
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    return nlohmann::ordered_json::binary(
        std::vector<uint8_t>(bytes, bytes + values.size() * sizeof(Element)), static_cast<uint8_t>(type));
}

// Elements of a 32-bit or narrower integer kind become ints. float32 values widen to double, so
// 3.0f shows as 3 and 0.1f shows as 0.10000000149011612. A whole float64 becomes an int only
// within [-2147483648, 4294967295], and -0.0 becomes 0. For Uint16 data {1, 0, 2}, bytes 1 and 0
// read as 1 and the lone trailing 2 is dropped. Binary with no subtype, an unknown subtype, or a
// subtype above 255 converts to None.
TEST(JinjaValue, packed_number_arrays_become_lists_of_numbers_of_their_json_kinds) {
    struct Case {
        std::string_view name;
        nlohmann::ordered_json json;
        std::string_view expected;
    };
    const Case cases[] = {
        {"int8", packed<int8_t>(PackedElement::Int8, {-128, 0, 127}), "[-128, 0, 127]"},
        {"uint8", packed<uint8_t>(PackedElement::Uint8, {0, 255}), "[0, 255]"},
        {"int16", packed<int16_t>(PackedElement::Int16, {-32768, 32767}), "[-32768, 32767]"},
        {"uint16", packed<uint16_t>(PackedElement::Uint16, {65535}), "[65535]"},
        {"int32", packed<int32_t>(PackedElement::Int32, {INT32_MIN, INT32_MAX}), "[-2147483648, 2147483647]"},
        {"uint32", packed<uint32_t>(PackedElement::Uint32, {UINT32_MAX}), "[4294967295]"},
        {"float32", packed<float>(PackedElement::Float32, {3.0f, 0.5f, 0.1f}),
         "[3, 0.5, 0.10000000149011612]"},
        {"float64 whole within the 32-bit ranges",
         packed<double>(PackedElement::Float64, {4294967295.0, -2147483648.0, -0.0}),
         "[4294967295, -2147483648, 0]"},
        {"float64 whole beyond them",
         packed<double>(PackedElement::Float64, {4294967296.0, -2147483649.0, 1e300}),
         "[4294967296.0, -2147483649.0, 1e+300]"},
        {"float64 not finite", packed<double>(PackedElement::Float64, {INFINITY}), "[inf]"},
        {"empty", packed<double>(PackedElement::Float64, {}), "[]"},
        {"bytes past the last whole element",
         nlohmann::ordered_json::binary({1, 0, 2}, static_cast<uint8_t>(PackedElement::Uint16)), "[1]"},
        {"binary without a subtype", nlohmann::ordered_json::binary({1, 2}), "None"},
        {"binary of another subtype", nlohmann::ordered_json::binary({1, 2}, 9), "None"},
        {"binary of a subtype beyond a byte", nlohmann::ordered_json::binary({1, 2}, 0x102), "None"},
    };
    // Each case runs twice: once as built, and once after copying into the sorted-key json type.
    for (const Case& c : cases) {
        EXPECT_EQ(Value::from_json(c.json).repr(), c.expected) << c.name;
        // The sorted-key json that a copy of the data makes keeps the packed array.
        EXPECT_EQ(Value::from_json(nlohmann::json(c.json)).repr(), c.expected) << c.name;
    }
    // Two float64 values from one array can still land in different kinds: 2.0 becomes an int and
    // 2.5 stays a float.
    const Value ints = Value::from_json(packed<double>(PackedElement::Float64, {2.0, 2.5}));
    EXPECT_TRUE(ints.as_list()[0].is_int());
    EXPECT_TRUE(ints.as_list()[1].is_float());
}

// The packed array is wrapped in 510 or 511 further lists. At 510 wrappers the packed array is the
// 511th list and its numbers survive. At 511 wrappers it is the 512th list, the innermost one
// kept, and its numbers become None just as the deeper list did in the nesting test above.
TEST(JinjaValue, packed_elements_beyond_the_nesting_cap_are_cut_like_other_lists) {
    auto nest = [](nlohmann::ordered_json inner, int levels) {
        for (int i = 0; i < levels; ++i) inner = nlohmann::ordered_json::array({std::move(inner)});
        return inner;
    };
    for (const auto& [levels, expected] : {std::pair{510, "[1, 2]"}, std::pair{511, "[None, None]"}}) {
        Value v = Value::from_json(nest(packed<uint8_t>(PackedElement::Uint8, {1, 2}), levels));
        // Value(...) copies the child before v is overwritten, since the child lives inside v.
        for (int i = 0; i < levels; ++i) v = Value(v.as_list()[0]);
        EXPECT_EQ(v.repr(), expected) << levels;
    }
}

// Numbers compare by value across int, float and bool, but a string never equals a number. Lists
// compare element by element under the same rule, and maps compare equal whatever their insertion
// order.
TEST(JinjaValue, equality_and_truth_follow_python) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_FALSE(Value("1") == Value(1));
    EXPECT_EQ(Value(std::vector<Value>{1, "a"}), Value(std::vector<Value>{1.0, "a"}));
    ValueMap a, b;
    a.insert("x", 1);
    a.insert("y", 2);
    b.insert("y", 2);
    b.insert("x", 1);
    EXPECT_EQ(Value(a), Value(b));
    const Value falsy[] = {Value(),
                           Value::none(),
                           Value(false),
                           Value(0),
                           Value(0.0),
                           Value(""),
                           Value(std::vector<Value>{}),
                           Value(ValueMap{})};
    // Every empty or zero value is false; the string "0" is true because it is non-empty.
    for (const Value& v : falsy) EXPECT_FALSE(v.truthy()) << v.repr();
    EXPECT_TRUE(Value("0").truthy());
}

// Inserting 40 keys, then reinserting k3, then adding the int key 7 leaves 41 entries. k3 keeps
// its slot and only its value changes, and the int 7 is a key distinct from any string key.
TEST(JinjaValue, map_lookup_and_replacement_keep_insertion_order) {
    ValueMap m;
    for (int i = 0; i < 40; ++i) m.insert("k" + std::to_string(i), i);
    m.insert("k3", Value("three"));
    m.insert(Value(7), Value("seven"));
    EXPECT_EQ(m.size(), 41u);
    EXPECT_EQ(m.find("k3")->as_string(), "three");
    EXPECT_EQ(m.find("k39")->as_int(), 39);
    EXPECT_EQ(m.find(Value(7))->as_string(), "seven");
    EXPECT_EQ(m.find("nope"), nullptr);
    EXPECT_EQ(m.entries()[3].first.as_string(), "k3");
    // The copy is independent: an insert into it does not show up in m.
    ValueMap copy = m;
    copy.insert("extra", 1);
    EXPECT_EQ(m.find("extra"), nullptr);
    EXPECT_NE(copy.find("extra"), nullptr);
}

// The safe mark travels with a copied Value; a plain string of the same text is not safe.
TEST(JinjaValue, safe_strings_survive_copies) {
    Value s = Value::safe_string("<b>");
    Value copy = s;
    EXPECT_TRUE(copy.is_safe());
    EXPECT_FALSE(Value("<b>").is_safe());
    // repr switches to double quotes when the text holds a single quote, and it writes a line feed
    // as \n.
    EXPECT_EQ(Value("it's").repr(), "\"it's\"");
    EXPECT_EQ(Value("a\nb").repr(), "'a\\nb'");
}

}  // namespace
}  // namespace vellox::jinja
