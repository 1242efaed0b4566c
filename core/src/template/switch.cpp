// Switch rewriting is purely textual: it finds "{%" ... "%}" pairs, looks at the first word
// of each, and copies every tag that is not one of switch/case/default/endswitch unchanged.
// It does not know the engine's syntax, so a case tag inside a raw block or a string is still
// taken as a tag; the engine then parses the generated set/if tags like hand-written ones.
// Nested switches are rewritten by recursion, bounded by `max_switch_depth`.

#include "template/switch.h"

#include <utility>

#include "template/text.h"

namespace vellox::tmpl::switch_ {

namespace {

// Each open switch costs two stack frames; real templates nest a handful. The bound keeps a
// hostile template from exhausting the stack of the thread that compiles it.
constexpr unsigned max_switch_depth = 500;

// Generated variables are named by this prefix plus the Desugarer's counter, e.g. the third switch
// opened anywhere in the source, nested or not, stores its expression in "__vpdf_switch_2".
constexpr std::string_view var_prefix = "__vpdf_switch_";

// Switch errors carry an empty Span: the rewriter tracks no lines or offsets.
error::CompileError syntax_error(std::string message) {
    return error::CompileError{std::move(message), error::Span{}, error::ErrorCode::TemplateSyntax};
}

void trim_trailing(std::string& body) {
    body.resize(text::trim_end(body).size());
}

// Erases the body's leading white space when the tag that opened this body had a "-" before its
// "%}"; the erase count is the length minus the trimmed length.
void finish_body(std::string& body, bool trim_start) {
    if (trim_start) body.erase(0, body.size() - text::trim_start(body).size());
}

// A "-" right after the "{%" of the tag that ended the body strips the body's trailing white
// space.
void apply_close_trim(std::string& body, const BodyEnd& end) {
    if (end.left_mark) trim_trailing(body);
}

// Skips leading white space and "-", then reads up to the next white space.
std::string_view keyword_of(std::string_view tag) {
    // Decodes code points, so any white space text::is_white_space accepts separates words; e.g.
    // "-case 1" yields "case", while "casex 1" yields "casex" and is copied through as an ordinary
    // tag.
    size_t at = 0;
    while (at < tag.size()) {
        const text::Decoded d = text::decode(tag, at);
        if (d.code_point != U'-' && !text::is_white_space(d.code_point)) break;
        at += d.length;
    }
    size_t end = at;
    while (end < tag.size()) {
        const text::Decoded d = text::decode(tag, end);
        if (text::is_white_space(d.code_point)) break;
        end += d.length;
    }
    return tag.substr(at, end - at);
}

// The trim owed to a nested switch's endswitch right mark applies to the next piece appended only,
// then is cleared, even when that piece is empty.
void append_text(std::string& body, std::string_view piece, bool& pending_trim) {
    if (pending_trim) piece = text::trim_start(piece);
    pending_trim = false;
    body.append(piece);
}

// text is the generated set/if tags; next is the position after the endswitch tag, or the source's
// size when input ran out.
struct SwitchResult {
    std::string text;
    size_t next = 0;
    bool pending_trim = false;  // the endswitch tag's right mark
};

// Parts are trimmed and empty ones dropped, so "1,,2," gives "1" and "2".
void push_part(std::vector<std::string>& values, std::string_view part) {
    std::string_view value = text::trim(part);
    if (!value.empty()) values.emplace_back(value);
}

// E.g. expr "x", a case "1, 2" and a default, with name n, give "{% set n = x %}{% if n == 1 or n
// == 2 %}A{% else %}B{% endif %}"; a default listed first opens with "{% if true %}", and a switch
// with no branches leaves only the set tag.
std::string build_output(const std::string& name, std::string_view expr,
                         const std::vector<Branch>& branches) {
    std::string out = "{% set " + name + " = ";
    out += expr;
    out += " %}";
    bool first = true;
    for (const Branch& branch : branches) {
        if (const auto* def = std::get_if<DefaultBranch>(&branch)) {
            out += first ? "{% if true %}" : "{% else %}";
            out += def->body;
        } else {
            const auto& case_branch = std::get<CaseBranch>(branch);
            std::string condition;
            for (const std::string& value : split_case_values(case_branch.args)) {
                if (!condition.empty()) condition += " or ";
                condition += name + " == " + value;
            }
            out += first ? "{% if " : "{% elif ";
            out += condition + " %}";
            out += case_branch.body;
        }
        first = false;
    }
    if (!branches.empty()) out += "{% endif %}";
    return out;
}

// The counter rises before the depth check, so names stay unique even past an error. Depth is
// raised around the scans so switches nested in branch bodies see it. Errors for a case after
// default or a second default are recorded but the branch is still built; the first recorded error
// is what desugar returns.
SwitchResult rewrite_switch(Desugarer& d, std::string_view source, std::string_view tag, size_t after_tag) {
    const std::string expr = args_after(tag, "switch");
    const std::string name = std::string(var_prefix) + std::to_string(d.counter);
    ++d.counter;
    if (d.depth >= max_switch_depth) {
        d.errors.push_back(syntax_error("{% switch %} nested too deeply"));
        // Past the bound the whole rest of the source is consumed, so scanning stops here.
        return {"", source.size(), false};
    }
    ++d.depth;

    // The text between the switch tag and the first case must be blank; it is checked and then
    // dropped.
    BodyScan scan = d.read_body(source, after_tag, false);
    if (!text::trim(scan.body).empty()) {
        d.errors.push_back(syntax_error("text before first {% case %} in {% switch %}"));
    }
    std::vector<Branch> branches;
    bool has_default = false;
    SwitchResult result;
    for (;;) {
        // Moved out because the next read_body call overwrites scan.
        const BodyEnd end = std::move(scan.end);
        if (end.kind == BodyEnd::Kind::EndSwitch) {
            result.pending_trim = end.right_mark;
            break;
        }
        if (end.kind == BodyEnd::Kind::EndOfInput) {
            d.errors.push_back(syntax_error("unterminated {% switch %}"));
            break;
        }
        // Each body starts after the tag that ended the previous scan; that tag's right mark trims
        // the body's start, and the tag ending this body trims its end.
        scan = d.read_body(source, scan.next, end.right_mark);
        apply_close_trim(scan.body, scan.end);
        if (end.kind == BodyEnd::Kind::Case) {
            if (has_default) d.errors.push_back(syntax_error("{% case %} after {% default %}"));
            branches.emplace_back(CaseBranch{end.args, std::move(scan.body)});
        } else {
            if (has_default) d.errors.push_back(syntax_error("multiple {% default %} in {% switch %}"));
            has_default = true;
            branches.emplace_back(DefaultBranch{std::move(scan.body)});
        }
    }
    --d.depth;
    result.text = build_output(name, expr, branches);
    result.next = scan.next;
    return result;
}

}  // namespace

// E.g. "- case 1, 2 -" gives "1, 2"; the prefix test has no word boundary, and a tag not starting
// with the keyword gives "".
std::string args_after(std::string_view tag_text, std::string_view keyword) {
    std::string_view s = text::trim(tag_text);
    while (!s.empty() && s.front() == '-') s.remove_prefix(1);
    while (!s.empty() && s.back() == '-') s.remove_suffix(1);
    s = text::trim(s);
    if (!s.starts_with(keyword)) return "";
    return std::string(text::trim(s.substr(keyword.size())));
}

// Depth counts only parentheses and brackets, so "1, (2, 3), [4,5]" gives three values; commas
// inside quotes or braces still split.
std::vector<std::string> split_case_values(std::string_view args) {
    std::vector<std::string> values;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            push_part(values, args.substr(start, i - start));
            start = i + 1;
        }
    }
    push_part(values, args.substr(start));
    return values;
}

