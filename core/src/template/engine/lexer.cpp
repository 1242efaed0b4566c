// Data is scanned for the next `{{`, `{%` or `{#`; each tag is tokenized up to its closing
// delimiter. Whitespace control edits the neighbouring data tokens afterwards, the way Jinja's
// lexer does: `-` strips all whitespace on that side, lstrip_blocks strips blanks before a block
// or comment tag that starts its line (unless `+`), trim_blocks drops one newline after it.

#include "template/engine/lexer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vellox::jinja::lex {
namespace {

// Turns a template source into a flat token list that ends with one Eof token. The list holds data
// runs between tags and, for each `{{ }}` or `{% %}` tag, a begin token, name, number, string and
// operator tokens, then an end token; comment tags emit nothing, and a raw block emits only its
// content as data. run() drives the scan, and each lex_* helper returns the offset just past its
// tag. Each helper also leaves that tag's closing control character in last_control_, which run()
// reads to strip the data that follows; raw blocks pass their end tag's control through the
// after_raw_ flags instead. Line numbers come from a cursor that only moves forward, so tokens
// must be pushed in source order.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Only ASCII letters and `_` start a name, so a non-ASCII byte inside a tag is reported as an
// unexpected character.
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_binary_digit(char c) {
    return c == '0' || c == '1';
}

bool is_octal_digit(char c) {
    return c >= '0' && c <= '7';
}

bool is_hex_digit(char c) {
    // `| 0x20` folds ASCII capitals to lowercase, and only 'A'..'F' and 'a'..'f' land in the
    // range: 'C' (0x43) becomes 'c' (0x63), while '!' (0x21) stays 0x21.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
    return is_name_start(c) || is_digit(c);
}

// The offset is the byte position in the source after tokenize() has dropped any trailing newline;
// that drop only shortens the end, so offsets still match the original text.
Error syntax_error(std::string detail, uint32_t line, uint32_t offset) {
    Error e = make_error(ErrorKind::SyntaxError, std::move(detail));
    e.line = line;
    e.span_start = offset;
    return e;
}

// Jinja writes every newline of template data and string literals as "\n", whatever the
// source used; output then does not depend on how the template file was saved.
std::string normalize_newlines(std::string_view text) {
    // A pair "\r\n" collapses to one newline and a lone "\r" becomes one, so "a\r\nb\rc" gives
    // "a\nb\nc".
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Single use: it borrows the source and the syntax options, and run() moves the collected tokens
// out.
class Lexer {
public:
    Lexer(std::string_view src, const ast::Syntax& syntax) : src_(src), syntax_(syntax) {}

    // Each pass takes the data up to the next tag, trims its start by the previous tag's closing
    // control, trims its end by this tag's opening control, pushes the data, then lexes the tag
    // itself.
    Result<Tokens> run() {
        size_t pos = 0;
        bool strip_next = false;  // the previous tag ended with `-`
        bool trim_next = false;   // the previous block tag asks trim_blocks
        while (pos < src_.size()) {
            size_t tag = find_tag(pos);
            std::string_view data = src_.substr(pos, tag - pos);
            size_t data_start = pos;
            // A `-` wins over trim_blocks and removes every leading whitespace character, newlines
            // included; trim_blocks removes one newline at most.
            if (strip_next) {
                size_t k = 0;
                while (k < data.size() && is_space(data[k])) ++k;
                data.remove_prefix(k);
                data_start += k;
            } else if (trim_next) {
                if (!data.empty() && data[0] == '\n') {
                    data.remove_prefix(1);
                    ++data_start;
                } else if (data.size() >= 2 && data[0] == '\r' && data[1] == '\n') {
                    data.remove_prefix(2);
                    data_start += 2;
                }
            }
            // Both flags belong to the tag just handled; clearing them before the next tag is
            // lexed keeps one tag's control from reaching past the data that follows it.
            strip_next = trim_next = false;
            // find_tag() returns the source size when no tag is left, so the rest of the source is
            // the final data token.
            if (tag == src_.size()) {
                push_data(data, data_start);
                break;
            }
            // find_tag() only returns a position with a second character after it, so `type` is
            // always in range; `control` is '\0' when the tag opener ends the source.
            char type = src_[tag + 1];
            char control = tag + 2 < src_.size() ? src_[tag + 2] : '\0';
            bool block_like = type == '%' || type == '#';
            // An opening `-` trims trailing whitespace of the preceding data for every tag kind,
            // `{{-` included.
            if (control == '-') {
                size_t k = data.size();
                while (k > 0 && is_space(data[k - 1])) --k;
                data = data.substr(0, k);
            } else if (control != '+' && block_like && syntax_.lstrip_blocks) {
                size_t nl = data.rfind('\n');
                size_t l_pos = nl == std::string_view::npos ? 0 : nl + 1;
                // The tag starts its line when the data holds a newline, or when the data sits at
                // offset 0 or right after a newline in the source. In "x{% a %}  {% b %}" the
                // blanks follow `}`, so they are kept.
                bool line_start = l_pos > 0 || data_start == 0 || src_[data_start - 1] == '\n';
                if (line_start) {
                    bool blank = true;
                    for (size_t k = l_pos; k < data.size(); ++k)
                        if (data[k] != ' ' && data[k] != '\t') blank = false;
                    // Only blanks and tabs count: "\n \f{% if %}" keeps " \f".
                    if (blank) data = data.substr(0, l_pos);
                }
            }
            push_data(data, data_start);
            // `inner` skips the two opener characters and a control character, so `{{+` and `{{-`
            // both start lexing after the sign.
            size_t inner = tag + 2 + ((control == '-' || control == '+') ? 1 : 0);
            Result<size_t> end = type == '#'   ? lex_comment(tag, inner)
                                 : type == '%' ? lex_block(tag, inner)
                                               : lex_var(tag, inner);
            if (!end) return std::move(end).error();
            pos = *end;
            // last_control_ was set by the lex_* call above from the closing delimiter it found.
            char ctl = last_control_;
            strip_next = ctl == '-';
            // trim_blocks never acts after `{{ }}`, after a `+` or `-` close, or after a raw
            // block; the raw block's endraw tag decides through the raw_* flags below.
            trim_next = block_like && ctl != '+' && ctl != '-' && syntax_.trim_blocks && !after_raw_;
            if (after_raw_) {
                strip_next = raw_strip_after_;
                trim_next = !raw_strip_after_ && raw_trim_after_;
                after_raw_ = false;
            }
        }
        // The Eof token carries the source length and the last line, so a parser error at the end
        // of input still has a position.
        Token eof;
        eof.kind = Tok::Eof;
        eof.line = line_at(src_.size());
        eof.offset = static_cast<uint32_t>(src_.size());
        tokens_.push_back(std::move(eof));
        return std::move(tokens_);
    }

private:
    // A `{` not followed by `{`, `%` or `#`, or standing last in the source, is plain data.
    size_t find_tag(size_t pos) const {
        while (true) {
            size_t p = src_.find('{', pos);
            if (p == std::string_view::npos || p + 1 >= src_.size()) return src_.size();
            char n = src_[p + 1];
            if (n == '{' || n == '%' || n == '#') return p;
            pos = p + 1;
        }
    }

    // Lines are 1-based. An offset behind the cursor returns the current line without rewinding,
    // which is why tokens must come in source order.
    uint32_t line_at(size_t offset) {
        // Tokens arrive in source order, so counting newlines incrementally is linear overall.
        while (line_pos_ < offset && line_pos_ < src_.size()) {
            if (src_[line_pos_] == '\n') ++line_;
            ++line_pos_;
        }
        return line_;
    }

    // Empty data makes no token. The offset is the source position even when normalizing shortens
    // the text; the copy loop runs only when the data holds a carriage return.
    void push_data(std::string_view data, size_t start) {
        if (data.empty()) return;
        Token t;
        t.kind = Tok::Data;
        t.text = data.find('\r') == std::string_view::npos ? std::string(data) : normalize_newlines(data);
        t.offset = static_cast<uint32_t>(start);
        t.line = line_at(start);
        tokens_.push_back(std::move(t));
    }

    void push(Tok kind, std::string text, size_t offset) {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.offset = static_cast<uint32_t>(offset);
        t.line = line_at(offset);
        tokens_.push_back(std::move(t));
    }

    // Comments do not nest: the first `#}` ends the tag. A sign before `#}` counts as the closing
    // control only when it lies inside the comment, so in "{#-#}" the `-` is the opening control
    // and the close has none.
    Result<size_t> lex_comment(size_t tag, size_t inner) {
        size_t end = src_.find("#}", inner);
        if (end == std::string_view::npos)
            return syntax_error("missing end of comment tag", line_at(tag), static_cast<uint32_t>(tag));
        last_control_ =
            (end > inner && (src_[end - 1] == '-' || src_[end - 1] == '+')) ? src_[end - 1] : '\0';
        return end + 2;
    }

    // `{% raw %}` is recognised here so its content never reaches the tokenizer.
    bool is_raw_tag(size_t inner, size_t* after) const {
        size_t p = inner;
        while (p < src_.size() && is_space(src_[p])) ++p;
        if (src_.compare(p, 3, "raw") != 0 || (p + 3 < src_.size() && is_name_char(src_[p + 3])))
            return false;
        p += 3;
        while (p < src_.size() && is_space(src_[p])) ++p;
        if (p < src_.size() && src_[p] == '-') ++p;
        if (src_.compare(p, 2, "%}") != 0) return false;
        *after = p;
        return true;
    }

    // `close` is the position of the raw tag's "%}", so the character before it is its closing
    // control. Tags inside the body are kept as text: each `{%` that does not form an endraw tag
    // is skipped and the search resumes just past it.
    Result<size_t> lex_raw(size_t tag, size_t close) {
        char open_ctl = src_[close - 1] == '-' ? '-' : '\0';
        size_t content = close + 2;
        size_t search = content;
        while (true) {
            size_t p = src_.find("{%", search);
            if (p == std::string_view::npos)
                return syntax_error("missing endraw", line_at(tag), static_cast<uint32_t>(tag));
            size_t q = p + 2;
            char end_lead = '\0';
            if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) end_lead = src_[q++];
            while (q < src_.size() && is_space(src_[q])) ++q;
            // "endraw" needs no word boundary here, but only whitespace, a sign and "%}" may
            // follow it, so "{% endrawx %}" is skipped as body text.
            if (src_.compare(q, 6, "endraw") != 0) {
                search = p + 2;
                continue;
            }
            q += 6;
            while (q < src_.size() && is_space(src_[q])) ++q;
            char end_ctl = '\0';
            if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) end_ctl = src_[q++];
            if (src_.compare(q, 2, "%}") != 0) {
                search = p + 2;
                continue;
            }
            // The raw tag's own opening control and lstrip were already applied in run(); these
            // steps trim the body by the raw tag's close and the endraw tag's opener.
            std::string_view body = src_.substr(content, p - content);
            size_t body_start = content;
            if (open_ctl == '-') {
                size_t k = 0;
                while (k < body.size() && is_space(body[k])) ++k;
                body.remove_prefix(k);
                body_start += k;
            }
            if (end_lead == '-') {
                size_t k = body.size();
                while (k > 0 && is_space(body[k - 1])) --k;
                body = body.substr(0, k);
            } else if (end_lead != '+' && syntax_.lstrip_blocks) {
                size_t nl = body.rfind('\n');
                size_t l_pos = nl == std::string_view::npos ? 0 : nl + 1;
                if (nl != std::string_view::npos) {
                    bool blank = true;
                    for (size_t k = l_pos; k < body.size(); ++k)
                        if (body[k] != ' ' && body[k] != '\t') blank = false;
                    if (blank) body = body.substr(0, l_pos);
                }
            }
            // The whole body becomes one data token, even if it looks like tags; an empty body
            // adds nothing.
            push_data(body, body_start);
            // run() sees these flags after this call returns and uses the endraw tag's control for
            // the data that follows.
            after_raw_ = true;
            raw_strip_after_ = end_ctl == '-';
            raw_trim_after_ = end_ctl != '+' && syntax_.trim_blocks;
            last_control_ = end_ctl;
            return q + 2;
        }
    }

