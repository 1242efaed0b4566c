#pragma once
// The problem records every stage shares: the hard CompileError that ends a call, the
// non-fatal Diagnostic collected per render, and Result<T> to carry either a value or an error.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellox::error {

// A source position. All zero means "no position"; only template errors carry one.
struct Span {
    uint32_t line = 0;
    uint32_t col = 0;
    uint32_t byte_offset = 0;
    bool operator==(const Span&) const = default;
};

// Codes are part of the thrown error format; the names reach JavaScript.
enum class ErrorCode : uint8_t {
    TemplateSyntax = 0,
    UnknownFilter = 1,
    UndefinedValue = 2,
    IncludeDepthExceeded = 3,
    UnknownElement = 4,
    Render = 5,
};

std::string_view error_code_name(ErrorCode code);

struct CompileError {
    std::string message;
    Span span;
    ErrorCode code = ErrorCode::Render;
    bool operator==(const CompileError&) const = default;
};

// Builds a positionless Render error, the code of every failure outside the template engine.
CompileError render_error(std::string message);

enum class DiagnosticKind : uint8_t {
    UnsupportedCss = 0,
    NonScalarInterpolation = 1,
    RawOutput = 2,
    RegionOverflow = 3,
    NotdefGlyph = 4,
    FootnoteConvergence = 5,
    UndrawableImage = 6,
    PastPageEdge = 7,
};

std::string_view diagnostic_kind_name(DiagnosticKind kind);

struct Diagnostic {
    std::string message;
    Span span;
    DiagnosticKind kind = DiagnosticKind::UnsupportedCss;
    bool operator==(const Diagnostic&) const = default;
};

// The ordered, append-only findings of one render. Measuring passes write to a scratch list
// that they drop, so only a final pass reports.
class Diagnostics {
public:
    void push(Diagnostic diagnostic) { entries_.push_back(std::move(diagnostic)); }
    void push(DiagnosticKind kind, std::string message) {
        entries_.push_back(Diagnostic{std::move(message), Span{}, kind});
    }
    // Moves every entry of `other` to the end of this list, keeping their order.
    void append(Diagnostics&& other);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Diagnostic& operator[](size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Diagnostic>& entries() const { return entries_; }

private:
    std::vector<Diagnostic> entries_;
};

// A T or a CompileError. Check with `if (!r) return r.error();` before using the value.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(CompileError error) : state_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool ok() const { return state_.index() == 0; }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const CompileError& error() const& { return std::get<1>(state_); }
    CompileError&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, CompileError> state_;
};

// For stages that produce nothing but may fail.
struct Unit {};

}  // namespace vellox::error
