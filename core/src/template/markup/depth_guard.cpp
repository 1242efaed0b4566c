// A textual pass that keeps the HTML5 parser's stack of open elements shallow. The parser's
// tree builder checks element scopes by walking that stack for nearly every tag, as the
// standard describes them, so the cost grows with the square of the nesting: a document
// nested 100,000 levels deep (a recursive template over deep data) would cost minutes there.
//
// The pass keeps a model of that stack, following the tree-construction rules that change
// its depth: void and raw-text elements, implied end tags (p, li, dd/dt, headings, table
// parts, options), end tags that close through to their element within its scope or stop at
// a special element, the adoption agency's keeping of the block under a misnested formatting
// element, table parts ignored outside tables, nested forms, and self-closing tags in SVG and
// MathML. Where a rule is only approximated, the model errs towards more depth, never less,
// so no pattern can grow the parser's stack without bound behind the model's back.
//
// Once the modelled depth reaches the cap, each further start tag is written as an empty
// element ("<x ...></x>") and its own end tag is dropped: its content lands in the element at
// the cap, which is what conversion does below max_tree_depth anyway. The cap sits well above
// max_tree_depth, so an imperfect estimate changes nothing that conversion would keep. Work is
// linear in the text, times the cap for scope scans.

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

enum Flag : uint32_t {
    Void = 1u << 0,
    RawText = 1u << 1,
    Singleton = 1u << 2,    // merged or ignored when repeated: html, head, body
    Special = 1u << 3,      // the HTML5 "special" category
    Formatting = 1u << 4,   // closed by the adoption agency
    Scope = 1u << 5,        // ends a default scope search
    Marker = 1u << 6,       // ends the search for an open a or nobr
    TableScope = 1u << 7,   // ends a table scope search
    Integration = 1u << 8,  // HTML content inside SVG or MathML
    ClosesP = 1u << 9,      // start tag closes an open p in button scope
    Heading = 1u << 10,
    TablePart = 1u << 11,  // start tag ignored outside a table
    Breakout = 1u << 12,   // start tag ends SVG or MathML content
};

struct Names {
    std::unordered_map<std::string_view, uint32_t> flags;

    void add(std::initializer_list<std::string_view> names, uint32_t flag) {
        for (std::string_view n : names) flags[n] |= flag;
    }

    Names() {
        add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
             "input", "keygen", "link", "meta", "param", "source", "track", "wbr"},
            Void);
        add({"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"}, RawText);
        add({"html", "head", "body"}, Singleton);
        add({"address",
             "applet",
             "area",
             "article",
             "aside",
             "base",
             "basefont",
             "bgsound",
             "blockquote",
             "body",
             "br",
             "button",
             "caption",
             "center",
             "col",
             "colgroup",
             "dd",
             "details",
             "dir",
             "div",
             "dl",
             "dt",
             "embed",
             "fieldset",
             "figcaption",
             "figure",
             "footer",
             "form",
             "frame",
             "frameset",
             "h1",
             "h2",
             "h3",
             "h4",
             "h5",
             "h6",
             "head",
             "header",
             "hgroup",
             "hr",
             "html",
             "iframe",
             "img",
             "input",
             "keygen",
             "li",
             "link",
             "listing",
             "main",
             "marquee",
             "menu",
             "meta",
             "nav",
             "noembed",
             "noframes",
             "noscript",
             "object",
             "ol",
             "p",
             "param",
             "plaintext",
             "pre",
             "script",
             "section",
             "select",
             "source",
             "style",
             "summary",
             "table",
             "tbody",
             "td",
             "template",
             "textarea",
             "tfoot",
             "th",
             "thead",
             "title",
             "tr",
             "track",
             "ul",
             "wbr",
             "xmp",
             "mi",
             "mo",
             "mn",
             "ms",
             "mtext",
             "annotation-xml",
             "foreignObject",
             "desc"},
            Special);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"},
            Formatting);
        add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "mi", "mo",
             "mn", "ms", "mtext", "annotation-xml", "foreignObject", "desc"},
            Scope);
        add({"td", "th", "caption", "applet", "object", "marquee", "template", "html"}, Marker);
        add({"html", "table", "template"}, TableScope);
        add({"foreignObject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"},
            Integration);
        add({"address", "article", "aside",    "blockquote", "center", "details", "dialog",  "dir",
             "div",     "dl",      "fieldset", "figcaption", "figure", "footer",  "header",  "hgroup",
             "main",    "menu",    "nav",      "ol",         "p",      "section", "summary", "ul",
             "h1",      "h2",      "h3",       "h4",         "h5",     "h6",      "pre",     "listing",
             "form",    "table",   "xmp",      "li",         "dd",     "dt"},
            ClosesP);
        add({"h1", "h2", "h3", "h4", "h5", "h6"}, Heading);
        add({"tr", "td", "th", "tbody", "thead", "tfoot", "caption", "colgroup"}, TablePart);
        add({"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
             "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
             "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
             "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
             "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"},
            Breakout);
    }
};