    Result<size_t> lex_block(size_t tag, size_t inner) {
        size_t raw_close = 0;
        if (is_raw_tag(inner, &raw_close)) return lex_raw(tag, raw_close);
        push(Tok::BlockBegin, "{%", tag);
        return lex_inside(tag, inner, '%');
    }

    Result<size_t> lex_var(size_t tag, size_t inner) {
        push(Tok::VarBegin, "{{", tag);
        return lex_inside(tag, inner, '}');
    }

    // Tokenizes expression text until the closing delimiter (`%}` or `}}`) at bracket depth 0.
    Result<size_t> lex_inside(size_t tag, size_t pos, char closer) {
        int depth = 0;
        while (true) {
            while (pos < src_.size() && is_space(src_[pos])) ++pos;
            if (pos >= src_.size())
                return syntax_error(
                    closer == '%' ? "missing end of block tag" : "missing end of variable tag", line_at(tag),
                    static_cast<uint32_t>(tag));
            char c = src_[pos];
            auto closes_at = [&](size_t p) {
                return p + 1 < src_.size() && src_[p] == closer && src_[p + 1] == '}';
            };
            if (depth == 0) {
                // last_control_ is cleared so the previous tag's control cannot leak into this
                // one.
                if (closes_at(pos)) {
                    last_control_ = '\0';
                    push(closer == '%' ? Tok::BlockEnd : Tok::VarEnd, "", pos);
                    return pos + 2;
                }
                // A sign directly before the closer is a control character, so in `{{ a -}}` the
                // `-` is not subtraction, while `{{ a - }}` lexes it as an operator.
                if ((c == '-' || c == '+') && closes_at(pos + 1)) {
                    last_control_ = c;
                    push(closer == '%' ? Tok::BlockEnd : Tok::VarEnd, "", pos);
                    return pos + 3;
                }
            }
            if (is_name_start(c)) {
                size_t s = pos;
                while (pos < src_.size() && is_name_char(src_[pos])) ++pos;
                push(Tok::Name, std::string(src_.substr(s, pos - s)), s);
                continue;
            }
            if (is_digit(c)) {
                auto r = lex_number(pos);
                if (!r) return std::move(r).error();
                pos = *r;
                continue;
            }
            if (c == '\'' || c == '"') {
                auto r = lex_string(pos);
                if (!r) return std::move(r).error();
                pos = *r;
                continue;
            }
            // Two-character operators are listed before their one-character prefixes so the
            // longest match wins: "**" before "*", "//" before "/". A lone `!` matches nothing.
            static const char* const ops[] = {"//", "**", "==", "!=", "<=", ">=", "+", "-", "*",
                                              "/",  "%",  "~",  "<",  ">",  "=",  "(", ")", "[",
                                              "]",  "{",  "}",  ",",  ".",  ":",  "|", ";"};
            bool matched = false;
            for (const char* op : ops) {
                size_t n = std::strlen(op);
                if (src_.compare(pos, n, op) == 0) {
                    if (c == '(' || c == '[' || c == '{') ++depth;
                    // An unmatched closer never pushes depth below zero; it becomes an ordinary
                    // operator token.
                    if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
                    push(Tok::Op, op, pos);
                    pos += n;
                    matched = true;
                    break;
                }
            }
            // This also catches non-ASCII bytes and any character outside the operator table.
            if (!matched)
                return syntax_error(std::string("unexpected character '") + c + "'", line_at(pos),
                                    static_cast<uint32_t>(pos));
        }
    }

