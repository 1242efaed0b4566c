// The document's creation date as the calendar sees it: floor division of the Unix
// timestamp into days and seconds of day, so negative timestamps count back from 1970.

#include <date/date.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "emit/stores.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

constexpr int64_t seconds_per_day = 86400;

// The calendar's range of days: its year type holds -32767 to 32767. A day outside it would come
// back with its year wrapped around (year 40000 as a negative year), so it is refused first.
int64_t first_day() {
    return date::sys_days(date::year::min() / date::January / 1).time_since_epoch().count();
}
int64_t last_day() {
    return date::sys_days(date::year::max() / date::December / 31).time_since_epoch().count();
}

std::optional<UtcTime> civil(int64_t timestamp) {
    int64_t days = timestamp / seconds_per_day;
    int64_t secs = timestamp % seconds_per_day;
    if (secs < 0) {
        secs += seconds_per_day;
        --days;
    }
    if (days < first_day() || days > last_day()) return std::nullopt;
    const date::sys_days day{date::days{static_cast<int>(days)}};
    const date::year_month_day ymd{day};
    if (!ymd.ok()) return std::nullopt;
    UtcTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<unsigned>(ymd.month());
    t.day = static_cast<unsigned>(ymd.day());
    t.hour = static_cast<unsigned>(secs / 3600);
    t.minute = static_cast<unsigned>(secs / 60 % 60);
    t.second = static_cast<unsigned>(secs % 60);
    return t;
}

void push_padded(std::string& out, int64_t v, size_t width) {
    std::array<char, 24> buf;
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    const auto len = static_cast<size_t>(end - buf.data());
    if (len < width) out.append(width - len, '0');
    out.append(buf.data(), len);
}

}  // namespace

UtcTime utc_time(int64_t timestamp) {
    if (auto t = civil(timestamp)) return *t;
    const auto fallback = civil(default_creation_date);
    VELLOX_CHECK(fallback.has_value(), "sentinel timestamp is in range");
    return *fallback;
}

std::string pdf_date(int64_t timestamp) {
    const UtcTime t = utc_time(timestamp);
    std::string out = "D:";
    push_padded(out, std::clamp<int64_t>(t.year, 0, 9999), 4);
    for (unsigned v : {t.month, t.day, t.hour, t.minute, t.second}) push_padded(out, v, 2);
    out.push_back('Z');
    return out;
}

}  // namespace vellox::emit
