// Date formatting for the `date` and `datetime` filters and functions. An instant is whole
// seconds since 1970-01-01T00:00:00Z (a fraction of a second in the input is dropped); the
// offset shifts it to local time before formatting. The calendar work and the strftime-style
// formatter are the date library's; its streams are imbued with the classic locale, so weekday
// and month names are English on every machine.

#include <date/date.h>

#include <sstream>

#include "template/filters.h"

namespace vellox::tmpl::filters {

namespace {

constexpr int64_t seconds_per_day = 86400;
// An offset must stay within a day less one second: +23:59 (86340 seconds) passes, and +24:00
// (86400) is rejected.
constexpr int64_t max_offset_seconds = 86399;

constexpr std::string_view bad_offset = "date(): bad tz offset";
constexpr std::string_view out_of_range = "date(): timestamp out of range";

// The calendar range of the date library's year type, less one year at each end: the ISO
// week-based year (%G) of a day near the ends lies one year further out and must stay valid.
int64_t first_day() {
    return date::sys_days((date::year::min() + date::years{1}) / date::January / 1)
        .time_since_epoch()
        .count();
}
int64_t last_day() {
    return date::sys_days((date::year::max() - date::years{1}) / date::December / 31)
        .time_since_epoch()
        .count();
}

int64_t floor_div(int64_t a, int64_t b) {
    // C++ division truncates toward zero, so a negative quotient with a remainder is lowered by
    // one: floor_div(-1, 86400) is -1, the day before the epoch, not day 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `at`.
std::optional<int> fixed_number(std::string_view s, size_t at, size_t count) {
    // A run that would end past the string is rejected before any character is read.
    if (at + count > s.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!is_digit(s[i])) return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

std::optional<int64_t> days_of(int y, int m, int d) {
    const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                                   date::day{static_cast<unsigned>(d)}};
    // ok() rejects days the calendar lacks, such as February 30, which the two-digit field checks
    // cannot catch.
    if (!ymd.ok()) return std::nullopt;
    return date::sys_days(ymd).time_since_epoch().count();
}

// RFC 3339 date-time: YYYY-MM-DD, "T" (or "t" or a blank), hh:mm:ss, an optional fraction,
// then "Z" (or "z") or a numeric offset +hh:mm / -hh:mm.
std::optional<int64_t> parse_rfc3339(std::string_view s) {
    const auto y = fixed_number(s, 0, 4), mo = fixed_number(s, 5, 2), d = fixed_number(s, 8, 2);
    // Parsing the day digits already proves at least ten bytes, so s[4] and s[7] are in range; the
    // length test then covers every fixed index up to s[19].
    if (!y || !mo || !d || s[4] != '-' || s[7] != '-' || s.size() < 20) return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    const auto h = fixed_number(s, 11, 2), mi = fixed_number(s, 14, 2), se = fixed_number(s, 17, 2);
    if (!h || !mi || !se || s[13] != ':' || s[16] != ':') return std::nullopt;
    // A second of 60 simply adds 60 seconds, so 23:59:60Z gives the same instant as 00:00:00Z of
    // the next day.
    if (*h > 23 || *mi > 59 || *se > 60) return std::nullopt;  // 60: a leap second
    size_t at = 19;
    // Fraction digits are only skipped, never read, so the instant stays whole seconds.
    if (s[at] == '.') {
        const size_t digits_start = ++at;
        while (at < s.size() && is_digit(s[at])) ++at;
        if (at == digits_start) return std::nullopt;
    }
    int64_t offset = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        // If the minute digits at at+4 parse, the string reaches at least at+6, so reading s[at+3]
        // is in range.
        const auto oh = fixed_number(s, at + 1, 2), om = fixed_number(s, at + 4, 2);
        if (!oh || !om || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = (s[at] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    const auto days = days_of(*y, *mo, *d);
    if (!days) return std::nullopt;
    // The offset is subtracted to reach UTC: 1970-01-02T00:00:00+01:00 gives 86400 - 3600 = 82800.
    return *days * seconds_per_day + *h * 3600 + *mi * 60 + *se - offset;
}

std::optional<int64_t> parse_calendar_date(std::string_view s) {
    std::istringstream in{std::string(s)};
    in.imbue(std::locale::classic());
    date::local_days day;
    in >> date::parse("%Y-%m-%d", day);
    // A plain YYYY-MM-DD is taken as midnight UTC; the peek test rejects any text left after the
    // date.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return day.time_since_epoch().count() * seconds_per_day;
}

// An optional sign and at least one digit, within the signed 64-bit range.
std::optional<int64_t> parse_timestamp(std::string_view s) {
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    // The limit is one larger for negatives, so -9223372036854775808 parses while the same digits
    // without a sign are rejected.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Checks before multiplying that magnitude * 10 + digit cannot pass the limit, so the
        // unsigned value never wraps.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // 0 - magnitude wraps in unsigned arithmetic, so the conversion yields the negative value,
    // including the 64-bit minimum.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

struct Instant {
    int64_t seconds = 0;
    std::string_view error;
};

Instant instant_of(DateValue value) {
    if (value.is_string) {
        // Strings are tried as RFC 3339 first and then as a plain date; any other input is read as
        // a signed count of seconds.
        if (auto s = parse_rfc3339(value.text)) return {*s, {}};
        if (auto s = parse_calendar_date(value.text)) return {*s, {}};
        return {0, "date(): unrecognized date string"};
    }
    const auto seconds = parse_timestamp(value.text);
    if (!seconds) return {0, "date(): not a timestamp"};
    const int64_t day = floor_div(*seconds, seconds_per_day);
    // Timestamps are range-checked here as UTC days; format_dt checks again after the offset is
    // applied.
    if (day < first_day() || day > last_day()) return {0, out_of_range};
    return {*seconds, {}};
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

Offset offset_of(std::optional<std::string_view> tz) {
    // No zone, "Z" or "utc" in any letter case means offset zero; anything else must be a signed
    // hours:minutes offset.
    if (!tz || *tz == "Z" || equals_ignoring_ascii_case(*tz, "utc")) return {};
    return parse_hhmm_offset(*tz);
}

std::string replace_all(std::string s, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so text produced by a replacement is never
    // scanned again.
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size()) {
        s.replace(at, what.size(), with);
    }
    return s;
}

std::string strftime_format(std::string_view format) {
    std::string s(format);
    // Longer tokens come before their prefixes, so "YYYY" becomes "%Y" rather than "%y%y";
    // matching is case-sensitive, so "MM" is the month and "mm" the minute.
    const std::pair<std::string_view, std::string_view> tokens[] = {
        {"YYYY", "%Y"}, {"YY", "%y"}, {"MM", "%m"}, {"DD", "%d"}, {"HH", "%H"}, {"mm", "%M"}, {"ss", "%S"},
    };
    for (const auto& [token, directive] : tokens) s = replace_all(std::move(s), token, directive);
    return s;
}

// Formats the offset as a sign and hh:mm for %Z: -19800 seconds gives 330 minutes, written as
// "-05:30".
std::string offset_name(int32_t offset) {
    const int32_t magnitude = offset < 0 ? -offset : offset;
    const int32_t minutes = magnitude / 60;
    std::string out = offset < 0 ? "-" : "+";
    auto two = [&](int32_t v) {
        out += static_cast<char>('0' + v / 10);
        out += static_cast<char>('0' + v % 10);
    };
    two(minutes / 60);
    out += ':';
    two(minutes % 60);
    return out;
}

}  // namespace

std::optional<int32_t> parse_i32(std::string_view text) {
    const auto value = parse_timestamp(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*value);
}

Offset parse_hhmm_offset(std::string_view text) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return {0, bad_offset};
    const size_t colon = text.find(':', 1);
    if (colon == std::string_view::npos) return {0, bad_offset};
    // Each field is parsed separately and only the total is range-checked, so minutes above 59 are
    // accepted: "+0:90" gives 5400 seconds.
    const auto hours = parse_i32(text.substr(1, colon - 1));
    const auto minutes = parse_i32(text.substr(colon + 1));
    if (!hours || !minutes) return {0, bad_offset};
    const int64_t magnitude = int64_t{*hours} * 3600 + int64_t{*minutes} * 60;
    const int64_t seconds = text.front() == '-' ? -magnitude : magnitude;
    if (seconds < -max_offset_seconds || seconds > max_offset_seconds) return {0, "date(): tz out of range"};
    return {static_cast<int32_t>(seconds), {}};
}

Outcome format_dt(DateValue value, std::string_view format, std::optional<std::string_view> tz) {
    const Instant instant = instant_of(value);
    if (!instant.error.empty()) return {"", instant.error};
    const Offset offset = offset_of(tz);
    if (!offset.error.empty()) return {"", offset.error};

    const int64_t local = instant.seconds + offset.seconds;
    const int64_t day = floor_div(local, seconds_per_day);
    // The offset can push a valid instant past either end of the calendar range, so the local day
    // is checked again.
    if (day < first_day() || day > last_day()) return {"", out_of_range};
    // Because day is the floor, the time of day local - day * 86400 always lies in 0 to 86399.
    const date::local_seconds tp = date::local_days{date::days{static_cast<int>(day)}} +
                                   std::chrono::seconds{local - day * seconds_per_day};

    // The abbreviation serves %Z and the offset in seconds serves %z in the formatter.
    const std::string abbrev = offset_name(offset.seconds);
    const std::chrono::seconds offset_seconds{offset.seconds};
    const std::string pattern = strftime_format(format);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The formatter reads a C string; a NUL in the format is copied through between pieces.
    size_t start = 0;
    for (;;) {
        const size_t nul = pattern.find('\0', start);
        // With no NUL left, the rest of the pattern is the last piece: "a\0b" formats "a", writes
        // one NUL, then formats "b".
        const std::string piece = pattern.substr(start, nul == std::string::npos ? nul : nul - start);
        date::to_stream(out, piece.c_str(), tp, &abbrev, &offset_seconds);
        if (nul == std::string::npos) break;
        out.put('\0');
        start = nul + 1;
    }
    // A failure while writing any piece leaves the stream failed, and the whole result is dropped.
    if (out.fail()) return {"", "date(): bad format"};
    return {std::move(out).str(), {}};
}

}  // namespace vellox::tmpl::filters