    // Digits with single underscores between them ("1_000"), as Jinja's number patterns
    // allow; returns the end, or `pos` when there is no digit there.
    size_t scan_digits(size_t pos, bool (*is_digit_of)(char), std::string& digits) const {
        if (pos >= src_.size() || !is_digit_of(src_[pos])) return pos;
        while (pos < src_.size()) {
            if (is_digit_of(src_[pos])) {
                digits.push_back(src_[pos++]);
            } else if (src_[pos] == '_' && pos + 1 < src_.size() && is_digit_of(src_[pos + 1])) {
                ++pos;
            } else {
                break;
            }
        }
        return pos;
    }

    // Number literals as Jinja reads them: a float needs a fraction or an exponent; integers
    // are decimal without leading zeros ("0", "00" and "0_0" are zero), or 0b, 0o and 0x with
    // their digits. A literal ends where its pattern does: "007" lexes as 00 followed by 7,
    // which the parser then rejects.
    Result<size_t> lex_number(size_t pos) {
        size_t s = pos;
        auto* decimal = is_digit;
        std::string digits;
        size_t end = scan_digits(pos, decimal, digits);
        bool is_float = false;
        // Right after a dot a number is an index ("rows.0.1"), never a float.
        bool after_dot = pos > 0 && src_[pos - 1] == '.';
        if (after_dot) {
            // falls through to the integer forms
        } else if (end + 1 < src_.size() && src_[end] == '.' && is_digit(src_[end + 1])) {
            digits.push_back('.');
            end = scan_digits(end + 1, decimal, digits);
            is_float = true;
        }
        // An exponent counts only with at least one digit: "2e3" is the float 2000.0, while "1e"
        // is the integer 1 followed by the name e.
        if (!after_dot && end < src_.size() && (src_[end] == 'e' || src_[end] == 'E')) {
            std::string exponent = "e";
            size_t q = end + 1;
            if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) exponent.push_back(src_[q++]);
            size_t after = scan_digits(q, decimal, exponent);
            if (after != q) {
                digits += exponent;
                end = after;
                is_float = true;
            }
        }
        Token t;
        t.offset = static_cast<uint32_t>(s);
        t.line = line_at(s);
        if (is_float) {
            t.kind = Tok::Float;
            t.text = digits;
            // An out-of-range result becomes 0.0 when the exponent is negative ("1e-400") and
            // infinity otherwise ("1e400").
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), t.float_value);
            if (r.ec == std::errc::result_out_of_range)
                t.float_value = digits.find("e-") != std::string::npos ? 0.0 : HUGE_VAL;
            tokens_.push_back(std::move(t));
            return end;
        }
        int base = 10;
        digits.clear();
        // `pos + 2 < size` guarantees that src_[q] below is in range.
        if (src_[pos] == '0' && pos + 2 < src_.size()) {
            char p = static_cast<char>(src_[pos + 1] | 0x20);
            base = p == 'b' ? 2 : p == 'o' ? 8 : p == 'x' ? 16 : 10;
        }
        if (base != 10) {
            // The prefix may be followed by one underscore before the first digit ("0x_ff").
            size_t q = pos + 2;
            if (src_[q] == '_') ++q;
            bool (*digit_of)(char) = base == 2 ? is_binary_digit : base == 8 ? is_octal_digit : is_hex_digit;
            end = scan_digits(q, digit_of, digits);
            if (end == q) {
                base = 10;  // "0x" without digits: the literal is the 0, then a name
                digits.clear();
            }
        }
        if (base == 10) {
            // A decimal starting with 0 takes only zeros, with underscores between zeros, so "0_0"
            // is one token and "0_1" lexes as 0 followed by the name _1.
            if (src_[pos] == '0') {
                end = pos + 1;
                while (end < src_.size() && (src_[end] == '0' || (src_[end] == '_' && end + 1 < src_.size() &&
                                                                   src_[end + 1] == '0')))
                    ++end;
                digits = "0";
            } else {
                end = scan_digits(pos, decimal, digits);
            }
        }
        t.kind = Tok::Int;
        // The text keeps the source spelling, prefix and underscores included; the value comes
        // from the cleaned digits in the chosen base.
        t.text = std::string(src_.substr(s, end - s));
        // from_chars fails for digits that do not fit int_value, and the whole literal is
        // rejected.
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), t.int_value, base);
        if (r.ec != std::errc()) return syntax_error("integer literal too large", t.line, t.offset);
        tokens_.push_back(std::move(t));
        return end;
    }

    // Either quote opens a string, and the same quote closes it. A raw newline may appear inside;
    // CR and CRLF become "\n", as in data.
    Result<size_t> lex_string(size_t pos) {
        size_t s = pos;
        char quote = src_[pos++];
        std::string out;
        while (true) {
            if (pos >= src_.size())
                return syntax_error("unterminated string", line_at(s), static_cast<uint32_t>(s));
            char c = src_[pos];
            if (c == quote) {
                ++pos;
                break;
            }
            if (c == '\r') {
                out.push_back('\n');
                pos += (pos + 1 < src_.size() && src_[pos + 1] == '\n') ? 2 : 1;
                continue;
            }
            if (c != '\\') {
                out.push_back(c);
                ++pos;
                continue;
            }
            if (pos + 1 >= src_.size())
                return syntax_error("unterminated string", line_at(s), static_cast<uint32_t>(s));
            char e = src_[pos + 1];
            pos += 2;
            switch (e) {
                case 'n':
                    out.push_back('\n');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'v':
                    out.push_back('\v');
                    break;
                case 'a':
                    out.push_back('\a');
                    break;
                case '0':
                    out.push_back('\0');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '\'':
                    out.push_back('\'');
                    break;
                case '"':
                    out.push_back('"');
                    break;
                // A backslash before a newline joins the lines and adds nothing.
                case '\n':
                    break;
                case 'x':
                case 'u':
                case 'U': {
                    size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                    uint32_t cp = 0;
                    bool ok = pos + n <= src_.size();
                    for (size_t k = 0; ok && k < n; ++k) {
                        char h = src_[pos + k];
                        uint32_t d = is_digit(h)              ? h - '0'
                                     : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                     : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                              : 99;
                        if (d > 15) ok = false;
                        cp = cp * 16 + d;
                    }
                    // Values above 0x10FFFF and surrogates 0xD800..0xDFFF have no UTF-8 form, so
                    // they fail like a bad digit.
                    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                        Error err =
                            make_error(ErrorKind::BadEscape, "invalid \\" + std::string(1, e) + " escape");
                        err.line = line_at(pos);
                        // `pos` already points past the escape letter, so pos - 2 is the
                        // backslash.
                        err.span_start = static_cast<uint32_t>(pos - 2);
                        return err;
                    }
                    append_utf8(out, cp);
                    pos += n;
                    break;
                }
                default:
                    // Python keeps unknown escapes as written.
                    out.push_back('\\');
                    out.push_back(e);
            }
        }
        Token t;
        t.kind = Tok::String;
        t.text = std::move(out);
        t.offset = static_cast<uint32_t>(s);
        // The token's line is that of the opening quote, even for a string that spans lines.
        t.line = line_at(s);
        tokens_.push_back(std::move(t));
        return pos;
    }

    // A view of the source, which must outlive the lexer.
    std::string_view src_;
    const ast::Syntax& syntax_;
    Tokens tokens_;
    // The forward-only cursor behind line_at(): the offset counted so far and the line it lies on.
    size_t line_pos_ = 0;
    uint32_t line_ = 1;
    // The closing control of the last tag lexed: '-', '+' or '\0'.
    char last_control_ = '\0';
    // Set by a raw block so run() applies the endraw tag's control, not the raw tag's, to the
    // following data.
    bool after_raw_ = false;
    bool raw_strip_after_ = false;
    bool raw_trim_after_ = false;
};

}  // namespace

// At most one line end is dropped, and "\r\n" counts as one: "a\r\n" becomes "a", and "a\n\n"
// becomes "a\n".
Result<Tokens> tokenize(std::string_view source, const ast::Syntax& syntax) {
    if (!syntax.keep_trailing_newline) {
        if (source.ends_with("\r\n"))
            source.remove_suffix(2);
        else if (source.ends_with('\n') || source.ends_with('\r'))
            source.remove_suffix(1);
    }
    return Lexer(source, syntax).run();
}

}  // namespace vellox::jinja::lex