// A tag runs from "{%" to the first "%}" after it. Tags other than switch, case, default and
// endswitch are copied verbatim; a switch is rewritten recursively and the scan resumes after its
// endswitch.
BodyScan Desugarer::read_body(std::string_view source, size_t position, bool trim_start) {
    BodyScan scan;
    bool pending_trim = false;
    for (;;) {
        const size_t open = source.find("{%", position);
        const size_t close = open == std::string_view::npos ? open : source.find("%}", open + 2);
        // No further "{%", or one with no "%}" after it: the rest is text and the scan ends with
        // an EndOfInput BodyEnd.
        if (close == std::string_view::npos) {
            append_text(scan.body, source.substr(position), pending_trim);
            finish_body(scan.body, trim_start);
            scan.end = BodyEnd{};
            scan.next = source.size();
            return scan;
        }
        append_text(scan.body, source.substr(position, open - position), pending_trim);
        const std::string_view tag = source.substr(open + 2, close - open - 2);
        const size_t after = close + 2;
        const std::string_view keyword = keyword_of(tag);
        // Marks count only as the very first or last byte inside the delimiters.
        const bool left = !tag.empty() && tag.front() == '-';
        const bool right = !tag.empty() && tag.back() == '-';
        if (keyword == "switch") {
            if (left) trim_trailing(scan.body);
            SwitchResult sw = rewrite_switch(*this, source, tag, after);
            scan.body += sw.text;
            pending_trim = sw.pending_trim;
            position = sw.next;
            continue;
        }
        // EndOfInput here is only a placeholder; each branch below sets the kind or continues the
        // loop.
        BodyEnd end{BodyEnd::Kind::EndOfInput, "", left, right};
        if (keyword == "case") {
            end.kind = BodyEnd::Kind::Case;
            end.args = args_after(tag, "case");
        } else if (keyword == "default") {
            end.kind = BodyEnd::Kind::Default;
        } else if (keyword == "endswitch") {
            end.kind = BodyEnd::Kind::EndSwitch;
        } else {
            scan.body.append(source.substr(open, after - open));
            position = after;
            continue;
        }
        finish_body(scan.body, trim_start);
        scan.end = std::move(end);
        scan.next = after;
        return scan;
    }
}

// The top-level scan stops at the first case, default or endswitch found outside any switch;
// errors collected during it take precedence over that stop.
error::Result<std::string> desugar(std::string_view source) {
    Desugarer d;
    BodyScan scan = d.read_body(source, 0, false);
    if (!d.errors.empty()) return d.errors.front();
    switch (scan.end.kind) {
        case BodyEnd::Kind::EndOfInput:
            return std::move(scan.body);
        case BodyEnd::Kind::Case:
            return syntax_error("{% case %} outside of {% switch %}");
        case BodyEnd::Kind::Default:
            return syntax_error("{% default %} outside of {% switch %}");
        case BodyEnd::Kind::EndSwitch:
            return syntax_error("{% endswitch %} without {% switch %}");
    }
    // Reached only if kind holds a value outside the four enumerators.
    return syntax_error("{% endswitch %} without {% switch %}");
}

}  // namespace vellox::tmpl::switch_
