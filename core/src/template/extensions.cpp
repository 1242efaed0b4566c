// Adapter between the engine's values and the pure formatting functions of filters.h: checks
// the argument count, converts arguments, and turns a failed Outcome into an "invalid
// operation" engine error carrying its message as detail.
//
// Arguments may be written by position or by the parameter's name. An optional argument that
// is absent, none or undefined takes its default; a number argument accepts integers and
// floats, an integer argument integers only.

#include "template/extensions.h"

#include <array>
#include <initializer_list>

#include "template/filters.h"
#include "template/template.h"

namespace vellox::tmpl {

namespace functions {

namespace {
// The one per-thread value of the system: the clock of the render running on this thread.
thread_local std::optional<int64_t> now_value;
}  // namespace

// Because now_value is thread_local, a clock set on one thread is invisible to renders on every
// other thread; it stays until the next call, and passing nullopt makes now() fail again.
void set_now(std::optional<int64_t> value) {
    now_value = value;
}

}  // namespace functions

namespace {

using jinja::Args;
using jinja::ErrorKind;
using jinja::Value;

template <class T>
using EResult = jinja::Result<T>;

// Only kind and detail are set; every other field of jinja::Error keeps its default.
jinja::Error engine_error(ErrorKind kind, std::string detail = {}) {
    jinja::Error e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
}

// Type names for the "must be ..., not ..." messages, as in "argument 'width' must be an integer,
// not str"; "object" covers a kind value outside the listed enumerators.
std::string_view kind_name(const Value& v) {
    switch (v.kind()) {
        case jinja::ValueKind::Undefined:
            return "undefined";
        case jinja::ValueKind::None:
            return "NoneType";
        case jinja::ValueKind::Bool:
            return "bool";
        case jinja::ValueKind::Int:
            return "int";
        case jinja::ValueKind::Float:
            return "float";
        case jinja::ValueKind::String:
            return "str";
        case jinja::ValueKind::List:
            return "list";
        case jinja::ValueKind::Map:
            return "dict";
        case jinja::ValueKind::Callable:
            return "function";
    }
    return "object";
}

// The written arguments of one call of `fn`: after the piped value for a filter, all of them
// for a function. Error texts name the call and the parameter, as the engine's own do.
class Params {
public:
    // Callers pass at most three names, the capacity of names_; count_ ends as the parameter count
    // and is the positional limit in check(). fn and args are held by view and reference, so both
    // must outlive this object.
    Params(std::string_view fn, const Args& args, std::initializer_list<std::string_view> names)
        : fn_(fn), args_(args) {
        for (std::string_view name : names) names_[count_++] = name;
    }

    // Rejects more arguments than parameters, and names that are not parameters.
    std::optional<jinja::Error> check() const {
        // For example number has one parameter, so "x|number(2, 3)" fails with "number() takes at
        // most 1 argument(s)". A keyword that repeats a positional argument is not rejected here.
        if (args_.positional.size() > count_) {
            return engine_error(ErrorKind::TooManyArguments, std::string(fn_) + "() takes at most " +
                                                                 std::to_string(count_) + " argument(s)");
        }
        // Each keyword is compared with at most three names; the first unknown one in the keyword
        // map's order is the one reported.
        for (const auto& [name, value] : args_.keyword) {
            bool known = false;
            for (size_t i = 0; i < count_; ++i) known = known || names_[i] == name;
            if (!known) {
                return engine_error(
                    ErrorKind::TooManyArguments,
                    std::string(fn_) + "() got an unexpected keyword argument '" + name + "'");
            }
        }
        return std::nullopt;
    }

    // The argument is looked up both by position and by the parameter's name; index must be below
    // count_. Absence gives MissingArgument, e.g. "pad() missing required argument 'width'".
    EResult<const Value*> required(size_t index) const {
        const Value* v = args_.get(index, names_[index]);
        if (!v) {
            return engine_error(
                ErrorKind::MissingArgument,
                std::string(fn_) + "() missing required argument '" + std::string(names_[index]) + "'");
        }
        return v;
    }
    // Absent, none and undefined all mean "take the default".
    const Value* optional(size_t index) const {
        const Value* v = args_.get(index, names_[index]);
        return v && !v->is_none() && !v->is_undefined() ? v : nullptr;
    }

    // Both int and float pass and come back as a double; a bool or string yields an
    // InvalidOperation naming the wanted kind.
    EResult<double> number(const Value& v, std::string_view name) const {
        if (v.is_int() || v.is_float()) return v.as_double();
        return type_error(v, name, "a number");
    }
    // A float is rejected even when whole: decimals=2.0 gives "number(): argument 'decimals' must
    // be an integer, not float".
    EResult<int64_t> integer(const Value& v, std::string_view name) const {
        if (v.is_int()) return v.as_int();
        return type_error(v, name, "an integer");
    }
    EResult<std::string> text(const Value& v, std::string_view name) const {
        if (v.is_string()) return v.as_string();
        return type_error(v, name, "a string");
    }

