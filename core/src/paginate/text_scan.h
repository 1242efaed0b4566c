#pragma once
// Small text helpers of the page module: Unicode white space and raw CSS lengths.

#include <string_view>
#include <vector>

namespace vellox::paginate {

// Strips leading and trailing Unicode white space (UTF-8).
std::string_view trim_space(std::string_view text);
// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_space(std::string_view text);

// A CSS length as written: pixels (px, pt, pc, in, cm, mm or a bare number, converted), a
// multiple of the em base (em and rem alike), a percentage, or unreadable. Units are
// case-sensitive.
struct RawLength {
    enum class Kind { Px, Em, Percent, Invalid };
    Kind kind = Kind::Invalid;
    float value = 0;
};
RawLength parse_raw(std::string_view text);

}  // namespace vellox::paginate
