#pragma once
// How engine failures reach JavaScript: an Error with a status `code` and a reason `message`.
// Engine errors are encoded as "VELLOX_PDF_ERR:" + compact JSON, status "GenericFailure".

#include <string>
#include <string_view>

#include "append/append.h"
#include "error/error.h"

namespace vellox::binding {

// A failure on its way to JavaScript. `status` is the Node-API status name that becomes the
// Error's `code` ("InvalidArg", "StringExpected", ...); empty means an Error without a code.
struct JsError {
    std::string status;
    std::string reason;
};

namespace errors {

inline constexpr std::string_view prefix = "VELLOX_PDF_ERR:";

// The compact JSON object {"code":..,"message":..,"span":{"line":..,"col":..,"byteOffset":..}}.
std::string encode_json(error::ErrorCode code, std::string_view message, const error::Span& span);

JsError encode(error::ErrorCode code, std::string_view message, const error::Span& span);
JsError encode(const error::CompileError& error);

// A failed append: code Render, the error's display text, an all-zero span.
JsError from_append(const append::AppendError& error);

}  // namespace errors
}  // namespace vellox::binding
