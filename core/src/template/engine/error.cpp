/*
 * Turns an error kind into fixed text and formats an Error for display as "kind: detail (in
 * template:line)". make_error fills only the kind and the detail; the template name and the line
 * are left empty for locating code to fill in later.
 */
#include "template/engine/internal.h"

namespace vellox::jinja {

// Every enumerator returns from the switch; the return after it catches values outside the
// enumeration and gives them the same text as InvalidOperation.
std::string_view describe(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotAPrimitive: return "not a primitive";
    case ErrorKind::NotAKey: return "not a key type";
    case ErrorKind::InvalidOperation: return "invalid operation";
    case ErrorKind::SyntaxError: return "syntax error";
    case ErrorKind::TemplateNotFound: return "template not found";
    case ErrorKind::TooManyArguments: return "too many arguments";
    case ErrorKind::MissingArgument: return "missing argument";
    case ErrorKind::UnknownFilter: return "unknown filter";
    case ErrorKind::UnknownTest: return "unknown test";
    case ErrorKind::UnknownFunction: return "unknown function";
    case ErrorKind::UnknownMethod: return "unknown method";
    case ErrorKind::BadEscape: return "bad string escape";
    case ErrorKind::UndefinedValue: return "undefined value";
    case ErrorKind::BadSerialization: return "could not serialize to value";
    case ErrorKind::CannotDeserialize: return "cannot deserialize";
    case ErrorKind::BadInclude: return "could not render include";
    case ErrorKind::BlockEvaluation: return "could not render block";
    case ErrorKind::CannotUnpack: return "cannot unpack";
    case ErrorKind::WriteFailure: return "failed to write output";
    case ErrorKind::InvalidDelimiter: return "invalid custom delimiters";
    case ErrorKind::UnknownBlock: return "unknown block";
    }
    return "invalid operation";
}

std::string Error::display() const {
    std::string out(describe(kind));
    if (!detail.empty()) {
        out += ": ";
        out += detail;
    }
    if (!template_name.empty()) {
        out += " (in ";
        out += template_name;
        out += ':';
        out += std::to_string(line);
        out += ')';
    }
    return out;
}

// template_name and line keep their defaults, so display shows no location until one is filled in.
Error make_error(ErrorKind kind, std::string detail) {
    Error e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
}

}  // namespace vellox::jinja