    // A missing argument is reported as missing before its type is checked, so the two errors
    // never combine.
    EResult<int64_t> required_integer(size_t index) const {
        auto v = required(index);
        if (!v) return std::move(v).error();
        return integer(**v, names_[index]);
    }
    EResult<std::string> required_text(size_t index) const {
        auto v = required(index);
        if (!v) return std::move(v).error();
        return text(**v, names_[index]);
    }
    // Three outcomes: an error for a wrong kind, an empty optional for absent, none or undefined,
    // or the integer; decimals=none thus reaches filters::number as nullopt and it picks its own
    // default.
    EResult<std::optional<int64_t>> optional_integer(size_t index) const {
        const Value* v = optional(index);
        if (!v) return std::optional<int64_t>{};
        auto i = integer(*v, names_[index]);
        if (!i) return std::move(i).error();
        return std::optional<int64_t>{*i};
    }
    EResult<std::optional<std::string>> optional_text(size_t index) const {
        const Value* v = optional(index);
        if (!v) return std::optional<std::string>{};
        auto s = text(*v, names_[index]);
        if (!s) return std::move(s).error();
        return std::optional<std::string>{std::move(*s)};
    }

private:
    // Type mismatches use InvalidOperation, the same kind as a failed Outcome, with the call and
    // parameter in the text.
    jinja::Error type_error(const Value& v, std::string_view name, std::string_view wanted) const {
        return engine_error(ErrorKind::InvalidOperation,
                            std::string(fn_) + "(): argument '" + std::string(name) + "' must be " +
                                std::string(wanted) + ", not " + std::string(kind_name(v)));
    }

