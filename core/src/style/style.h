#pragma once
// Styling: CSS text -> Stylesheet -> Cascade, and a Node tree -> StyledNode tree in which every
// element carries its ComputedStyle. The CSS read here is this system's own small dialect (no
// tokenizer, no escapes, no error reporting); whatever does not parse is skipped, so nothing in
// this header fails.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "node/node.h"

namespace vellox::style {

using node::Attr;
using node::Tag;

// ---------------------------------------------------------------------------------------------
// Selectors

enum class Combinator : uint8_t { Descendant = 0, Child = 1 };

// Compared lexicographically: ids, then classes, then tags.
struct Specificity {
    uint32_t ids = 0;
    uint32_t classes = 0;  // classes + attribute selectors + recognised pseudo-classes
    uint32_t tags = 0;
    auto operator<=>(const Specificity&) const = default;
    bool operator==(const Specificity&) const = default;
};

enum class AttrOp : uint8_t {
    Exists = 0,     // [name]
    Equals = 1,     // [name=value]
    Includes = 2,   // [name~=value]
    DashMatch = 3,  // [name|=value]
    Prefix = 4,     // [name^=value]
    Suffix = 5,     // [name$=value]
    Substring = 6,  // [name*=value]
};

struct AttrSel {
    std::string name;   // as written, trimmed, case kept
    std::string value;  // empty for Exists
    AttrOp op = AttrOp::Exists;
    bool operator==(const AttrSel&) const = default;
};

enum class PseudoKind : uint32_t { FirstChild = 0, LastChild = 1, NthChild = 2, NthOfType = 3 };

// A recognised pseudo-class; a and b are the an+b argument of the two nth kinds (0 otherwise).
struct Pseudo {
    PseudoKind kind = PseudoKind::FirstChild;
    int32_t a = 0;
    int32_t b = 0;

