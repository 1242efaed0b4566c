// A textual pass that keeps the HTML5 parser's stack of open elements shallow. The parser's
// tree builder checks element scopes by walking that stack for nearly every tag, so a
// document nested 100,000 levels deep (a recursive template over deep data) costs minutes
// there, and its recursive tree destruction could exhaust the machine stack.
//
// The pass follows nesting the way the tree builder does in the common cases: void elements,
// raw-text elements, comments, implied end tags of p, li, dd/dt, table parts, options and
// nested links, end tags closing through to their element within its scope, and self-closing
// tags in SVG and MathML. Once the estimated depth reaches the cap, each further start tag is
// written as an empty element ("<x ...></x>") and its own end tag is dropped: its content
// lands in the element at the cap, which is what conversion does below max_tree_depth anyway.
// The cap sits well above max_tree_depth, so an imperfect estimate changes nothing that
// conversion would keep. Linear in the text, times the cap for scope scans.

#include <algorithm>
#include <array>
#include <unordered_map>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

template <size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), name) != set.end();
}

constexpr std::array<std::string_view, 19> void_elements{
    "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};

constexpr std::array<std::string_view, 8> raw_text_elements{
    "script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"};

// Elements that never nest: the parser merges or ignores repeats of them.
constexpr std::array<std::string_view, 4> singleton_elements{"html", "head", "body", "frameset"};

constexpr std::array<std::string_view, 38> closes_p{
    "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
    "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu",
    "nav", "ol", "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
    "listing", "form", "table", "xmp", "li", "dd", "dt"};

constexpr std::array<std::string_view, 6> headings{"h1", "h2", "h3", "h4", "h5", "h6"};

// Where a scope check stops looking further down the stack.
constexpr std::array<std::string_view, 12> scope_boundaries{
    "html", "table", "td", "th", "caption", "template", "applet", "marquee", "object",
    "button", "svg", "math"};

// Special elements that end the search for an open li, dd or dt.
constexpr std::array<std::string_view, 30> list_item_stops{
    "ul", "ol", "dl", "menu", "dir", "table", "td", "th", "tr", "tbody", "thead", "tfoot",
    "caption", "body", "html", "section", "article", "nav", "aside", "header", "footer",
    "main", "blockquote", "fieldset", "figure", "form", "button", "select", "template",
    "details"};

constexpr std::array<std::string_view, 5> table_sections{"table", "tbody", "thead", "tfoot", "tr"};

// HTML start tags that end SVG and MathML content.
constexpr std::array<std::string_view, 44> foreign_breakouts{
    "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em",
    "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing",
    "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong",
    "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct Open {
    std::string name;
    bool flattened = false;  // its start tag was written as an empty element
};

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
    // Handles the markup starting at `lt`; returns where the text continues.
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

    struct TagText {
        std::string name;
        size_t end = 0;  // index of the closing '>', or npos when the text ends first
        bool self_closing = false;
    };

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
        tag.end = j < html_.size() ? j : std::string_view::npos;
        tag.self_closing = tag.end != std::string_view::npos && html_[tag.end - 1] == '/';
        return tag;
    }

    size_t start_tag(size_t lt) {
        TagText tag = read_tag(lt + 1);
        if (tag.end == std::string_view::npos) return copy_through(lt, tag.end);
        const std::string_view text = html_.substr(lt, tag.end + 1 - lt);
        const std::string_view name = tag.name;
        if (one_of(name, raw_text_elements)) {
            out_.append(text);
            return skip_raw_text(tag.end + 1, name);
        }
        if (name == "plaintext") {
            out_.append(html_.substr(lt));
            return html_.size();
        }
        if (one_of(name, void_elements) || one_of(name, singleton_elements)) {
            out_.append(text);
            return tag.end + 1;
        }
        if (tag.self_closing && (foreign_ > 0 || name == "svg" || name == "math")) {
            out_.append(text);
            return tag.end + 1;
        }
        close_implied(name);
        if (name == "form" && is_open("form")) {  // a nested form is ignored by the parser
            out_.append(text);
            return tag.end + 1;
        }
        const bool flatten = stack_.size() >= cap_;
        out_.append(text);
        if (flatten) {
            out_.append("</");
            out_.append(name);
            out_.push_back('>');
        }
        push(tag.name, flatten);
        return tag.end + 1;
    }

    size_t end_tag(size_t lt) {
        TagText tag = read_tag(lt + 2);
        if (tag.end == std::string_view::npos) return copy_through(lt, tag.end);
        const std::string_view text = html_.substr(lt, tag.end + 1 - lt);
        const size_t at = find_in_scope(tag.name);
        if (at == npos) {
            out_.append(text);
            return tag.end + 1;
        }
        if (!stack_[at].flattened) out_.append(text);
        pop_to(at);
        return tag.end + 1;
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

    void close_implied(std::string_view name) {
        if (foreign_ > 0 && one_of(name, foreign_breakouts)) {
            while (foreign_ > 0) pop_to(stack_.size() - 1);
        }
        if (name == "li") close_nearest({"li"}, list_item_stops);
        if (name == "dd" || name == "dt") close_nearest({"dd", "dt"}, list_item_stops);
        if (one_of(name, closes_p)) close_nearest({"p"}, scope_boundaries);
        if (one_of(name, headings) && !stack_.empty() && one_of(stack_.back().name, headings)) {
            pop_to(stack_.size() - 1);
        }
        if (name == "tr") close_nearest({"tr"}, std::array<std::string_view, 5>{"table", "tbody", "thead", "tfoot", "html"});
        if (name == "td" || name == "th") {
            close_nearest({"td", "th"}, std::array<std::string_view, 6>{"tr", "table", "tbody", "thead", "tfoot", "html"});
        }
        if (name == "tbody" || name == "thead" || name == "tfoot" || name == "caption" || name == "colgroup") {
            for (std::string_view part : {"tbody", "thead", "tfoot", "caption", "colgroup"}) {
                close_nearest({part}, std::array<std::string_view, 2>{"table", "html"});
            }
        }
        if (name == "table" && !stack_.empty() && one_of(stack_.back().name, table_sections)) {
            close_nearest({"table"}, std::array<std::string_view, 1>{"html"});
        }
        if (name == "option" || name == "optgroup") close_top("option");
        if (name == "optgroup") close_top("optgroup");
        if (name == "a" || name == "nobr" || name == "button" || name == "select") {
            close_nearest({name}, scope_boundaries);
        }
    }

    static constexpr size_t npos = static_cast<size_t>(-1);

    template <size_t N>
    void close_nearest(std::initializer_list<std::string_view> targets,
                       const std::array<std::string_view, N>& stops) {
        bool any_open = false;
        for (std::string_view t : targets) any_open = any_open || is_open(t);
        if (!any_open) return;
        for (size_t k = stack_.size(); k-- > 0;) {
            const std::string_view n = stack_[k].name;
            if (std::find(targets.begin(), targets.end(), n) != targets.end()) {
                pop_to(k);
                return;
            }
            if (one_of(n, stops)) return;
        }
    }

    void close_top(std::string_view name) {
        if (!stack_.empty() && stack_.back().name == name) pop_to(stack_.size() - 1);
    }

    size_t find_in_scope(const std::string& name) const {
        if (!is_open(name)) return npos;
        for (size_t k = stack_.size(); k-- > 0;) {
            if (stack_[k].name == name) return k;
            if (one_of(std::string_view(stack_[k].name), scope_boundaries)) return npos;
        }
        return npos;
    }

    bool is_open(std::string_view name) const {
        auto it = open_count_.find(name);
        return it != open_count_.end() && it->second > 0;
    }

    void push(std::string_view name, bool flattened) {
        if (name == "svg" || name == "math") ++foreign_;
        stack_.push_back({std::string(name), flattened});
        ++open_count_[stack_.back().name];
    }

    // Pops stack_[at] and everything above it.
    void pop_to(size_t at) {
        while (stack_.size() > at) {
            const std::string& name = stack_.back().name;
            if (name == "svg" || name == "math") --foreign_;
            --open_count_[name];
            stack_.pop_back();
        }
    }

    std::string_view html_;
    size_t cap_;
    std::string out_;
    std::vector<Open> stack_;
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> open_count_;
    size_t foreign_ = 0;
};

}  // namespace

std::string guard_depth(std::string_view html, size_t cap) {
    // A tag opens at most a few implied elements besides its own, so text with few tags
    // cannot nest anywhere near the cap.
    if (static_cast<size_t>(std::count(html.begin(), html.end(), '<')) * 4 < cap) return std::string(html);
    return Guard(html, cap).run();
}

}  // namespace vellox::markup