    // A view: the names given are string literals or the program-lifetime views captured by the
    // date lambdas.
    std::string_view fn_;
    const Args& args_;
    // Parameter names by index; entries past count_ stay empty.
    std::array<std::string_view, 3> names_{};  // no filter or function takes more
    size_t count_ = 0;
};

// A non-empty error becomes InvalidOperation with that text as detail and the outcome's text is
// dropped; otherwise the text becomes a string Value.
EResult<Value> from_outcome(filters::Outcome outcome) {
    if (!outcome.ok()) return engine_error(ErrorKind::InvalidOperation, std::string(outcome.error));
    return Value(std::move(outcome.text));
}

// ---- number filters -------------------------------------------------------------------------

EResult<Value> currency_filter(const Value& input, const Args& args) {
    // The argument shape is checked before the piped value, so an unknown keyword is reported even
    // when the input is not a number. "19.5|currency('EUR')" runs with code "EUR" and locale "en".
    const Params p("currency", args, {"code", "locale"});
    if (auto e = p.check()) return *e;
    auto x = p.number(input, "value");
    if (!x) return std::move(x).error();
    auto code = p.required_text(0);
    if (!code) return std::move(code).error();
    auto locale = p.optional_text(1);
    if (!locale) return std::move(locale).error();
    return Value(filters::currency(*x, *code, locale->value_or("en")));
}

EResult<Value> number_filter(const Value& input, const Args& args) {
    // With no decimals, nullopt goes through: filters::number then uses 2 places, or 0 for a whole
    // number.
    const Params p("number", args, {"decimals"});
    if (auto e = p.check()) return *e;
    auto x = p.number(input, "value");
    if (!x) return std::move(x).error();
    auto decimals = p.optional_integer(0);
    if (!decimals) return std::move(decimals).error();
    return Value(filters::number(*x, *decimals));
}

EResult<Value> percent_filter(const Value& input, const Args& args) {
    // Absent decimals give 0 places in filters::percent.
    const Params p("percent", args, {"decimals"});
    if (auto e = p.check()) return *e;
    auto x = p.number(input, "value");
    if (!x) return std::move(x).error();
    auto decimals = p.optional_integer(0);
    if (!decimals) return std::move(decimals).error();
    return Value(filters::percent(*x, *decimals));
}

// No parameters: any argument fails check(), and the value must be an int, so "3.0|ordinal" is an
// error.
EResult<Value> ordinal_filter(const Value& input, const Args& args) {
    const Params p("ordinal", args, {});
    if (auto e = p.check()) return *e;
    auto n = p.integer(input, "value");
    if (!n) return std::move(n).error();
    return Value(filters::ordinal(*n));
}

// ---- text filters ---------------------------------------------------------------------------

EResult<Value> pad_filter(const Value& input, const Args& args) {
    // Any input kind is accepted and padded as its display text; of the number and text filters,
    // pad alone goes through from_outcome, since a width over max_pad_width fails.
    const Params p("pad", args, {"width", "fill"});
    if (auto e = p.check()) return *e;
    auto width = p.required_integer(0);
    if (!width) return std::move(width).error();
    auto fill = p.optional_text(1);
    if (!fill) return std::move(fill).error();
    // The view points into *fill, which lives until this function returns, past the call to
    // filters::pad.
    std::optional<std::string_view> fill_view;
    if (*fill) fill_view = **fill;
    return from_outcome(filters::pad(input.to_display_string(), *width, fill_view));
}

EResult<Value> truncate_filter(const Value& input, const Args& args) {
    const Params p("truncate", args, {"length", "end"});
    if (auto e = p.check()) return *e;
    auto length = p.required_integer(0);
    if (!length) return std::move(length).error();
    auto end = p.optional_text(1);
    if (!end) return std::move(end).error();
    // The default end is one character, the ellipsis, and counts toward length:
    // "abcdef"|truncate(4) gives "abc" plus the ellipsis.
    return Value(filters::truncate(input.to_display_string(), *length, end->value_or("\u2026")));
}

EResult<Value> wordwrap_filter(const Value& input, const Args& args) {
    const Params p("wordwrap", args, {"width"});
    if (auto e = p.check()) return *e;
    auto width = p.required_integer(0);
    if (!width) return std::move(width).error();
    return Value(filters::wordwrap(input.to_display_string(), *width));
}

// ---- dates ----------------------------------------------------------------------------------

// `first` is the index of the format parameter among `p`'s parameters.
EResult<Value> format_date(const Value& value, const Params& p, size_t first,
                           std::string_view default_format) {
    // Shared by filters and functions: the filter's format is parameter 0, the function's is 1,
    // after its value; tz always follows the format.
    auto format = p.optional_text(first);
    if (!format) return std::move(format).error();
    auto tz = p.optional_text(first + 1);
    if (!tz) return std::move(tz).error();
    // A string is parsed as a date; anything else must print as whole seconds.
    const std::string text = value.is_string() ? std::string() : value.to_display_string();
    const filters::DateValue date_value{value.is_string(), value.is_string() ? value.as_string() : text};
    std::optional<std::string_view> tz_view;
    if (*tz) tz_view = **tz;
    return from_outcome(
        filters::format_dt(date_value, format->value_or(std::string(default_format)), tz_view));
}

// name and default_format are captured as views; the callers pass literals and inline constexpr
// views that live as long as the program.
jinja::Filter date_filter(std::string_view name, std::string_view default_format) {
    return [name, default_format](const Value& input, const Args& args) -> EResult<Value> {
        const Params p(name, args, {"format", "tz"});
        if (auto e = p.check()) return *e;
        return format_date(input, p, 0, default_format);
    };
}

// The value is required but may be any kind; date(ts, 'YYYY') takes 'YYYY' as format through index
// 1.
jinja::Function date_function(std::string_view name, std::string_view default_format) {
    return [name, default_format](const Args& args) -> EResult<Value> {
        const Params p(name, args, {"value", "format", "tz"});
        if (auto e = p.check()) return *e;
        auto value = p.required(0);
        if (!value) return std::move(value).error();
        return format_date(**value, p, 1, default_format);
    };
}

EResult<Value> now_function(const Args& args) {
    const Params p("now", args, {});
    if (auto e = p.check()) return *e;
    // A render without a clock on this thread fails here rather than returning some current time.
    if (!functions::now_value) {
        return engine_error(ErrorKind::InvalidOperation, "now() requires RenderOptions.now");
    }
    // The cast to long long selects the integer Value constructor for the stored int64_t.
    return Value(static_cast<long long>(*functions::now_value));
}

}  // namespace

// date and datetime are registered both as filters and as functions, sharing format_date and the
// same default formats.
void add_extensions(jinja::Environment& env) {
    env.add_filter("currency", currency_filter);
    env.add_filter("number", number_filter);
    env.add_filter("percent", percent_filter);
    env.add_filter("ordinal", ordinal_filter);
    env.add_filter("pad", pad_filter);
    env.add_filter("truncate", truncate_filter);
    env.add_filter("wordwrap", wordwrap_filter);
    env.add_filter("date", date_filter("date", filters::default_date_format));
    env.add_filter("datetime", date_filter("datetime", filters::default_datetime_format));
    env.add_function("date", date_function("date", filters::default_date_format));
    env.add_function("datetime", date_function("datetime", filters::default_datetime_format));
    env.add_function("now", now_function);
}

}  // namespace vellox::tmpl