    static Pseudo FirstChild() { return Pseudo{PseudoKind::FirstChild, 0, 0}; }
    static Pseudo LastChild() { return Pseudo{PseudoKind::LastChild, 0, 0}; }
    static Pseudo NthChild(int32_t a, int32_t b) { return Pseudo{PseudoKind::NthChild, a, b}; }
    static Pseudo NthOfType(int32_t a, int32_t b) { return Pseudo{PseudoKind::NthOfType, a, b}; }
    bool operator==(const Pseudo&) const = default;
};

// One compound selector. An empty compound matches every element.
struct Compound {
    std::vector<std::string> classes;  // case kept, source order
    std::vector<AttrSel> attrs;
    std::vector<Pseudo> pseudos;
    std::optional<std::string> tag;  // ASCII-lower-cased; absent for "*" or no name
    std::optional<std::string> id;   // the last one written wins
    bool operator==(const Compound&) const = default;
};

struct Selector {
    std::vector<Compound> compounds;      // left to right, never empty
    std::vector<Combinator> combinators;  // combinators[i] joins compounds i and i+1
    Specificity specificity;
    bool operator==(const Selector&) const = default;
};

// One comma-separated piece of a rule prelude; nothing when the piece has no compound.
// Unsupported constructs are skipped character by character, widening the selector.
std::optional<Selector> parse_selector(std::string_view piece);

// ---------------------------------------------------------------------------------------------
// Style sheets

struct Declaration {
    std::string property;  // trimmed, ASCII-lower-cased, never empty
    std::string value;     // trimmed, final "!important" removed, never empty, verbatim
    bool important = false;
    bool operator==(const Declaration&) const = default;
};

struct Rule {
    std::vector<Selector> selectors;  // never empty
    std::vector<Declaration> declarations;
    bool operator==(const Rule&) const = default;
};

// An at-rule kept as raw text; never part of the cascade. Read by page geometry and regions.
struct AtRule {
    std::string name;     // after the leading "@"s, ASCII-lower-cased ("page", "media")
    std::string prelude;  // rest of the prelude, trimmed
    std::string body;     // text between the outer braces, trimmed; nested blocks kept raw
    bool operator==(const AtRule&) const = default;
};

struct Stylesheet {
    std::vector<Rule> rules;
    std::vector<AtRule> at_rules;
    bool operator==(const Stylesheet&) const = default;
};

// Any text; never fails. The result owns copies of everything it keeps.
Stylesheet parse_stylesheet(std::string_view text);
// A declaration block without its braces (a rule body or a `style` attribute value).
std::vector<Declaration> parse_declarations(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Cascade

// Cascade levels: a higher level beats a lower one whatever the specificity.
inline constexpr uint8_t level_builtin = 0;
inline constexpr uint8_t level_author = 1;
inline constexpr uint8_t level_token = 2;
inline constexpr uint8_t level_second = 3;
inline constexpr uint8_t level_inline = 4;

struct LeveledRule {
    Rule rule;
    size_t order = 0;   // running number of the rule's first declaration across levels 0, 1, 3
    uint8_t level = 0;  // 0, 1 or 3
};

// A named bundle of declarations an element pulls in through its `t:style` attribute.
struct StyleToken {
    std::vector<std::string> bases;  // expanded before this token's own declarations
    std::vector<Declaration> decls;
};

using TokenMap = std::map<std::string, StyleToken, std::less<>>;

// Built by build_cascade; matching reads it through an index of rule positions.
struct RuleIndex;

// Everything needed to style the documents of one render. Read-only once built; shared by
// reference between the main document, footnote bodies and header/footer regions.
struct Cascade {
    std::vector<LeveledRule> rules;  // built-in, then author, then second sheet
    TokenMap tokens;                 // exact, case-sensitive names
    // Selector index over `rules`, built by build_cascade and shared by copies. style_tree
    // indexes afresh when it is missing or covers a different number of rules; code that
    // edits `rules` in place must reset it.
    std::shared_ptr<const RuleIndex> index;
};

// The built-in sheet, parsed once per process (thread-safe) and immutable afterwards.
const Stylesheet& builtin_stylesheet();

// Built-in rules at level 0, `author_css` at level 1, `second_css` at level 3, declarations
// numbered 0, 1, 2, ... in that order. Takes the token map; never fails.
Cascade build_cascade(std::string_view author_css, std::string_view second_css, TokenMap tokens);

// Appends the declarations of token `name` (its bases first, recursively) to `out`. Unknown
// names add nothing; nesting deeper than 32 levels stops silently.
void resolve_into(std::string_view name, const TokenMap& tokens, uint32_t depth,
                  std::vector<Declaration>& out);

// ---------------------------------------------------------------------------------------------
// Computed style

// The properties whose values pass from parent to child, in this order.
inline constexpr std::string_view inherited_properties[] = {
    "color",      "font-family",     "font-size",           "font-weight",  "font-style",  "line-height",
    "text-align", "text-indent",     "letter-spacing",      "word-spacing", "white-space", "text-transform",
    "hyphens",    "list-style-type", "list-style-position", "visibility",
};

// Bit i stands for inherited_properties[i]; 0 for a property that is not inherited.
uint32_t inherited_property_bit(std::string_view name);

// The winning declared value of every property set for an element, plus the inherited
// properties taken from its parent; values stay text, nothing is defaulted. The style knows
// which values were taken over from the parent: a relative value ("0.8em") means something
// different declared on the element, where it applies again, than handed down, where the
// parent already applied it.
//
// Immutable and cheap to copy: elements that end up with the same properties share one
// sorted property list through a shared_ptr<const>. Read it like a const std::map ordered by
// name:
//   if (const std::string* v = style.get("display")) ...     // nullptr when absent
//   for (const auto& [name, value] : style) ...              // ascending by name
// To make a different style, build a new one: `ComputedStyle{{"color", "red"}, {"width", "1px"}}`.
class ComputedStyle {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ComputedStyle() = default;
    // Later entries of the same name replace earlier ones.
    ComputedStyle(std::initializer_list<Entry> entries);
    explicit ComputedStyle(const std::map<std::string, std::string, std::less<>>& props);
    // `entries` must be sorted by name with no name twice (checked). `inherited` holds the
    // inherited_property_bit of every entry taken over from the parent; all others were declared.
    static ComputedStyle from_sorted(std::vector<Entry> entries, uint32_t inherited = 0);

    // The value of `name`, or nullptr. The pointer lives as long as any copy of this style.
    const std::string* get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name) != nullptr; }
    // True when `name` is present and its value was taken over from the parent, not declared.
    bool is_inherited(std::string_view name) const;
    // The inherited_property_bit of every entry taken over from the parent.
    uint32_t inherited_mask() const;
    size_t size() const;
    bool empty() const { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    const std::vector<Entry>& entries() const;

    // True when no value contains "%" or "em" (textual: "rem", "list-item" and "system-ui"
    // count as relative). Layout caches a resolved box style only when this holds.
    bool has_no_relative_units() const;

    // True when both styles are the same shared list (cheap identity test).
    bool shares_with(const ComputedStyle& other) const { return data_ == other.data_; }

    bool operator==(const ComputedStyle& other) const;

    struct Data {
        std::vector<Entry> entries;
        bool no_relative_units = true;
        uint32_t inherited = 0;
    };

private:
    explicit ComputedStyle(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    std::shared_ptr<const Data> data_;  // null for the empty style
    friend struct ComputedStyleAccess;
};

// ---------------------------------------------------------------------------------------------
// Styled tree

struct StyledNode;

struct StyledElement {
    std::vector<Attr> attrs;  // copy of the element's attributes, source order
    std::vector<StyledNode> children;
    Tag tag;
    ComputedStyle style;

    // The value of the first attribute of this name, if any.
    const std::string* attr(std::string_view name) const;
    bool operator==(const StyledElement&) const;
};

struct StyledText {
    std::string text;  // the Node's text run, unchanged
    bool operator==(const StyledText&) const = default;
};

struct StyledNode {
    std::variant<StyledElement, StyledText> value;

    static StyledNode element(StyledElement e) { return StyledNode{std::move(e)}; }
    static StyledNode text(std::string t) { return StyledNode{StyledText{std::move(t)}}; }

    bool is_element() const { return value.index() == 0; }
    bool is_text() const { return value.index() == 1; }
    StyledElement& as_element() { return std::get<0>(value); }
    const StyledElement& as_element() const { return std::get<0>(value); }
    const std::string& as_text() const { return std::get<1>(value).text; }

    bool operator==(const StyledNode&) const = default;
};

inline bool StyledElement::operator==(const StyledElement& other) const {
    return attrs == other.attrs && children == other.children && tag == other.tag && style == other.style;
}

// Styles `nodes` as siblings with no parent: positions count among themselves, no ancestor
// is visible to selectors and nothing is inherited into them. Borrows both arguments for the
// call only; the result owns all of its strings. Never fails.
std::vector<StyledNode> style_tree(std::span<const node::Node> nodes, const Cascade& cascade);

}  // namespace vellox::style
