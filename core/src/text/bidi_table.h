// The Unicode tables behind bidi_type and bracket pairing, generated at build time from
// Debian's unicode-data (make_bidi_tables.py).
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace vellox::text {

// Code points first..last have class `type`; sorted, disjoint, and none of class L.
struct BidiRange {
    char32_t first, last;
    BidiType type;
};
extern const BidiRange bidi_ranges[];
extern const size_t bidi_range_count;

// A paired bracket, sorted by code point.
struct BidiBracket {
    char32_t code_point, pair;
    bool is_open;
};
extern const BidiBracket bidi_brackets[];
extern const size_t bidi_bracket_count;

}  // namespace vellox::text
