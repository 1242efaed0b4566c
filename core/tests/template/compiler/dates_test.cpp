/*
 * Checks format_dt, which shows a timestamp or a date string through a format of YYYY-style tokens
 * and percent directives, shifted by an optional fixed offset from UTC. It also checks parse_i32,
 * a signed decimal reader. Success rows need an empty error and the expected text, while failure
 * rows are matched on the error alone. The failure table fixes that a bad value is reported before
 * a bad offset, and a last test probes the first and last days the calendar accepts.
 */
#include <gtest/gtest.h>

#include "template/filters.h"

namespace vellox::tmpl::filters {
namespace {

// The false flag makes the text a signed decimal count of seconds since the Unix epoch, so "-1"
// gives 1969-12-31 23:59:59 and "1700000000.0" is not a timestamp.
DateValue stamp(std::string_view text) {
    return {false, text};
}
// The true flag makes the text a calendar date or an RFC 3339 date-time with an offset, so bare
// digits such as "1700000000" are an unrecognized date string.
DateValue str(std::string_view text) {
    return {true, text};
}

struct Case {
    std::string_view name;
    DateValue value;
    std::string_view format;
    std::optional<std::string_view> tz;
    std::string_view expected;  // the text, or the error
};

TEST(FormatDt, FormatsInstantsInAnOffset) {
    // A date-only string is midnight UTC, so "-05:00" moves it to 19:00 on the day before. Offset
    // minutes are not capped: "+00:90" shifts midnight to 01:30, and "+-1:00" is minus one hour,
    // giving 23:00. Lower-case "t" and "z" are accepted inside a value, and its fraction of a
    // second is dropped.
    const Case cases[] = {
        {"default date", stamp("1700000000"), default_date_format, std::nullopt, "2023-11-14"},
        {"default datetime", stamp("1700000000"), default_datetime_format, std::nullopt,
         "2023-11-14 22:13:20"},
        {"negative timestamp", stamp("-1"), default_datetime_format, std::nullopt, "1969-12-31 23:59:59"},
        {"signed plus", stamp("+0"), default_datetime_format, std::nullopt, "1970-01-01 00:00:00"},
        {"rfc3339 to utc", str("2024-01-01T00:30:00+01:00"), default_date_format, std::nullopt, "2023-12-31"},
        {"rfc3339 in its offset", str("2024-01-01T00:30:00+01:00"), default_date_format, "+01:00",
         "2024-01-01"},
        {"rfc3339 with fraction and z", str("2024-03-05t10:11:12.987z"), default_datetime_format,
         std::nullopt, "2024-03-05 10:11:12"},
        {"date only is midnight utc", str("2024-03-05"), default_datetime_format, std::nullopt,
         "2024-03-05 00:00:00"},
        {"date only moves back a day", str("2024-03-05"), default_datetime_format, "-05:00",
         "2024-03-04 19:00:00"},
        {"UTC", stamp("0"), "HH", "UTC", "00"},
        {"utc", stamp("0"), "HH", "utc", "00"},
        {"Utc", stamp("0"), "HH", "Utc", "00"},
        {"Z", stamp("0"), "HH", "Z", "00"},
        {"+05:30", stamp("0"), "HH:mm", "+05:30", "05:30"},
        {"minutes beyond 59", stamp("0"), "HH:mm", "+00:90", "01:30"},
        {"negative hours inside", stamp("0"), "HH:mm", "+-1:00", "23:00"},
        {"dots", stamp("1700000000"), "DD.MM.YYYY", std::nullopt, "14.11.2023"},
        {"MMM", stamp("1700000000"), "MMM", std::nullopt, "11M"},
        {"hh is literal", stamp("1700000000"), "hh", std::nullopt, "hh"},
        {"YYYYY prints %y", stamp("1700000000"), "YYYYY", std::nullopt, "%y"},
        {"YY", stamp("1700000000"), "YY", std::nullopt, "23"},
        {"weekday and offset directives", stamp("1700000000"), "%A %z %Z", "+05:30",
         "Wednesday +0530 +05:30"},
        {"negative offset name", stamp("0"), "%Z %z", "-00:30", "-00:30 -0030"},
        {"percent sign", stamp("0"), "100%%", std::nullopt, "100%"},
        {"trailing percent is kept", stamp("0"), "x%", std::nullopt, "x%"},
        {"early years pad to four digits", str("0099-01-02"), "YYYY", std::nullopt, "0099"},
        {"leap day", str("2024-02-29"), "DD/MM", std::nullopt, "29/02"},
    };
    for (const Case& c : cases) {
        const Outcome out = format_dt(c.value, c.format, c.tz);
        EXPECT_EQ(out.error, "") << c.name;
        EXPECT_EQ(out.text, c.expected) << c.name;
    }
}

// 9223372036854775808 is one past INT64_MAX and so is not a timestamp, while INT64_MAX and
// INT64_MIN parse but fall outside the calendar.
TEST(FormatDt, RejectsBadValuesBeforeBadOffsets) {
    // An offset needs a sign, a colon and hours that fit a signed 32-bit integer, or it is a bad
    // tz offset. The value may end in "z", but tz must be "Z" or some case of "UTC". A well-formed
    // offset of 24 hours or more is out of range; "-23:60" is exactly 24 hours.
    const Case cases[] = {
        {"quoted integer", str("1700000000"), "", std::nullopt, "date(): unrecognized date string"},
        {"not a date", str("yesterday"), "", std::nullopt, "date(): unrecognized date string"},
        {"invalid day", str("2023-02-29"), "", std::nullopt, "date(): unrecognized date string"},
        {"trailing text", str("2024-01-01x"), "", std::nullopt, "date(): unrecognized date string"},
        {"rfc3339 without offset", str("2024-01-01T10:00:00"), "", std::nullopt,
         "date(): unrecognized date string"},
        {"rfc3339 hour 24", str("2024-01-01T24:00:00Z"), "", std::nullopt,
         "date(): unrecognized date string"},
        {"float text", stamp("1700000000.0"), "", std::nullopt, "date(): not a timestamp"},
        {"bool text", stamp("true"), "", std::nullopt, "date(): not a timestamp"},
        {"empty text", stamp(""), "", std::nullopt, "date(): not a timestamp"},
        {"sign alone", stamp("-"), "", std::nullopt, "date(): not a timestamp"},
        {"beyond 64 bits", stamp("9223372036854775808"), "", std::nullopt, "date(): not a timestamp"},
        {"bad value wins over bad tz", stamp("x"), "", "nope", "date(): not a timestamp"},
        {"largest timestamp", stamp("9223372036854775807"), "", std::nullopt,
         "date(): timestamp out of range"},
        {"smallest timestamp", stamp("-9223372036854775808"), "", std::nullopt,
         "date(): timestamp out of range"},
        {"lower-case z", stamp("0"), "", "z", "date(): bad tz offset"},
        {"no colon", stamp("0"), "", "+0530", "date(): bad tz offset"},
        {"no sign", stamp("0"), "", "05:30", "date(): bad tz offset"},
        {"second colon", stamp("0"), "", "+05:30:00", "date(): bad tz offset"},
        {"empty hours", stamp("0"), "", "+:30", "date(): bad tz offset"},
        {"hours beyond 32 bits", stamp("0"), "", "+2147483648:00", "date(): bad tz offset"},
        {"+24:00", stamp("0"), "", "+24:00", "date(): tz out of range"},
        {"large 32-bit hours", stamp("0"), "", "+2147483647:00", "date(): tz out of range"},
        {"negative beyond", stamp("0"), "", "-23:60", "date(): tz out of range"},
    };
    for (const Case& c : cases) {
        const Outcome out = format_dt(c.value, c.format, c.tz);
        EXPECT_EQ(out.error, c.expected) << c.name;
    }
}

TEST(FormatDt, EdgesOfTheCalendarRange) {
    // The last representable day formats; shifting past it is out of range, not a wrap.
    const Outcome last = format_dt(stamp("971859427199"), "YYYY-MM-DD HH:mm:ss %G", std::nullopt);
    EXPECT_EQ(last.error, "");
    EXPECT_EQ(last.text, "32766-12-31 23:59:59 32766");
    // A one-minute offset on the last second would land in year 32767, which is refused rather
    // than wrapped, though the timestamp alone formats.
    EXPECT_EQ(format_dt(stamp("971859427199"), "", "+00:01").error, "date(): timestamp out of range");
    EXPECT_EQ(format_dt(stamp("971859427200"), "", std::nullopt).error, "date(): timestamp out of range");
    const Outcome first = format_dt(stamp("-1096162243200"), "YYYY-MM-DD %G", std::nullopt);
    EXPECT_EQ(first.error, "");
    // %G is the ISO week-based year, and 1 January of -32766 falls in a week of the year before,
    // hence -32767.
    EXPECT_EQ(first.text, "-32766-01-01 -32767");
    EXPECT_EQ(format_dt(stamp("-1096162243201"), "", std::nullopt).error, "date(): timestamp out of range");
}

// Only an optional sign and decimal digits within the signed 32-bit range parse. INT32_MIN is
// accepted and one above INT32_MAX is not, while empty text, a lone sign or a leading blank give
// nullopt.
TEST(ParseI32, SignedDecimalOnly) {
    EXPECT_EQ(parse_i32("+12"), 12);
    EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_i32("2147483648"), std::nullopt);
    EXPECT_EQ(parse_i32(""), std::nullopt);
    EXPECT_EQ(parse_i32("+"), std::nullopt);
    EXPECT_EQ(parse_i32(" 1"), std::nullopt);
}

}  // namespace
}  // namespace vellox::tmpl::filters
