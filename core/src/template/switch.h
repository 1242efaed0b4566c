#pragma once
// Rewriting of the `{% switch %}` construct, which the engine does not know, into the engine's
// own `set` and `if`/`elif`/`else` tags. Internal to the template module.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.h"

namespace vellox::tmpl::switch_ {

// What stopped a scan of text. The first three carry the marks of the tag that stopped it.
struct BodyEnd {
    enum class Kind : uint8_t { Case, Default, EndSwitch, EndOfInput };
    Kind kind = Kind::EndOfInput;
    std::string args;         // Case only: the text after the keyword
    bool left_mark = false;   // "-" right after "{%"
    bool right_mark = false;  // "-" right before "%}"
};

struct BodyScan {
    std::string body;
    BodyEnd end;
    size_t next = 0;  // the position after the tag that ended the scan
};

struct CaseBranch {
    std::string args;
    std::string body;
};
struct DefaultBranch {
    std::string body;
};
using Branch = std::variant<CaseBranch, DefaultBranch>;

// The state of one rewriting. Errors are collected while scanning goes on; the first wins.
struct Desugarer {
    std::vector<error::CompileError> errors;
    unsigned counter = 0;  // switches opened so far; names the generated variables
    unsigned depth = 0;    // switches open around the current scan

    // Scans from `position` to the next case/default/endswitch tag or the end of the text,
    // rewriting nested switches on the way.
    BodyScan read_body(std::string_view source, size_t position, bool trim_start);
};

// Rewrites every switch of `source`; returns the first error found (code TemplateSyntax,
// no position) instead when the switches are malformed.
error::Result<std::string> desugar(std::string_view source);

// The argument text of a tag: "case 1, 2 -" with keyword "case" gives "1, 2".
std::string args_after(std::string_view tag_text, std::string_view keyword);

// Splits case values at commas outside parentheses and brackets; empty values are dropped.
std::vector<std::string> split_case_values(std::string_view args);

}  // namespace vellox::tmpl::switch_
