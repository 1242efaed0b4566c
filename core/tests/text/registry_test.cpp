/*
 * Checks FontRegistry: the built-in face table, generic family expansion, face choice by family,
 * weight and style, and per-character fallback. describe turns a face pointer or an Expect row
 * into a family/weight[/italic] string, so that failures print readable names and a null face
 * reads as nothing. The selection tests cover trimming, ASCII case folding, nearest-weight choice,
 * and falling back to Inter when no name matches. Faces added with add land in user. In select and
 * resolve_glyph they come before the built-ins.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_files.h"
#include "text/text.h"

namespace vellox::text {
namespace {

using test::read_test_font;

// Expected face identity, compared as a describe string rather than by pointer.
struct Expect {
    std::string_view family;
    uint16_t weight;
    bool italic;
};

// Upright faces get no suffix, so Roboto 700 upright reads "Roboto/700".
std::string describe(const FontFace* face) {
    if (!face) return "nothing";
    return face->family + "/" + std::to_string(face->weight) + (face->italic ? "/italic" : "");
}

std::string describe(Expect e) {
    return std::string(e.family) + "/" + std::to_string(e.weight) + (e.italic ? "/italic" : "");
}

TEST(FontRegistryBuiltins, holds_the_22_faces_in_table_order) {
    const Expect rows[] = {
        {"Inter", 400, false},
        {"Inter", 700, false},
        {"Inter", 400, true},
        {"Inter", 700, true},
        {"Roboto", 400, false},
        {"Roboto", 700, false},
        {"Roboto", 400, true},
        {"Roboto", 700, true},
        {"Liberation Serif", 400, false},
        {"Liberation Serif", 700, false},
        {"Liberation Serif", 400, true},
        {"Liberation Serif", 700, true},
        {"PT Serif", 400, false},
        {"PT Serif", 700, false},
        {"PT Serif", 400, true},
        {"PT Serif", 700, true},
        {"Fira Code", 400, false},
        {"Fira Code", 700, false},
        {"IBM Plex Mono", 400, false},
        {"IBM Plex Mono", 700, false},
        {"IBM Plex Mono", 400, true},
        {"IBM Plex Mono", 700, true},
    };
    auto registry = FontRegistry::create();
    EXPECT_TRUE(registry.user.empty());
    // The order is fixed: roboto() in font_files.h takes builtin entry 4, which this table pins to
    // Roboto 400 upright.
    ASSERT_EQ(registry.builtin.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(describe(&registry.builtin[i]), describe(rows[i])) << i;
    }
}

TEST(FontRegistryBuiltins, are_parsed_once_and_shared_by_every_registry) {
    auto a = FontRegistry::create();
    auto b = FontRegistry::create();
    for (size_t i = 0; i < a.builtin.size(); ++i) {
        // Equal faces members and equal data pointers show that both registries use the same
        // underlying storage for each built-in.
        EXPECT_EQ(a.builtin[i].faces, b.builtin[i].faces);
        EXPECT_EQ(a.builtin[i].data().data(), b.builtin[i].data().data());
    }
}

TEST(ExpandFamily, maps_generic_names_and_keeps_others_unchanged) {
    using V = std::vector<std::string>;
    struct Case {
        std::string_view name;
        V expected;
    };
    // Generic names match after ASCII and Unicode blanks are trimmed and case is folded. Any other
    // name, even " Inter ", comes back unchanged with its blanks, and the empty name yields a list
    // holding the empty string.
    const Case cases[] = {
        {"sans-serif", {"Inter", "Roboto"}},
        {"serif", {"Liberation Serif", "PT Serif"}},
        {"monospace", {"Fira Code", "IBM Plex Mono"}},
        {" MonoSpace\t", {"Fira Code", "IBM Plex Mono"}},
        {"\xC2\xA0serif\xE2\x80\x83", {"Liberation Serif", "PT Serif"}},  // NBSP, em space
        {" Inter ", {" Inter "}},
        {"cursive", {"cursive"}},
        {"sans serif", {"sans serif"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_family(c.name), c.expected) << c.name;
}

struct SelectCase {
    std::string_view name;
    std::vector<std::string> families;
    uint16_t weight;
    bool italic;
    Expect expected;
};

TEST(FontRegistrySelect, picks_by_family_order_then_score) {
    // The expected rows show family order beating style: monospace asked in italic gives upright
    // Fira Code, since neither listed row for it needs to be italic. A 600 request goes up to 700
    // here, not down to 400, though both are 200 away.
    const SelectCase cases[] = {
        {"generic sans bold", {"sans-serif"}, 700, false, {"Inter", 700, false}},
        {"generic serif italic", {"serif"}, 400, true, {"Liberation Serif", 400, true}},
        {"upper-case generic with blank", {"SANS-SERIF "}, 700, false, {"Inter", 700, false}},
        {"first family of a generic row wins even upright",
         {"monospace"},
         400,
         true,
         {"Fira Code", 400, false}},
        {"tie on weight keeps the earlier row", {"Inter"}, 500, false, {"Inter", 400, false}},
        {"nearest weight", {"Roboto"}, 900, false, {"Roboto", 700, false}},
        {"upright of wrong weight beats italic", {"PT Serif"}, 700, false, {"PT Serif", 700, false}},
        {"unknown name then serif", {"Nope", "serif"}, 400, false, {"Liberation Serif", 400, false}},
        {"empty list gives the default face", {}, 400, false, {"Inter", 400, false}},
        {"other generic names are plain names; the default family keeps weight and style",
         {"cursive", "fantasy", "system-ui"},
         700,
         true,
         {"Inter", 700, true}},
        {"named families that all miss keep the weight",
         {"Helvetica", "Arial"},
         700,
         false,
         {"Inter", 700, false}},
        {"named families that all miss keep the style", {"Helvetica"}, 400, true, {"Inter", 400, true}},
        {"a missing family asking for a middle weight takes the nearest",
         {"Nope"},
         600,
         false,
         {"Inter", 700, false}},
        {"blanks around the requested name", {"  PT Serif  "}, 700, true, {"PT Serif", 700, true}},
        {"ASCII case folding", {"ibm plex MONO"}, 700, true, {"IBM Plex Mono", 700, true}},
        {"italic request falls to the best italic",
         {"Liberation Serif"},
         600,
         true,
         {"Liberation Serif", 700, true}},
    };
    // One registry serves every case, since select does not change it in any case shown.
    auto registry = FontRegistry::create();
    for (const SelectCase& c : cases) {
        EXPECT_EQ(describe(registry.select(c.families, c.weight, c.italic)), describe(c.expected)) << c.name;
    }
}

TEST(FontRegistrySelect, caller_faces_come_first_and_win_ties) {
    auto registry = FontRegistry::create();
    auto bytes = read_test_font("hebrew_alef.ttf");
    // Both caller faces come from the same Hebrew test font, registered under different family
    // names.
    registry.add(*FontFace::load(bytes, "Inter", 400, false));
    registry.add(*FontFace::load(bytes, " Spaced ", 400, false));
    const FontFace* caller_inter = &registry.user[0];

    std::vector<std::string> inter = {"Inter"};
    EXPECT_EQ(registry.select(inter, 400, false), caller_inter);
    EXPECT_EQ(registry.select(inter, 500, false), caller_inter);  // ties with built-in 400
    // At 700 only the built-in Inter has the exact weight, so it beats the earlier caller face.
    EXPECT_EQ(describe(registry.select(inter, 700, false)), "Inter/700");
    // With caller faces searched first, the default for an empty list is the caller Inter, not the
    // built-in one.
    EXPECT_EQ(registry.select({}, 400, false), caller_inter);  // the watermark's face
    // A face registered with blanks around its family never matches a trimmed name.
    for (std::string name : {"Spaced", " Spaced "}) {
        // Both spellings miss, so each falls back to the default face, the caller Inter.
        std::vector<std::string> families = {name};
        EXPECT_EQ(registry.select(families, 400, false), caller_inter) << name;
    }
}

TEST(FontRegistrySelect, an_empty_registry_selects_nothing) {
    // A default-constructed registry has no built-ins because create is never called. Both lookups
    // then give null, even for a generic family.
    FontRegistry registry;
    EXPECT_EQ(registry.select({}, 400, false), nullptr);
    std::vector<std::string> families = {"serif"};
    EXPECT_EQ(registry.resolve_glyph(families, 400, false, U'A'), nullptr);
}

TEST(FontRegistryResolveGlyph, falls_back_through_families_then_caller_then_builtin) {
    auto registry = FontRegistry::create();
    auto with_caller = FontRegistry::create();
    with_caller.add(*FontFace::load(read_test_font("hebrew_alef.ttf"), "Alef", 400, false));
    struct Case {
        std::string_view name;
        const FontRegistry* registry;
        std::vector<std::string> families;
        bool italic;
        char32_t ch;
        std::string expected;
    };
    // Weight is 400 in every case; only the families, style and character vary. The expected
    // strings trace the search order: listed families in turn, then caller faces, then built-ins
    // in table order. Liberation Serif is the first built-in holding U+05D0, and U+2FFFF is in
    // none.
    const Case cases[] = {
        {"own family has it", &registry, {"monospace"}, false, U'A', "Fira Code/400"},
        {"next family has what Roboto lacks",
         &registry,
         {"Roboto", "Inter"},
         true,
         U'\u0416',
         "Inter/400/italic"},
        {"no family has it: first built-in in table order",
         &registry,
         {"Roboto"},
         false,
         U'\u05D0',
         "Liberation Serif/400"},
        {"caller font before built-ins", &with_caller, {"Roboto"}, false, U'\u05D0', "Alef/400"},
        {"past the families, the fallback family's italic face",
         &registry,
         {"Nope"},
         true,
         U'\u05D0',
         "Liberation Serif/400/italic"},
        {"nobody has it", &registry, {"serif"}, false, U'\U0002FFFF', "nothing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(c.registry->resolve_glyph(c.families, 400, c.italic, c.ch)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vellox::text
