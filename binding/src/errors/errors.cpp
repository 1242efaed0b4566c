/*
 * Turns engine failures into the JsError that reaches JavaScript. encode_json builds the JSON text
 * by hand, with keys in the fixed order code, message, then span with line, col and byteOffset.
 * encode puts the prefix in front and gives the status GenericFailure. The CompileError and
 * AppendError overloads both go through that one encode, so every engine failure shares the same
 * format.
 */
#include "errors/errors.h"

#include <charconv>

namespace vellox::binding::errors {
namespace {

// RFC 8259 with short escapes where they exist, \u00xx for other controls, and every other
// byte (DEL and non-ASCII included) written as it is.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        // The unsigned copy is needed for the control test: with a signed char, bytes from 0x80 up
        // would compare below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[byte >> 4]);
                    out.push_back(hex[byte & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void append_uint(std::string& out, uint32_t value) {
    // Sixteen chars hold any uint32_t, which has at most ten digits (4294967295), so the
    // conversion always fits.
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

}  // namespace

std::string encode_json(error::ErrorCode code, std::string_view message, const error::Span& span) {
    std::string out;
    // The extra 96 covers the fixed keys and three numbers; escapes can still grow the string past
    // this.
    out.reserve(message.size() + 96);
    out += "{\"code\":";
    append_json_string(out, error::error_code_name(code));
    out += ",\"message\":";
    append_json_string(out, message);
    out += ",\"span\":{\"line\":";
    append_uint(out, span.line);
    out += ",\"col\":";
    append_uint(out, span.col);
    out += ",\"byteOffset\":";
    append_uint(out, span.byte_offset);
    out += "}}";
    return out;
}

JsError encode(error::ErrorCode code, std::string_view message, const error::Span& span) {
    return JsError{"GenericFailure", std::string(prefix) + encode_json(code, message, span)};
}

JsError encode(const error::CompileError& error) {
    return encode(error.code, error.message, error.span);
}

JsError from_append(const append::AppendError& error) {
    return encode(error::ErrorCode::Render, error.display(), error::Span{});
}

}  // namespace vellox::binding::errors
