#pragma once
// The compiled form of a template: a tree of statements holding expression trees. Built once by
// the parser, then only read by every render (so it is shared between threads without locks).

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "template/engine/internal.h"

namespace vellox::jinja::ast {

enum class ExprKind : uint8_t {
    Const,
    Name,
    Attr,
    Item,
    Slice,
    Call,
    Filter,
    Test,
    Not,
    Neg,
    Pos,
    Binary,
    And,
    Or,
    Cond,
    List,
    Tuple,
    Dict,
};

enum class BinOp : uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    FloorDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    In,
    NotIn,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct CallArgs {
    std::vector<ExprPtr> positional;
    std::vector<std::pair<std::string, ExprPtr>> keyword;
};

struct Expr {
    ExprKind kind = ExprKind::Const;
    BinOp op = BinOp::Add;
    bool negated = false;  // `is not`
    uint32_t line = 0;
    uint32_t offset = 0;
    Value value;                 // Const
    std::string name;            // Name, Attr, Filter, Test
    ExprPtr a, b, c, d;          // operands: object/left/condition; key/right/then; else; step
    std::vector<ExprPtr> items;  // List, Tuple; Dict as key, value, key, value, ...
    CallArgs args;               // Call, Filter, Test
    // Resolved when the template is added (see resolve_callables); null when unknown then.
    BuiltinFilter builtin_filter = nullptr;
    const Filter* added_filter = nullptr;
    FilterCharge filter_charge;  // what the filter is charged: an added one as the furthest
    BuiltinTest builtin_test = nullptr;
    Reach test_reach = Reach::Text;
};

enum class NodeKind : uint8_t {
    Text,
    Output,
    If,
    For,
    Set,
    SetBlock,
    With,
    Macro,
    CallBlock,
    Include,
    Import,
    FromImport,
    Extends,
    Block,
    FilterBlock,
    Autoescape,
};

struct Node;
using NodePtr = std::unique_ptr<Node>;
using Body = std::vector<NodePtr>;

// Where an assignment or loop stores: one name, a tuple of names, or `ns.attr`.
struct Target {
    std::vector<std::string> names;
    bool is_tuple = false;
    std::string attr;  // set: names[0] is a namespace and this its attribute
};

struct Param {
    std::string name;
    ExprPtr default_value;  // may be null
};

struct Branch {
    ExprPtr cond;
    Body body;
};

struct Node {
    NodeKind kind = NodeKind::Text;
    uint32_t line = 0;
    uint32_t offset = 0;
    std::string text;              // Text; Block, Macro name
    ExprPtr expr;                  // Output value; For iterable; Set value; template of Include, Import,
                                   // FromImport, Extends; CallBlock call; Autoescape setting
    ExprPtr cond;                  // For: inline filter
    std::vector<Branch> branches;  // If
    Body body, else_body;
    Target target;                                    // For, Set, SetBlock; Import alias as names[0]
    std::vector<Param> params;                        // Macro, CallBlock (the caller's parameters)
    std::vector<std::pair<Target, ExprPtr>> assigns;  // With
    std::vector<ExprPtr> filters;  // FilterBlock, SetBlock: Filter exprs applied in order, `a` unset
    std::vector<std::pair<std::string, std::string>> imports;  // FromImport: name, alias
    bool recursive = false;                                    // For
    bool ignore_missing = false;                               // Include
    bool with_context = false;  // Import, FromImport (Include always has context)
    bool scoped = false;        // Block
    bool required = false;      // Block
    bool uses_varargs = false;  // Macro, CallBlock: the body reads `varargs` / `kwargs`
    bool uses_kwargs = false;
    bool uses_caller = false;  // Macro: the body reads `caller`
};

struct Template {
    std::string name;
    Body body;
    // Every block of the template by name, nested ones included; points into `body`.
    std::unordered_map<std::string, const Node*> blocks;
    AutoEscape escape = AutoEscape::None;
    uint64_t filters_version = 0;  // Environment::State::filters_version at resolution
};

struct Syntax {
    bool trim_blocks = false;
    bool lstrip_blocks = false;
    bool keep_trailing_newline = false;
};

// Deeper nesting of expressions and blocks than this is a syntax error: the parser and the
// renderer recurse once per level, and a renderer thread's 8 MB stack must hold this many levels
// on top of max_recursion_limit nested macro calls.
inline constexpr uint32_t max_nesting_depth = 256;

Result<std::unique_ptr<Template>> parse_template(std::string name, std::string_view source,
                                                 const Syntax& syntax);

}  // namespace vellox::jinja::ast
