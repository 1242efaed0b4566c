#pragma once
// The number, text and date formatting behind the template filters and functions, as pure
// functions of plain values. The engine adapter (extensions.cpp) converts engine values to
// these arguments and turns a failed Outcome into an "invalid operation" engine error.
// Internal to the template module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellox::tmpl::filters {

// The formatted text, or the detail of the error that ends the render (a static text).
struct Outcome {
    std::string text;
    std::string_view error;
    bool ok() const { return error.empty(); }
};

// Decimal counts above this are treated as this many: the text stays bounded.
constexpr int64_t max_decimals = 65535;
// `pad` widths above this fail when padding is needed: a width from data must not request
// gigabytes of fill.
constexpr int64_t max_pad_width = 1'000'000;

std::string ordinal(int64_t n);
std::string truncate(std::string_view s, int64_t length, std::string_view end);
std::string wordwrap(std::string_view s, int64_t width);
// `fill`: its first character pads; absent or empty pads with a blank.
Outcome pad(std::string_view s, int64_t width, std::optional<std::string_view> fill);

std::string number(double x, std::optional<int64_t> decimals);
std::string percent(double x, std::optional<int64_t> decimals);
std::string currency(double x, std::string_view code, std::string_view locale);

struct LocaleLayout {
    std::string_view group_separator;
    std::string_view decimal_separator;
    bool is_symbol_first = true;
};
LocaleLayout locale_of(std::string_view locale);

// |x| rounded to `decimals` places (ties to even on the exact double), grouped by three,
// with "-" for negative non-zero x.
std::string fmt_amount(int64_t decimals, std::string_view group, std::string_view point, double x);

// What `date`/`datetime` are given: a string is parsed as a date; anything else must print
// as a decimal integer of seconds since the epoch.
struct DateValue {
    bool is_string = false;
    std::string_view text;
};

inline constexpr std::string_view default_date_format = "YYYY-MM-DD";
inline constexpr std::string_view default_datetime_format = "YYYY-MM-DD HH:mm:ss";

// `tz` absent means UTC.
Outcome format_dt(DateValue value, std::string_view format, std::optional<std::string_view> tz);

struct Offset {
    int32_t seconds = 0;
    std::string_view error;  // empty on success
};
Offset parse_hhmm_offset(std::string_view text);
std::optional<int32_t> parse_i32(std::string_view text);

}  // namespace vellox::tmpl::filters
