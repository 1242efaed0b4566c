#pragma once
// Unicode case mappings and the two case properties the final-sigma rule reads, generated at
// build time from the Unicode Character Database (make_case_tables.py), never written by hand.
// Full mappings: SpecialCasing's unconditional entries (ß, ligatures, İ) over UnicodeData's
// simple ones. Only code points whose mapping is not themselves appear.

#include <cstdint>
#include <span>

namespace vellox::jinja::case_tables {

// `to` holds one to three code points, unused places 0 (no mapping yields U+0000).
struct CaseEntry {
    uint32_t cp;
    uint32_t to[3];
};
struct CodeRange {
    uint32_t first, last;  // inclusive
};

// Sorted by code point.
extern const std::span<const CaseEntry> upper_entries;
extern const std::span<const CaseEntry> lower_entries;
extern const std::span<const CaseEntry> title_entries;
// Sorted, disjoint, not adjacent.
extern const std::span<const CodeRange> cased_ranges;
extern const std::span<const CodeRange> case_ignorable_ranges;

}  // namespace vellox::jinja::case_tables
