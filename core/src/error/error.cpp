/*
 * Turns the error and diagnostic codes into the names callers see, builds the positionless Render
 * error, merges diagnostic lists, and provides the abort that VELLOX_CHECK calls on a broken
 * invariant.
 */
#include "error/error.h"

#include <cstdio>
#include <cstdlib>

#include "error/check.h"

namespace vellox::error {

std::string_view error_code_name(ErrorCode code) {
    switch (code) {
        case ErrorCode::TemplateSyntax: return "TemplateSyntax";
        case ErrorCode::UnknownFilter: return "UnknownFilter";
        case ErrorCode::UndefinedValue: return "UndefinedValue";
        case ErrorCode::IncludeDepthExceeded: return "IncludeDepthExceeded";
        case ErrorCode::UnknownElement: return "UnknownElement";
        case ErrorCode::Render: return "Render";
    }
    // Reached only for a value outside the listed codes, such as one made by a cast; it is
    // reported as Render.
    return "Render";
}

std::string_view diagnostic_kind_name(DiagnosticKind kind) {
    switch (kind) {
        case DiagnosticKind::UnsupportedCss: return "UnsupportedCss";
        case DiagnosticKind::NonScalarInterpolation: return "NonScalarInterpolation";
        case DiagnosticKind::RawOutput: return "RawOutput";
        case DiagnosticKind::RegionOverflow: return "RegionOverflow";
        case DiagnosticKind::NotdefGlyph: return "NotdefGlyph";
        case DiagnosticKind::FootnoteConvergence: return "FootnoteConvergence";
        case DiagnosticKind::UndrawableImage: return "UndrawableImage";
        case DiagnosticKind::PastPageEdge: return "PastPageEdge";
    }
    // As above, a value outside the listed kinds is named UnsupportedCss.
    return "UnsupportedCss";
}

CompileError render_error(std::string message) {
    return CompileError{std::move(message), Span{}, ErrorCode::Render};
}

void Diagnostics::append(Diagnostics&& other) {
    // Reserving once means the moves below never reallocate this list partway through.
    entries_.reserve(entries_.size() + other.entries_.size());
    for (Diagnostic& d : other.entries_) entries_.push_back(std::move(d));
    // Leaves `other` empty rather than holding moved-from entries, so a later use of it sees no
    // stale diagnostics.
    other.entries_.clear();
}

void check_failed(const char* message) {
    // The message goes to stderr, then a newline, before abort ends the process without unwinding.
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace vellox::error
