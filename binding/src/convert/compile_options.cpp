// JsCompileOptions from a generic JSON value. The value is read like a record that must match
// as a whole: one member of the wrong type discards all of it, silently, and the defaults apply.

#include <cstdint>
#include <optional>

#include "convert/convert.h"

namespace vellox::binding::convert {
namespace {

bool read_partials(const Json& value, JsCompileOptions& options) {
    if (!value.is_object()) return false;
    for (const auto& [name, source] : value.items()) {
        if (!source.is_string()) return false;
        options.partials[name] = source.get<std::string>();
    }
    return true;
}

bool read_missing_policy(const Json& value, JsCompileOptions& options) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    options.missing_policy = value.get<std::string>();
    return true;
}

// Whole numbers from 0 to 4294967295 arrive as unsigned integers; anything else is a mismatch.
bool read_include_max_depth(const Json& value, JsCompileOptions& options) {
    if (value.is_null()) return true;
    if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX) return false;
    options.include_max_depth = static_cast<uint32_t>(value.get<uint64_t>());
    return true;
}

using MemberReader = bool (*)(const Json&, JsCompileOptions&);
struct Member {
    const char* key;
    MemberReader read;
};
constexpr Member members[] = {
    {"partials", read_partials},
    {"missingPolicy", read_missing_policy},
    {"includeMaxDepth", read_include_max_depth},
};

std::optional<JsCompileOptions> try_read(const Json& value) {
    JsCompileOptions options;
    if (value.is_object()) {
        for (const Member& member : members) {
            auto it = value.find(member.key);
            if (it != value.end() && !member.read(*it, options)) return std::nullopt;
        }
        return options;
    }
    if (value.is_array()) {
        if (value.size() > std::size(members)) return std::nullopt;
        for (size_t i = 0; i < value.size(); ++i) {
            if (!members[i].read(value[i], options)) return std::nullopt;
        }
        return options;
    }
    return std::nullopt;
}

}  // namespace

JsCompileOptions read_compile_options(const Json& value) {
    return try_read(value).value_or(JsCompileOptions{});
}

}  // namespace vellox::binding::convert