uint32_t flags_of(std::string_view name) {
    static const Names names;
    auto it = names.flags.find(name);
    return it == names.flags.end() ? 0 : it->second;
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

struct Open {
    std::string name;
    uint32_t flags = 0;
    bool flattened = false;  // its start tag was written as an empty element
    bool foreign = false;    // an SVG or MathML element
};

struct TagText {
    std::string name;
    size_t end = 0;  // index of the closing '>', or npos when the text ends first
    bool self_closing = false;
};

constexpr size_t npos = static_cast<size_t>(-1);

class Guard {
public:
    Guard(std::string_view html, size_t cap) : html_(html), cap_(cap) { out_.reserve(html.size()); }

    std::string run() {
        size_t i = 0;
        while (i < html_.size()) {
            const size_t lt = html_.find('<', i);
            if (lt == std::string_view::npos) break;
            out_.append(html_.substr(i, lt - i));
            i = markup_at(lt);
        }
        if (i < html_.size()) out_.append(html_.substr(i));
        return std::move(out_);
    }

private:
    size_t markup_at(size_t lt) {
        const std::string_view rest = html_.substr(lt);
        if (rest.starts_with("<!--")) return copy_comment(lt);
        if (rest.starts_with("<!") || rest.starts_with("<?")) return copy_through(lt, html_.find('>', lt));
        if (rest.size() > 2 && rest[1] == '/' && is_ascii_alpha(rest[2])) return end_tag(lt);
        if (rest.size() > 1 && is_ascii_alpha(rest[1])) return start_tag(lt);
        out_.push_back('<');
        return lt + 1;
    }

    size_t copy_through(size_t from, size_t last) {
        if (last == std::string_view::npos) last = html_.size() - 1;
        out_.append(html_.substr(from, last + 1 - from));
        return last + 1;
    }

    size_t copy_comment(size_t lt) {
        const std::string_view body = html_.substr(lt + 4);
        if (body.starts_with(">")) return copy_through(lt, lt + 4);
        if (body.starts_with("->")) return copy_through(lt, lt + 5);
        const size_t end = html_.find("-->", lt + 4);
        return copy_through(lt, end == std::string_view::npos ? end : end + 2);
    }

    TagText read_tag(size_t name_start) const {
        TagText tag;
        size_t j = name_start;
        for (; j < html_.size(); ++j) {
            const char c = html_[j];
            if (is_html_space(c) || c == '/' || c == '>') break;
            tag.name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        while (j < html_.size() && html_[j] != '>') {
            if (html_[j++] != '=') continue;
            while (j < html_.size() && is_html_space(html_[j])) ++j;
            if (j < html_.size() && (html_[j] == '"' || html_[j] == '\'')) {
                const size_t close = html_.find(html_[j], j + 1);
                j = close == std::string_view::npos ? html_.size() : close + 1;
            }
        }
        tag.end = j < html_.size() ? j : npos;
        tag.self_closing = tag.end != npos && html_[tag.end - 1] == '/';
        return tag;
    }

    bool in_foreign_content() const {
        return !stack_.empty() && stack_.back().foreign && !(stack_.back().flags & Integration);
    }

    size_t start_tag(size_t lt) {
        const TagText tag = read_tag(lt + 1);
        if (tag.end == npos) return copy_through(lt, tag.end);
        const std::string_view text = html_.substr(lt, tag.end + 1 - lt);
        const std::string_view name = tag.name;
        const uint32_t flags = flags_of(name);
        out_.append(text);
        if (in_foreign_content() && (flags & Breakout)) {
            while (in_foreign_content()) pop_to(stack_.size() - 1);
        }
        const bool foreign = in_foreign_content() || name == "svg" || name == "math";
        if (foreign) {
            if (!tag.self_closing) open(name, flags, true);
            return tag.end + 1;
        }
        if (name == "plaintext") {
            out_.append(html_.substr(tag.end + 1));
            return html_.size();
        }
        if (flags & RawText) return skip_raw_text(tag.end + 1, name);
        if (flags & (Void | Singleton)) return tag.end + 1;
        if ((flags & TablePart) && !is_open("table")) return tag.end + 1;
        close_implied(name, flags);
        if (name == "form" && is_open("form")) return tag.end + 1;
        open(name, flags, false);
        return tag.end + 1;
    }

    // Pushes an element, as an empty one written out in full once the model is at its cap.
    void open(std::string_view name, uint32_t flags, bool foreign) {
        const bool flatten = stack_.size() >= cap_;
        if (flatten) {
            out_.append("</");
            out_.append(name);
            out_.push_back('>');
        }
        stack_.push_back({std::string(name), flags, flatten, foreign});
        ++open_count_[stack_.back().name];
    }

    size_t end_tag(size_t lt) {
        const TagText tag = read_tag(lt + 2);
        if (tag.end == npos) return copy_through(lt, tag.end);
        const std::string_view text = html_.substr(lt, tag.end + 1 - lt);
        const size_t at = element_closed_by(tag.name);
        if (at == npos) {
            out_.append(text);
            return tag.end + 1;
        }
        if (stack_[at].flattened) {  // the parser already saw its end tag
            pop_to(at);
            return tag.end + 1;
        }
        out_.append(text);
        const Open& target = stack_[at];
        if (target.name == "form") {
            erase(at);  // the parser takes the form off the stack, leaving what it holds open
        } else if ((target.flags & Formatting) && !target.foreign) {
            close_formatting(at);
        } else {
            pop_to(at);
        }
        return tag.end + 1;
    }

    // The stack entry an end tag closes, or npos when the parser ignores the tag.
    size_t element_closed_by(std::string_view name) const {
        const uint32_t flags = flags_of(name);
        if (flags & Singleton) return npos;
        if (flags & Heading) return find_any(Heading, Scope);
        uint32_t stop = Scope;
        if (name == "p") return find(name, Scope, {"button"});
        if (name == "li") return find(name, Scope, {"ol", "ul"});
        if (flags & TablePart || name == "table") stop = TableScope;
        if (flags & (Special | Formatting)) return find(name, stop, {});
        // Any other end tag: the nearest element of that name, unless a special element
        // comes first.
        if (!is_open(name)) return npos;
        for (size_t k = stack_.size(); k-- > 0;) {
            if (stack_[k].name == name) return k;
            if (stack_[k].flags & Special) return npos;
        }
        return npos;
    }

    size_t find(std::string_view name, uint32_t stop,
                std::initializer_list<std::string_view> more_stops) const {
        if (!is_open(name)) return npos;
        for (size_t k = stack_.size(); k-- > 0;) {
            if (stack_[k].name == name) return k;
            if (stack_[k].flags & stop) return npos;
            if (std::find(more_stops.begin(), more_stops.end(), stack_[k].name) != more_stops.end())
                return npos;
        }
        return npos;
    }

    size_t find_any(uint32_t wanted, uint32_t stop) const {
        for (size_t k = stack_.size(); k-- > 0;) {
            if (stack_[k].flags & wanted) return k;
            if (stack_[k].flags & stop) return npos;
        }
        return npos;
    }

    // The adoption agency: with a special element (the furthest block) above the formatting
    // element, the block stays open and a clone of the formatting element goes above it;
    // without one, everything through the formatting element is closed.
    void close_formatting(size_t at) {
        size_t block = npos;
        for (size_t k = at + 1; k < stack_.size(); ++k) {
            if (stack_[k].flags & Special) {
                block = k;
                break;
            }
        }
        if (block == npos) {
            pop_to(at);
            return;
        }
        Open clone = stack_[at];
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
        stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(block), std::move(clone));
    }

    size_t skip_raw_text(size_t from, std::string_view name) {
        for (size_t k = html_.find("</", from); k != std::string_view::npos; k = html_.find("</", k + 2)) {
            if (k + 2 + name.size() > html_.size()) break;
            bool same = true;
            for (size_t c = 0; c < name.size() && same; ++c) {
                char ch = html_[k + 2 + c];
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                same = ch == name[c];
            }
            if (same) {
                out_.append(html_.substr(from, k - from));
                return k;
            }
        }
        out_.append(html_.substr(from));
        return html_.size();
    }

    void close_implied(std::string_view name, uint32_t flags) {
        if (name == "li") close_list_item({"li"});
        if (name == "dd" || name == "dt") close_list_item({"dd", "dt"});
        if (flags & ClosesP) {
            if (size_t at = find("p", Scope, {"button"}); at != npos) pop_to(at);
        }
        if ((flags & Heading) && !stack_.empty() && (stack_.back().flags & Heading))
            pop_to(stack_.size() - 1);
        if (name == "tr") close_nearest({"tr"}, {"table", "tbody", "thead", "tfoot", "html", "template"});
        if (name == "td" || name == "th") {
            close_nearest({"td", "th"}, {"tr", "table", "tbody", "thead", "tfoot", "html", "template"});
        }
        if (name == "tbody" || name == "thead" || name == "tfoot" || name == "caption" ||
            name == "colgroup") {
            close_nearest({"tbody", "thead", "tfoot", "caption", "colgroup", "tr", "td", "th"},
                          {"table", "html", "template"});
        }
        if (name == "table" && !stack_.empty() &&
            (stack_.back().name == "table" || stack_.back().name == "tbody" ||
             stack_.back().name == "thead" || stack_.back().name == "tfoot" || stack_.back().name == "tr")) {
            close_nearest({"table"}, {"html", "template"});
        }
        if ((name == "option" || name == "optgroup") && !stack_.empty() && stack_.back().name == "option") {
            pop_to(stack_.size() - 1);
        }
        if (name == "optgroup" && !stack_.empty() && stack_.back().name == "optgroup")
            pop_to(stack_.size() - 1);
        if (name == "button" || name == "select") {
            if (size_t at = find(name, Scope, {}); at != npos) pop_to(at);
        }
        if (name == "a" || name == "nobr") {
            const size_t at = find(name, Marker, {});
            if (at != npos && stack_[at].flattened) {
                pop_to(at);
            } else if (at != npos) {
                close_formatting(at);
            }
        }
    }

    // li, dd and dt close an open one of their kind unless a special element other than
    // address, div and p comes first.
    void close_list_item(std::initializer_list<std::string_view> targets) {
        for (size_t k = stack_.size(); k-- > 0;) {
            const Open& e = stack_[k];
            if (std::find(targets.begin(), targets.end(), e.name) != targets.end()) {
                pop_to(k);
                return;
            }
            if ((e.flags & Special) && e.name != "address" && e.name != "div" && e.name != "p") return;
        }
    }

    void close_nearest(std::initializer_list<std::string_view> targets,
                       std::initializer_list<std::string_view> stops) {
        bool any_open = false;
        for (std::string_view t : targets) any_open = any_open || is_open(t);
        if (!any_open) return;
        for (size_t k = stack_.size(); k-- > 0;) {
            const std::string_view n = stack_[k].name;
            if (std::find(targets.begin(), targets.end(), n) != targets.end()) {
                pop_to(k);
                return;
            }
            if (std::find(stops.begin(), stops.end(), n) != stops.end()) return;
        }
    }

    bool is_open(std::string_view name) const {
        auto it = open_count_.find(name);
        return it != open_count_.end() && it->second > 0;
    }

    void erase(size_t at) {
        --open_count_[stack_[at].name];
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Pops stack_[at] and everything above it.
    void pop_to(size_t at) {
        while (stack_.size() > at) {
            --open_count_[stack_.back().name];
            stack_.pop_back();
        }
    }

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::string_view html_;
    size_t cap_;
    std::string out_;
    std::vector<Open> stack_;
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> open_count_;
};

}  // namespace

std::string guard_depth(std::string_view html, size_t cap) {
    // A tag opens at most a few implied elements besides its own, so text with few tags
    // cannot nest anywhere near the cap.
    if (static_cast<size_t>(std::count(html.begin(), html.end(), '<')) * 4 < cap) return std::string(html);
    return Guard(html, cap).run();
}

}  // namespace vellox::markup
