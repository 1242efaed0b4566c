/*
 * Tests the bidirectional text functions: bidi_type classifies one code point, bidi_levels gives
 * each code point of a paragraph an embedding level, and visual_order turns a level sequence into
 * indices in display order. Hand-written cases check the classes and the display order. Another
 * test runs the Unicode conformance file over its left-to-right paragraphs that have no explicit
 * controls. Inputs are written as UTF-8 and decoded to UTF-32 first, since the functions index
 * code points.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "node/utf8.h"
#include "text/text.h"

namespace vellox::text {
namespace {

// Each pair is a code point and its expected class; both sides are cast to int so that a mismatch
// prints as a number, with the code point in hex.
TEST(BidiType, classes_come_from_the_character_database) {
    const std::pair<char32_t, BidiType> cases[] = {
        {U'a', BidiType::L},         {U'\u05D0', BidiType::R},    {U'\u0628', BidiType::AL},
        {U'7', BidiType::EN},        {U'\u0661', BidiType::AN},   {U'\u06F1', BidiType::EN},
        {U'\u066B', BidiType::AN},   {U'\u066C', BidiType::AN},   {U'\u0600', BidiType::AN},
        {U'\u066A', BidiType::ET},   {U'%', BidiType::ET},        {U'\u060C', BidiType::CS},
        {U',', BidiType::CS},        {U'\u0651', BidiType::NSM},  {U'!', BidiType::ON},
        {U'\u061F', BidiType::AL},   {U' ', BidiType::WS},        {U'\t', BidiType::S},
        {U'\u2029', BidiType::B},    {U'\u200D', BidiType::BN},   {U'\u202B', BidiType::RLE},
        {U'\u2067', BidiType::RLI},  {U'\u05FF', BidiType::R},    {U'\u20C0', BidiType::ET},
        {U'\U0001E900', BidiType::R}, {U'\U00020000', BidiType::L},
    };
    for (const auto& [ch, type] : cases)
        EXPECT_EQ(static_cast<int>(bidi_type(ch)), static_cast<int>(type)) << std::hex << static_cast<uint32_t>(ch);
}

// Advances by each decoded sequence's length, so it relies on decode never returning a length of
// zero; otherwise the loop would not move.
std::u32string decode(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const node::utf8::Decoded d = node::utf8::decode(utf8, i);
        out.push_back(d.code_point);
        i += d.length;
    }
    return out;
}

// visual_order yields one source index per display position. For example, "a (אב) c" gets level 1
// on the two Hebrew letters and 0 elsewhere, so the order is 0 1 2 4 3 5 6 7 and the letters swap.
std::u32string in_visual_order(const std::u32string& text) {
    const std::vector<uint8_t> levels = bidi_levels(text);
    std::u32string out;
    for (size_t i : visual_order(levels)) out.push_back(text[i]);
    return out;
}

// Numbers of Arabic-Indic digits count as right to left for the neutrals between them, and
// brackets take the direction of what they hold.
TEST(BidiLevels, order_lines_as_the_bidirectional_algorithm_does) {
    struct Case {
        std::string_view name, typed, visual;
    };
    const Case cases[] = {
        {"Arabic numbers joined by a space swap", "Total \u0661\u0662\u0663 \u0664\u0665\u0666 end",
         "Total \u0664\u0665\u0666 \u0661\u0662\u0663 end"},
        {"Arabic numbers joined by a hyphen swap", "\u0661\u0662\u0663-\u0664\u0665\u0666",
         "\u0664\u0665\u0666-\u0661\u0662\u0663"},
        {"one Arabic number with its separators stays whole", "x \u0661\u066C\u0662\u0663\u0664\u066B\u0665 y",
         "x \u0661\u066C\u0662\u0663\u0664\u066B\u0665 y"},
        {"European digits in Left-to-right text stay", "a 12 - 34 b", "a 12 - 34 b"},
        {"Hebrew words reverse, the space between them with them", "Start \u05D0\u05D1 \u05D2\u05D3 end.",
         "Start \u05D3\u05D2 \u05D1\u05D0 end."},
        {"digits inside Hebrew read left to right", "\u05D0 12 \u05D1", "\u05D1 12 \u05D0"},
        {"digits after Arabic letters are an Arabic number", "\u0628 12-34", "34-12 \u0628"},
        {"brackets around Hebrew after Hebrew go with it", "\u05D0 (\u05D1) c", ")\u05D1( \u05D0 c"},
        {"brackets around Hebrew after Latin stay left to right", "a (\u05D0\u05D1) c", "a (\u05D1\u05D0) c"},
        {"white space at the line's end stays left to right", "a \u05D0\u05D1  ", "a \u05D1\u05D0  "},
    };
    for (const Case& c : cases) {
        const std::u32string typed = decode(c.typed);
        EXPECT_EQ(in_visual_order(typed), decode(c.visual)) << c.name;
    }
}

// Covers the embedding, override and isolate classes; the conformance test skips any paragraph
// that holds one of them.
bool is_explicit_control(BidiType t) {
    switch (t) {
        case BidiType::LRE:
        case BidiType::LRO:
        case BidiType::RLE:
        case BidiType::RLO:
        case BidiType::PDF:
        case BidiType::LRI:
        case BidiType::RLI:
        case BidiType::FSI:
        case BidiType::PDI: return true;
        default: return false;
    }
}

// These are the classes that rule X9 of the algorithm removes. The conformance file marks their
// levels x and leaves them out of the order, so the test does the same.
bool is_removed(BidiType t) {
    return t == BidiType::BN || t == BidiType::LRE || t == BidiType::LRO || t == BidiType::RLE ||
           t == BidiType::RLO || t == BidiType::PDF;
}

// getline drops the empty field after a trailing separator, so it is added back: "a;b;" gives a, b
// and an empty string, which keeps the field count right for a line ending in a separator.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, by);) out.push_back(part);
    if (!text.empty() && text.back() == by) out.emplace_back();
    return out;
}

// Splits on runs of white space and drops empty words, so extra spaces in a field do not matter.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream stream(text);
    for (std::string word; stream >> word;) out.push_back(word);
    return out;
}

// Unicode's own conformance data: every left-to-right paragraph of BidiCharacterTest.txt
// without explicit embedding, override or isolate controls gets the file's levels and order.
TEST(BidiLevels, agree_with_unicode_conformance_data_for_left_to_right_paragraphs) {
    const std::string path = "/usr/share/unicode/BidiCharacterTest.txt";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path << " is missing: the set-up installs Debian's unicode-data";
    size_t checked = 0, failed = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = split(line, ';');
        // Each data line has five fields: the code points in hex, the paragraph direction, the
        // resolved paragraph level, the levels and the visual order.
        ASSERT_EQ(fields.size(), 5u) << line;
        if (fields[2] != "0") continue;  // a right-to-left paragraph, given or found
        std::u32string text;
        for (const std::string& hex : words(fields[0])) text.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        bool has_controls = false;
        for (char32_t ch : text) has_controls |= is_explicit_control(bidi_type(ch));
        if (has_controls) continue;
        // Only lines that reach the comparison are counted, so the lower bound at the end shows
        // that the filters did not skip nearly everything.
        ++checked;
        const std::vector<uint8_t> levels = bidi_levels(text);
        std::vector<std::string> got_levels, got_order;
        std::vector<uint8_t> kept_levels;
        std::vector<size_t> kept;
        // got_levels keeps one entry per code point, with x for removed ones. kept and kept_levels
        // hold only the remaining positions, so visual_order runs on the compacted levels. kept
        // then maps each result back to a position in the full text, since the file's order lists
        // original positions.
        for (size_t i = 0; i < text.size(); ++i) {
            if (is_removed(bidi_type(text[i]))) {
                got_levels.emplace_back("x");
                continue;
            }
            got_levels.push_back(std::to_string(levels[i]));
            kept_levels.push_back(levels[i]);
            kept.push_back(i);
        }
        for (size_t k : visual_order(kept_levels)) got_order.push_back(std::to_string(kept[k]));
        if (got_levels != words(fields[3]) || got_order != words(fields[4])) {
            // Only the first ten mismatches are printed, to keep the output short; every one is
            // still counted.
            if (++failed <= 10)
                ADD_FAILURE() << "line: " << line << "\n  levels " << testing::PrintToString(got_levels)
                              << "\n  order  " << testing::PrintToString(got_order);
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << checked;
    // The file holds tens of thousands of such paragraphs: a reading that finds few read it wrong.
    EXPECT_GT(checked, 10000u);
    std::cout << "left-to-right paragraphs checked: " << checked << ", failed: " << failed << "\n";
}

}  // namespace
}  // namespace vellox::text
