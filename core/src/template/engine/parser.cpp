// Recursive descent over the token list, with Jinja's operator precedence (loosest first):
// inline if, or, and, not, comparisons (also in / not in), + -, ~, * / // %, **, unary - +,
// then primaries with postfix access, calls, filters and tests. Every recursion goes through
// a depth guard, so hostile nesting ends in a syntax error long before the stack runs out.

#include <cmath>

#include "template/engine/ast.h"
#include "template/engine/lexer.h"
#include "template/engine/render.h"

namespace vellox::jinja::ast {
namespace {

using lex::Tok;
using lex::Token;

// Turns the lexer's token list into the Template's node tree. Block nodes are registered in
// tmpl_.blocks as they close, and the top-level body is stored only after the whole input parses.
// pos_ moves forward through the tokens, with one rewind in parse_statement, so each Parser
// instance serves a single parse() call.
class Parser {
public:
    // Takes ownership of the tokens; the Template is held by reference and must outlive the
    // parser.
    Parser(lex::Tokens tokens, Template& tmpl) : toks_(std::move(tokens)), tmpl_(tmpl) {}

    // With no stop names, parse_body reads until Eof, so every closing tag must have been taken by
    // the statement that opened it.
    Result<Ok> parse() {
        auto body = parse_body({});
        if (!body) return std::move(body).error();
        if (!at_eof()) return fail_here("unexpected end tag '" + stopped_at_ + "'");
        tmpl_.body = std::move(*body);
        return Ok{};
    }

private:
    // ----------------------------------------------------------------------------------------
    // Helpers

    const Token& cur() const { return toks_[pos_]; }
    // The index is clamped to the last token, so lookahead near the end re-reads the final token
    // instead of reading past the vector.
    const Token& peek(size_t n = 1) const { return toks_[std::min(pos_ + n, toks_.size() - 1)]; }
    bool at_eof() const { return cur().kind == Tok::Eof; }
    // Never moves past the last token, so cur() stays valid at the end and at_eof keeps seeing
    // that token however many times callers advance.
    void advance() {
        if (pos_ + 1 < toks_.size()) ++pos_;
    }
    // Op tokens are compared by exact text, so "/" does not match a "//" token and "=" does not
    // match "==".
    bool is_op(std::string_view op) const { return cur().kind == Tok::Op && cur().text == op; }
    bool is_name(std::string_view n) const { return cur().kind == Tok::Name && cur().text == n; }
    bool accept_op(std::string_view op) {
        if (!is_op(op)) return false;
        advance();
        return true;
    }
    bool accept_name(std::string_view n) {
        if (!is_name(n)) return false;
        advance();
        return true;
    }

    // Places the error at the token under the cursor, for problems found while that token is being
    // read.
    Error fail_here(std::string detail) const {
        Error e = make_error(ErrorKind::SyntaxError, std::move(detail));
        e.line = cur().line;
        e.span_start = cur().offset;
        return e;
    }

    // Places the error at a node already built, for checks that run after the cursor has moved
    // past the construct.
    Error fail_at(const Node& node, std::string detail) const {
        Error e = make_error(ErrorKind::SyntaxError, std::move(detail));
        e.line = node.line;
        e.span_start = node.offset;
        return e;
    }

    // Gives a readable word for the current token. For example, at Eof while expecting ")",
    // unexpected produces "unexpected end of input, expected ')'".
    std::string describe_token() const {
        switch (cur().kind) {
            case Tok::Eof:
                return "end of input";
            case Tok::BlockEnd:
                return "end of statement block";
            case Tok::VarEnd:
                return "end of print statement";
            case Tok::Data:
                return "template data";
            case Tok::String:
                return "string";
            case Tok::Int:
            case Tok::Float:
                return "number";
            default:
                return "'" + cur().text + "'";
        }
    }

    Error unexpected(std::string_view expected) const {
        return fail_here("unexpected " + describe_token() + ", expected " + std::string(expected));
    }

    Result<Ok> expect_op(std::string_view op) {
        if (!accept_op(op)) return unexpected("'" + std::string(op) + "'");
        return Ok{};
    }

    // The text is copied before advance, because cur() would then refer to the next token.
    Result<std::string> expect_name() {
        if (cur().kind != Tok::Name) return unexpected("name");
        std::string n = cur().text;
        advance();
        return n;
    }

    // Jinja reads these names as constants, so nothing can be assigned to them.
    static bool is_constant_name(std::string_view n) {
        // Both spellings of each word are accepted, the same words parse_primary turns into
        // constants.
        return n == "true" || n == "True" || n == "false" || n == "False" || n == "none" || n == "None";
    }

    // A name that receives a value: a variable, a parameter, an imported name.
    Result<std::string> expect_assignable_name() {
        // Checked before expect_name, so `set true = 1` fails with the constant message, placed at
        // the name itself.
        if (cur().kind == Tok::Name && is_constant_name(cur().text))
            return fail_here("can't assign to the constant '" + cur().text + "'");
        return expect_name();
    }

    Result<Ok> expect_block_end() {
        if (cur().kind != Tok::BlockEnd) return unexpected("end of block");
        advance();
        return Ok{};
    }

    // Loops that build left-deep trees (a + b + c, x.y.z, v|f|g) add a level per link.
    Result<Ok> grow_chain() {
        // Counts one more link of a left-deep chain. The enclosing ChainScope restores the count,
        // so in `a + b + c` the two links count only while that operand is being parsed.
        ++postfix_count_;
        if (depth_ + postfix_count_ > max_nesting_depth) return fail_here("nesting too deep");
        return Ok{};
    }

    // Counts real recursion. Each recursive entry (parse_body, parse_expr, parse_not, parse_unary)
    // pairs it with check_depth, and the destructor undoes the count on every return path, errors
    // included.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser) : p(parser) { ++p.depth_; }
        ~DepthGuard() { --p.depth_; }
    };
    // Applies the same limit as grow_chain to the sum of the recursion depth and the chain links
    // still pending.
    Result<Ok> check_depth() const {
        if (depth_ + postfix_count_ > max_nesting_depth) return fail_here("nesting too deep");
        return Ok{};
    }

    // The node takes the position of the given token, usually the first token of the construct, so
    // errors can point there.
    ExprPtr new_expr(ExprKind kind, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = at.line;
        e->offset = at.offset;
        return e;
    }

    // Same as new_expr but for statement nodes; callers pass the `{%` token, or `{{` for output.
    NodePtr new_node(NodeKind kind, const Token& at) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->line = at.line;
        n->offset = at.offset;
        return n;
    }

    // ----------------------------------------------------------------------------------------
    // Statements

    // Parses nodes until EOF or a block tag whose name is in `stops` (left unconsumed, with
    // the tag's name in stopped_at_ and the position on the name).
    Result<Body> parse_body(std::initializer_list<std::string_view> stops) {
        // Each nested tag body counts one level, so deeply nested if/for tags reach the same cap
        // as deeply nested expressions.
        DepthGuard guard(*this);
        if (auto d = check_depth(); !d) return std::move(d).error();
        Body body;
        while (!at_eof()) {
            const Token& t = cur();
            // Data tokens become Text nodes holding the text unchanged.
            if (t.kind == Tok::Data) {
                auto n = new_node(NodeKind::Text, t);
                n->text = t.text;
                body.push_back(std::move(n));
                advance();
            } else if (t.kind == Tok::VarBegin) {
                auto n = new_node(NodeKind::Output, t);
                advance();
                // A tuple is allowed here, so `{{ a, b }}` prints a tuple.
                auto e = parse_tuple_expr();
                if (!e) return std::move(e).error();
                n->expr = std::move(*e);
                if (cur().kind != Tok::VarEnd) return unexpected("end of print statement");
                advance();
                body.push_back(std::move(n));
            } else if (t.kind == Tok::BlockBegin) {
                // Looks at the tag name after BlockBegin without consuming it, to decide whether
                // this tag ends the current body.
                const Token& name_tok = peek();
                if (name_tok.kind == Tok::Name) {
                    for (std::string_view s : stops)
                        if (name_tok.text == s) {
                            // Consumes only the BlockBegin. The cursor stays on the name so the
                            // caller can see which stop ended the body and then consume the rest
                            // of the tag.
                            advance();
                            // name_tok still refers to the name token, because toks_ is never
                            // modified during parsing.
                            stopped_at_ = name_tok.text;
                            return body;
                        }
                }
                // A null result is skipped and not added to the body.
                auto n = parse_statement();
                if (!n) return std::move(n).error();
                if (*n) body.push_back(std::move(*n));
            } else {
                // Any other token at statement level, such as a stray VarEnd or BlockEnd, is an
                // error.
                return unexpected("template data or tag");
            }
        }
        // Eof came while a closing tag was still required. For stops {elif, else, endif} the
        // message ends "expected 'elif' or 'else' or 'endif'".
        if (stops.size() > 0) {
            std::string expected;
            for (std::string_view s : stops) {
                if (!expected.empty()) expected += " or ";
                expected += "'" + std::string(s) + "'";
            }
            return fail_here("unexpected end of template, expected " + expected);
        }
        // Cleared so that a body ending at Eof leaves no stop name from an inner body behind.
        stopped_at_.clear();
        return body;
    }

    // Consumes the closing tag name reached by parse_body (position is on the name).
    Result<Ok> finish_end_tag() {
        // The cursor is on the closing name left by parse_body. This skips that name and requires
        // the tag to close, so `{% endfor x %}` fails at x.
        advance();
        return expect_block_end();
    }

    Result<NodePtr> parse_statement() {
        const Token& begin = cur();
        advance();
        // A `{%` must be followed directly by a keyword; an operator or literal there is an error.
        if (cur().kind != Tok::Name) return unexpected("statement name");
        std::string kw = cur().text;
        // Statement nodes take the position of their `{%` token, not of the keyword.
        const Token& at = begin;
        advance();
        if (kw == "if") return parse_if(at);
        if (kw == "for") return parse_for(at);
        if (kw == "set") return parse_set(at);
        if (kw == "with") return parse_with(at);
        if (kw == "macro") return parse_macro(at);
        if (kw == "call") return parse_call_block(at);
        if (kw == "include") return parse_include(at);
        if (kw == "import") return parse_import(at);
        if (kw == "from") return parse_from(at);
        if (kw == "extends") return parse_extends(at);
        if (kw == "block") return parse_block(at);
        if (kw == "filter") return parse_filter_block(at);
        if (kw == "autoescape") return parse_autoescape(at);
        // Moves back onto the keyword so the error points at it rather than at the token after it.
        pos_ -= 1;
        return fail_here("unknown statement '" + kw + "'");
    }

    Result<NodePtr> parse_if(const Token& at) {
        auto node = new_node(NodeKind::If, at);
        while (true) {
            // As in Jinja, a condition is no if-expression itself unless parenthesized.
            auto cond = parse_tuple_expr(/*no_condexpr=*/true);
            if (!cond) return std::move(cond).error();
            if (auto r = expect_block_end(); !r) return std::move(r).error();
            auto body = parse_body({"elif", "else", "endif"});
            if (!body) return std::move(body).error();
            // Each if or elif condition is stored with its body in source order.
            node->branches.push_back(Branch{std::move(*cond), std::move(*body)});
            // The stop name is copied because the else-body parse_body call overwrites
            // stopped_at_.
            std::string stop = stopped_at_;
            // Skips the elif, else or endif name; after elif the next condition follows directly.
            advance();
            if (stop == "elif") continue;
            // The else body can end only at endif, so an elif or a second else after else is
            // reported as an unknown statement.
            if (stop == "else") {
                if (auto r = expect_block_end(); !r) return std::move(r).error();
                auto els = parse_body({"endif"});
                if (!els) return std::move(els).error();
                node->else_body = std::move(*els);
                // Skips the endif name that ended the else body, so both paths reach the same
                // block-end check.
                advance();
            }
            if (auto r = expect_block_end(); !r) return std::move(r).error();
            return node;
        }
    }

    // With allow_attr (used only by set), `set ns.count = 1` gives names {ns} and attr "count".
    // Otherwise the target is one name or comma-separated names, optionally in parentheses: `for
    // (k, v) in` gives names {k, v} with is_tuple set.
    Result<Target> parse_target(bool allow_attr) {
        Target t;
        // Needs two-token lookahead: a name followed by "." means the attribute form.
        if (allow_attr && cur().kind == Tok::Name && peek().kind == Tok::Op && peek().text == ".") {
            t.names.push_back(cur().text);
            advance();
            advance();
            // The attribute name is read with expect_name, so constant words are allowed there.
            auto attr = expect_name();
            if (!attr) return std::move(attr).error();
            t.attr = *attr;
            return t;
        }
        // The parentheses are optional; if "(" was taken, a closing ")" is required further down.
        const bool paren = accept_op("(");
        auto first = expect_assignable_name();
        if (!first) return std::move(first).error();
        t.names.push_back(*first);
        // One name with a trailing comma is still a tuple: `set a, %}` gives is_tuple with a
        // single name.
        while (accept_op(",")) {
            t.is_tuple = true;
            // A trailing comma only before the end of the tag or a closing parenthesis, as
            // Jinja's tuples: `set a, = x` is refused, `set a, %}` and `for (a,) in` are not.
            if (cur().kind == Tok::BlockEnd || is_op(")")) break;
            auto next = expect_assignable_name();
            if (!next) return std::move(next).error();
            t.names.push_back(*next);
        }
        if (paren)
            if (auto r = expect_op(")"); !r) return std::move(r).error();
        return t;
    }

    Result<NodePtr> parse_for(const Token& at) {
        auto node = new_node(NodeKind::For, at);
        auto target = parse_target(false);
        if (!target) return std::move(target).error();
        // The loop's own `loop` variable would hide the assigned value.
        for (const std::string& n : target->names)
            if (n == "loop")
                return fail_at(*node, "Can't assign to special loop variable in for-loop target");
        node->target = std::move(*target);
        // `in` arrives as a Name token, so it is matched as a name and not as an operator.
        if (!accept_name("in")) return unexpected("'in'");
        // no_condexpr stops before `if`, so in `for x in xs if x > 0` the `if` starts the loop
        // filter and not an inline if on xs.
        auto iter = parse_tuple_expr(/*no_condexpr=*/true);
        if (!iter) return std::move(iter).error();
        node->expr = std::move(*iter);
        if (accept_name("if")) {
            // The filter is a full expression, so it may itself contain an inline if.
            auto cond = parse_expr();
            if (!cond) return std::move(cond).error();
            node->cond = std::move(*cond);
        }
        // `recursive` is accepted only after the filter condition, if one is present.
        if (accept_name("recursive")) node->recursive = true;
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        auto body = parse_body({"endfor", "else"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        // An else section must come before endfor, and after it only endfor can end the loop.
        if (stopped_at_ == "else") {
            advance();
            if (auto r = expect_block_end(); !r) return std::move(r).error();
            auto els = parse_body({"endfor"});
            if (!els) return std::move(els).error();
            node->else_body = std::move(*els);
        }
        // Both paths reach here with the cursor on the endfor name.
        if (auto r = finish_end_tag(); !r) return std::move(r).error();
        return node;
    }

    Result<NodePtr> parse_set(const Token& at) {
        // Both forms share one target parser. A following "=" makes a Set node; anything else
        // makes a SetBlock that captures the body up to endset.
        auto target = parse_target(true);
        if (!target) return std::move(target).error();
        if (accept_op("=")) {
            auto node = new_node(NodeKind::Set, at);
            node->target = std::move(*target);
            // A tuple is allowed, as in `set a, b = 1, 2`.
            auto value = parse_tuple_expr();
            if (!value) return std::move(value).error();
            node->expr = std::move(*value);
            if (auto r = expect_block_end(); !r) return std::move(r).error();
            return node;
        }
        auto node = new_node(NodeKind::SetBlock, at);
        node->target = std::move(*target);
        // Filters that apply to the captured body, as in `{% set x | upper %}`; each gets a null
        // input because the body is the input.
        while (accept_op("|")) {
            auto f = parse_filter_call(nullptr);
            if (!f) return std::move(f).error();
            node->filters.push_back(std::move(*f));
        }
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        auto body = parse_body({"endset"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        if (auto r = finish_end_tag(); !r) return std::move(r).error();
        return node;
    }

    Result<NodePtr> parse_with(const Token& at) {
        auto node = new_node(NodeKind::With, at);
        // Reads zero or more comma-separated `target = value` pairs up to the block end; `{% with
        // %}` alone gives no assigns.
        while (cur().kind != Tok::BlockEnd) {
            if (!node->assigns.empty())
                if (auto r = expect_op(","); !r) return std::move(r).error();
            auto target = parse_target(false);
            if (!target) return std::move(target).error();
            if (auto r = expect_op("="); !r) return std::move(r).error();
            // parse_expr and not parse_tuple_expr, so a comma here starts the next assignment.
            auto value = parse_expr();
            if (!value) return std::move(value).error();
            node->assigns.emplace_back(std::move(*target), std::move(*value));
        }
        // Consumes the BlockEnd the loop stopped on.
        advance();
        auto body = parse_body({"endwith"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        if (auto r = finish_end_tag(); !r) return std::move(r).error();
        return node;
    }

    // Fills params from text such as `(a, b=1)`. An empty list and a trailing comma are accepted.
    // Names must be unique, and defaults must come last, so `(a=1, b)` fails.
    Result<Ok> parse_params(std::vector<Param>& params) {
        if (auto r = expect_op("("); !r) return r;
        // The loop ends at ")", either at the top of an iteration or after a comma when the comma
        // is trailing.
        while (!accept_op(")")) {
            if (!params.empty())
                if (auto r = expect_op(","); !r) return r;
            if (accept_op(")")) break;
            auto name = expect_assignable_name();
            if (!name) return std::move(name).error();
            for (const Param& earlier : params)
                if (earlier.name == *name) return fail_here("duplicate argument '" + *name + "'");
            Param p;
            p.name = *name;
            if (accept_op("=")) {
                auto def = parse_expr();
                if (!def) return std::move(def).error();
                p.default_value = std::move(*def);
            } else if (!params.empty() && params.back().default_value) {
                return fail_here("non-default argument follows default argument");
            }
            params.push_back(std::move(p));
        }
        return Ok{};
    }

    // A body that calls `caller` expects the one a call block passes; a required parameter of
    // that name would take it from the call's arguments instead, so Jinja refuses it.
    Result<Ok> check_caller_param(const Node& node) const {
        // Fails only for a parameter named caller that has no default, and only when
        // body_reads_name reports that the body reads caller.
        for (const Param& p : node.params) {
            if (p.name == "caller" && !p.default_value && body_reads_name(node.body, "caller"))
                return fail_at(node,
                               "When defining macros or call blocks the special \"caller\" argument must be "
                               "omitted or be given a default.");
        }
        return Ok{};
    }

    Result<NodePtr> parse_macro(const Token& at) {
        auto node = new_node(NodeKind::Macro, at);
        // The macro's name is stored in the node's text.
        auto name = expect_assignable_name();
        if (!name) return std::move(name).error();
        node->text = *name;
        if (auto r = parse_params(node->params); !r) return std::move(r).error();
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        auto body = parse_body({"endmacro"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        // Runs after the body is parsed because the check inspects the body.
        if (auto r = check_caller_param(*node); !r) return std::move(r).error();
        // Skips the endmacro name; an optional name after it is consumed without being compared.
        advance();
        if (cur().kind == Tok::Name) advance();
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        return node;
    }

    Result<NodePtr> parse_call_block(const Token& at) {
        auto node = new_node(NodeKind::CallBlock, at);
        // Optional parameters for the caller body come before the call, as in `{% call(user)
        // list_users() %}`. The is_op check is needed because parse_params requires "(".
        if (is_op("("))
            if (auto r = parse_params(node->params); !r) return std::move(r).error();
        auto call = parse_expr();
        if (!call) return std::move(call).error();
        // The whole expression must be a call; the error points at the token after it, because the
        // expression has already been consumed.
        if ((*call)->kind != ExprKind::Call) return fail_here("expected call");
        node->expr = std::move(*call);
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        auto body = parse_body({"endcall"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        if (auto r = check_caller_param(*node); !r) return std::move(r).error();
        if (auto r = finish_end_tag(); !r) return std::move(r).error();
        return node;
    }

    // `with context` / `without context`, after include and import statements.
    std::optional<bool> parse_context_modifier() {
        // Both words must be present, or nothing is consumed. This lets a lone `with` still be
        // read elsewhere, for example as an imported name.
        if ((is_name("with") || is_name("without")) && peek().kind == Tok::Name && peek().text == "context") {
            bool with = cur().text == "with";
            advance();
            advance();
            return with;
        }
        return std::nullopt;
    }

    Result<NodePtr> parse_include(const Token& at) {
        auto node = new_node(NodeKind::Include, at);
        auto name = parse_expr();
        if (!name) return std::move(name).error();
        node->expr = std::move(*name);
        // `ignore missing` must come before the context modifier; both are optional.
        if (is_name("ignore") && peek().kind == Tok::Name && peek().text == "missing") {
            advance();
            advance();
            node->ignore_missing = true;
        }
        node->with_context = parse_context_modifier().value_or(true);
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        return node;
    }

    Result<NodePtr> parse_import(const Token& at) {
        auto node = new_node(NodeKind::Import, at);
        auto name = parse_expr();
        if (!name) return std::move(name).error();
        node->expr = std::move(*name);
        if (!accept_name("as")) return unexpected("'as'");
        // The alias becomes the node's single target name.
        auto alias = expect_assignable_name();
        if (!alias) return std::move(alias).error();
        node->target.names.push_back(*alias);
        node->with_context = parse_context_modifier().value_or(false);
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        return node;
    }

    // Reads `from t import a, b as c with context`: names with optional aliases, then an optional
    // context modifier.
    Result<NodePtr> parse_from(const Token& at) {
        auto node = new_node(NodeKind::FromImport, at);
        auto name = parse_expr();
        if (!name) return std::move(name).error();
        node->expr = std::move(*name);
        if (!accept_name("import")) return unexpected("'import'");
        while (true) {
            // The modifier is checked first, so `with context` right after a comma ends the list,
            // which allows a trailing comma.
            if (auto m = parse_context_modifier()) {
                node->with_context = *m;
                break;
            }
            // Any token other than a name ends the list; the block-end check below then rejects
            // anything unexpected.
            if (cur().kind != Tok::Name) break;
            auto imported = expect_assignable_name();
            if (!imported) return std::move(imported).error();
            std::string n = *imported;
            // Without `as`, the alias is the imported name itself.
            std::string alias = n;
            if (accept_name("as")) {
                auto a = expect_assignable_name();
                if (!a) return std::move(a).error();
                alias = *a;
            }
            node->imports.emplace_back(n, alias);
            // Without a comma the list is over; only a context modifier or the block end may
            // follow.
            if (!accept_op(",")) {
                if (auto m = parse_context_modifier()) node->with_context = *m;
                break;
            }
        }
        // `from t import %}` or `from t import with context` with no names fails here.
        if (node->imports.empty()) return unexpected("name");
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        return node;
    }

    Result<NodePtr> parse_extends(const Token& at) {
        auto node = new_node(NodeKind::Extends, at);
        auto name = parse_expr();
        if (!name) return std::move(name).error();
        node->expr = std::move(*name);
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        return node;
    }

    Result<NodePtr> parse_block(const Token& at) {
        auto node = new_node(NodeKind::Block, at);
        // Uses plain expect_name, so the block name is not checked against the constant words.
        auto name = expect_name();
        if (!name) return std::move(name).error();
        node->text = *name;
        // Each modifier at most once, `scoped` before `required`, as Jinja reads them.
        node->scoped = accept_name("scoped");
        // The modifiers are tried in a fixed order, so `required scoped` fails at `scoped` in
        // expect_block_end.
        node->required = accept_name("required");
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        // The duplicate check runs before the body, against blocks already closed in this
        // template; the error points at the token after the tag.
        if (tmpl_.blocks.count(node->text)) return fail_here("block '" + node->text + "' defined twice");
        auto body = parse_body({"endblock"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        // A required block is a slot for children to fill; content of its own would never show.
        if (node->required)
            for (const auto& child : node->body)
                if (child->kind != NodeKind::Text ||
                    child->text.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
                    return fail_at(*child, "required blocks can only contain comments or whitespace");
        // Skips the endblock name. A name after it is optional, but if present it must match the
        // block's name.
        advance();
        if (cur().kind == Tok::Name) {
            if (cur().text != node->text) return fail_here("mismatching name on endblock");
            advance();
        }
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        // The block is registered only after it fully parses. The stored raw pointer stays valid
        // when the unique_ptr is moved into the tree, because moving a unique_ptr does not move
        // the Node.
        tmpl_.blocks[node->text] = node.get();
        return node;
    }

    Result<NodePtr> parse_filter_block(const Token& at) {
        auto node = new_node(NodeKind::FilterBlock, at);
        // At least one filter is required, chained with `|`. Each gets a null input because the
        // block body is the value being filtered.
        do {
            auto f = parse_filter_call(nullptr);
            if (!f) return std::move(f).error();
            node->filters.push_back(std::move(*f));
        } while (accept_op("|"));
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        auto body = parse_body({"endfilter"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        if (auto r = finish_end_tag(); !r) return std::move(r).error();
        return node;
    }

    Result<NodePtr> parse_autoescape(const Token& at) {
        auto node = new_node(NodeKind::Autoescape, at);
        // The setting can be any expression; the parser only stores it.
        auto setting = parse_expr();
        if (!setting) return std::move(setting).error();
        node->expr = std::move(*setting);
        if (auto r = expect_block_end(); !r) return std::move(r).error();
        auto body = parse_body({"endautoescape"});
        if (!body) return std::move(body).error();
        node->body = std::move(*body);
        if (auto r = finish_end_tag(); !r) return std::move(r).error();
        return node;
    }

    // ----------------------------------------------------------------------------------------
    // Expressions

    // An expression, or a tuple of them separated by commas (`{{ a, b }}`, `for` iterables).
    Result<ExprPtr> parse_tuple_expr(bool no_condexpr = false) {
        const Token& at = cur();
        auto first = no_condexpr ? parse_or() : parse_expr();
        // Without a comma the single expression is returned as is, with no Tuple wrapper.
        if (!first) return first;
        if (!is_op(",")) return first;
        auto tuple = new_expr(ExprKind::Tuple, at);
        tuple->items.push_back(std::move(*first));
        while (accept_op(",")) {
            // A trailing comma is allowed before these tokens, so `{{ a, }}` is a one-item tuple.
            if (cur().kind == Tok::BlockEnd || cur().kind == Tok::VarEnd || is_op(")") || is_op("=")) break;
            // Later items use the same parser as the first, so conditions leave out inline if for
            // every item.
            auto next = no_condexpr ? parse_or() : parse_expr();
            if (!next) return next;
            tuple->items.push_back(std::move(*next));
        }
        return tuple;
    }

    // Parses inline if. `x if c else y` builds Cond with a = c, b = x and c = y; without else, c
    // stays null.
    Result<ExprPtr> parse_expr() {
        // Guarded here because parentheses, lists, dicts, arguments and subscripts all come back
        // through parse_expr.
        DepthGuard guard(*this);
        if (auto d = check_depth(); !d) return std::move(d).error();
        // `at` is the start of the whole expression, so the Cond node points at x and not at the
        // `if`.
        const Token& at = cur();
        ChainScope chain(*this);
        auto value = parse_or();
        if (!value) return value;
        // A loop, so `x if a if b` wraps again: Cond(b, Cond(a, x)).
        while (is_name("if")) {
            if (auto d = grow_chain(); !d) return std::move(d).error();
            advance();
            auto cond = parse_or();
            if (!cond) return cond;
            auto e = new_expr(ExprKind::Cond, at);
            e->a = std::move(*cond);
            e->b = std::move(*value);
            if (accept_name("else")) {
                // The else part is a full expression, so `a if b else c if d else e` nests to the
                // right.
                auto other = parse_expr();
                if (!other) return other;
                e->c = std::move(*other);
            }
            value = std::move(e);
        }
        return value;
    }

    Result<ExprPtr> parse_or() { return parse_logical(&Parser::parse_and, "or", ExprKind::Or); }
    Result<ExprPtr> parse_and() { return parse_logical(&Parser::parse_not, "and", ExprKind::And); }

    // Left-associative `a or b or c` / `a and b and c`.
    template <class Next>
    Result<ExprPtr> parse_logical(Next next, std::string_view keyword, ExprKind kind) {
        ChainScope chain(*this);
        // next is a member-function pointer. `or` calls parse_and and `and` calls parse_not, which
        // is why `and` binds tighter.
        auto left = (this->*next)();
        if (!left) return left;
        // `a or b or c` becomes Or(Or(a, b), c); each link goes through grow_chain.
        while (is_name(keyword)) {
            if (auto d = grow_chain(); !d) return std::move(d).error();
            const Token& at = cur();
            advance();
            auto right = (this->*next)();
            if (!right) return right;
            // The logical node takes the position of its keyword.
            auto e = new_expr(kind, at);
            e->a = std::move(*left);
            e->b = std::move(*right);
            left = std::move(e);
        }
        return left;
    }

    Result<ExprPtr> parse_not() {
        // Only a leading `not` is handled here; `x not in y` is recognised by compare_op after the
        // left operand. `not not x` becomes Not(Not(x)), one guarded recursion per level.
        if (is_name("not")) {
            DepthGuard guard(*this);
            if (auto d = check_depth(); !d) return std::move(d).error();
            const Token& at = cur();
            advance();
            auto inner = parse_not();
            if (!inner) return inner;
            auto e = new_expr(ExprKind::Not, at);
            e->a = std::move(*inner);
            return e;
        }
        return parse_compare();
    }

    // Does not consume anything; parse_compare advances one token, or two for `not in`.
    std::optional<BinOp> compare_op() {
        if (cur().kind == Tok::Op) {
            const std::string& t = cur().text;
            if (t == "==") return BinOp::Eq;
            if (t == "!=") return BinOp::Ne;
            if (t == "<") return BinOp::Lt;
            if (t == "<=") return BinOp::Le;
            if (t == ">") return BinOp::Gt;
            if (t == ">=") return BinOp::Ge;
        }
        if (is_name("in")) return BinOp::In;
        // Two-token lookahead tells `not in` apart from a prefix `not` that would start a new
        // operand.
        if (is_name("not") && peek().kind == Tok::Name && peek().text == "in") return BinOp::NotIn;
        return std::nullopt;
    }

    // Chained comparisons (`a < b < c`) become `a < b and b < c`, with `b` parsed once but
    // copied as a tree: the operands of a chain are almost always names or literals.
    Result<ExprPtr> parse_compare() {
        ChainScope chain(*this);
        const Token& at = cur();
        auto left = parse_math1();
        if (!left) return left;
        ExprPtr result;
        const Expr* prev = nullptr;
        // The left operand is held separately, so it can be returned bare when no comparison
        // follows.
        ExprPtr owned_left = std::move(*left);
        while (auto op = compare_op()) {
            if (auto d = grow_chain(); !d) return std::move(d).error();
            const Token& op_at = cur();
            advance();
            if (*op == BinOp::NotIn) advance();
            auto right = parse_math1();
            if (!right) return right;
            auto cmp = new_expr(ExprKind::Binary, op_at);
            cmp->op = *op;
            // The first comparison takes ownership of the left operand; later ones clone the
            // previous right operand. For `a < b < c`: cmp1 = Lt(a, b) and prev = b; then cmp2 =
            // Lt(clone(b), c) and result = And(cmp1, cmp2).
            if (!result && !prev) {
                cmp->a = std::move(owned_left);
            } else {
                cmp->a = clone(*prev);
            }
            // prev points into the tree that result now owns, so it is still valid on the next
            // pass.
            prev = right->get();
            cmp->b = std::move(*right);
            if (!result) {
                result = std::move(cmp);
            } else {
                // A fourth operand wraps again on the left, giving And(And(cmp1, cmp2), cmp3); the
                // And nodes take the first operand's position.
                auto both = new_expr(ExprKind::And, at);
                both->a = std::move(result);
                both->b = std::move(cmp);
                result = std::move(both);
            }
        }
        // With no operator, the operand passes through unchanged.
        if (!result) return owned_left;
        return result;
    }

    // Deep-copies by recursing into a, b, c, d, the items and the call arguments; a null item is
    // kept as null.
    ExprPtr clone(const Expr& e) {
        auto c = std::make_unique<Expr>();
        c->kind = e.kind;
        c->op = e.op;
        c->negated = e.negated;
        c->line = e.line;
        c->offset = e.offset;
        c->value = e.value;
        c->name = e.name;
        if (e.a) c->a = clone(*e.a);
        if (e.b) c->b = clone(*e.b);
        if (e.c) c->c = clone(*e.c);
        if (e.d) c->d = clone(*e.d);
        for (const auto& i : e.items) c->items.push_back(i ? clone(*i) : nullptr);
        for (const auto& i : e.args.positional) c->args.positional.push_back(clone(*i));
        for (const auto& [k, v] : e.args.keyword) c->args.keyword.emplace_back(k, clone(*v));
        return c;
    }

    template <class Next>
    Result<ExprPtr> parse_binary(Next next, std::initializer_list<std::pair<std::string_view, BinOp>> ops) {
        ChainScope chain(*this);
        auto left = (this->*next)();
        if (!left) return left;
        while (true) {
            std::optional<BinOp> found;
            if (cur().kind == Tok::Op)
                for (const auto& [spelling, op] : ops)
                    if (cur().text == spelling) found = op;
            // If no operator of this level follows, the operand goes back to the level above.
            if (!found) return left;
            if (auto d = grow_chain(); !d) return std::move(d).error();
            const Token& at = cur();
            advance();
            auto right = (this->*next)();
            if (!right) return right;
            auto e = new_expr(ExprKind::Binary, at);
            e->op = *found;
            e->a = std::move(*left);
            e->b = std::move(*right);
            left = std::move(e);
        }
    }

    Result<ExprPtr> parse_math1() {
        return parse_binary(&Parser::parse_concat, {{"+", BinOp::Add}, {"-", BinOp::Sub}});
    }
    Result<ExprPtr> parse_concat() { return parse_binary(&Parser::parse_math2, {{"~", BinOp::Concat}}); }
    Result<ExprPtr> parse_math2() {
        return parse_binary(
            &Parser::parse_pow,
            {{"*", BinOp::Mul}, {"/", BinOp::Div}, {"//", BinOp::FloorDiv}, {"%", BinOp::Mod}});
    }
    // Operands of ** are signed and filtered unary expressions, so `-2 ** 2` becomes Pow(Neg(2),
    // 2).
    Result<ExprPtr> parse_pow() { return parse_binary(&Parser::parse_unary_filtered, {{"**", BinOp::Pow}}); }
    Result<ExprPtr> parse_unary_filtered() { return parse_unary(true); }

    // Postfix and filter chains nest the tree without recursing here, but the renderer recurses
    // once per link; the links count against the depth cap until this operand is complete.
    struct ChainScope {
        Parser& p;
        uint32_t saved;
        // Saves the link count on entry and restores it on exit, so links from a finished operand
        // no longer count against its sibling operands.
        explicit ChainScope(Parser& parser) : p(parser), saved(parser.postfix_count_) {}
        ~ChainScope() { p.postfix_count_ = saved; }
    };

    // Reads an optional sign, a primary, postfix access, and then, when with_filter is set,
    // filters and tests.
    Result<ExprPtr> parse_unary(bool with_filter) {
        DepthGuard guard(*this);
        ChainScope chain(*this);
        if (auto d = check_depth(); !d) return std::move(d).error();
        const Token& at = cur();
        Result<ExprPtr> node = ExprPtr{};
        if (is_op("-") || is_op("+")) {
            bool neg = cur().text == "-";
            advance();
            // The signed operand is parsed without filters, so in `-x|abs` the filter applies to
            // Neg(x), at the outer level.
            auto inner = parse_unary(false);
            if (!inner) return inner;
            auto e = new_expr(neg ? ExprKind::Neg : ExprKind::Pos, at);
            e->a = std::move(*inner);
            node = std::move(e);
        } else {
            node = parse_primary();
            if (!node) return node;
        }
        // Postfix access also runs on the signed value, after the inner call has already taken any
        // postfix on x.
        node = parse_postfix(std::move(*node));
        if (!node) return node;
        // Only the parse_pow path asks for filters; sign operands and test arguments do not.
        if (with_filter) node = parse_filter_expr(std::move(*node));
        return node;
    }

    Result<ExprPtr> parse_primary() {
        const Token& t = cur();
        switch (t.kind) {
            case Tok::Name: {
                auto e = new_expr(ExprKind::Const, t);
                // The constant words become Const values; any other name becomes a Name lookup.
                if (t.text == "true" || t.text == "True")
                    e->value = Value(true);
                else if (t.text == "false" || t.text == "False")
                    e->value = Value(false);
                else if (t.text == "none" || t.text == "None")
                    e->value = Value::none();
                else {
                    e->kind = ExprKind::Name;
                    e->name = t.text;
                }
                advance();
                return e;
            }
            case Tok::String: {
                auto e = new_expr(ExprKind::Const, t);
                std::string s = t.text;
                advance();
                // Adjacent string literals are joined: `"a" "b"` becomes one Const "ab" at the
                // first literal's position.
                while (cur().kind == Tok::String) {
                    s += cur().text;
                    advance();
                }
                e->value = Value(std::move(s));
                return e;
            }
            case Tok::Int: {
                auto e = new_expr(ExprKind::Const, t);
                e->value = Value(t.int_value);
                advance();
                return e;
            }
            case Tok::Float: {
                auto e = new_expr(ExprKind::Const, t);
                e->value = Value(t.float_value);
                advance();
                return e;
            }
            case Tok::Op:
                if (t.text == "(") return parse_paren();
                if (t.text == "[") return parse_list();
                if (t.text == "{") return parse_dict();
                break;
            default:
                break;
        }
        // Any other token, such as ")" or a BlockEnd, cannot start an expression.
        return unexpected("expression");
    }

    // `()` is an empty tuple, `(x)` is x itself with no wrapper, `(x,)` is a one-item tuple and
    // `(a, b)` has two items.
    Result<ExprPtr> parse_paren() {
        const Token& at = cur();
        advance();
        if (accept_op(")")) return new_expr(ExprKind::Tuple, at);
        // Uses parse_expr, so an inline if is allowed inside parentheses even in an if condition.
        auto first = parse_expr();
        if (!first) return first;
        if (accept_op(")")) return first;
        auto tuple = new_expr(ExprKind::Tuple, at);
        tuple->items.push_back(std::move(*first));
        while (accept_op(",")) {
            if (is_op(")")) break;
            auto next = parse_expr();
            if (!next) return next;
            tuple->items.push_back(std::move(*next));
        }
        if (auto r = expect_op(")"); !r) return std::move(r).error();
        return tuple;
    }

    // Comma-separated entries up to `close`, a trailing comma allowed; `parse_entry` reads one.
    template <class ParseEntry>
    Result<Ok> parse_entries(std::string_view close, ParseEntry&& parse_entry) {
        // Each pass first tries the closing token, then requires a comma between entries, then
        // tries the closing token again to allow a trailing comma. `[1, 2,]` parses; `[,]` fails
        // inside parse_entry.
        for (bool first = true; !accept_op(close); first = false) {
            if (!first)
                if (auto r = expect_op(","); !r) return r;
            if (accept_op(close)) break;
            if (auto r = parse_entry(); !r) return r;
        }
        return Ok{};
    }

    Result<ExprPtr> parse_list() {
        auto list = new_expr(ExprKind::List, cur());
        advance();
        auto entries = parse_entries("]", [&]() -> Result<Ok> {
            auto item = parse_expr();
            if (!item) return std::move(item).error();
            list->items.push_back(std::move(*item));
            return Ok{};
        });
        if (!entries) return std::move(entries).error();
        return list;
    }

    Result<ExprPtr> parse_dict() {
        auto dict = new_expr(ExprKind::Dict, cur());
        advance();
        // Dict items are stored flat: each key at an even index with its value right after, so
        // `{'a': 1}` gives items ['a', 1].
        auto entries = parse_entries("}", [&]() -> Result<Ok> {
            auto key = parse_expr();
            if (!key) return std::move(key).error();
            if (auto r = expect_op(":"); !r) return r;
            auto value = parse_expr();
            if (!value) return std::move(value).error();
            dict->items.push_back(std::move(*key));
            dict->items.push_back(std::move(*value));
            return Ok{};
        });
        if (!entries) return std::move(entries).error();
        return dict;
    }

    // Loops over `.name`, `.0`, `[...]` and `(...)`. `a.b[0](x)` becomes Call(Item(Attr(a, b), 0))
    // with argument x.
    Result<ExprPtr> parse_postfix(ExprPtr node) {
        while (true) {
            const Token& at = cur();
            if (is_op(".")) {
                advance();
                auto e = new_expr(ExprKind::Attr, at);
                if (cur().kind == Tok::Name) {
                    e->name = cur().text;
                } else if (cur().kind == Tok::Int) {
                    e->kind = ExprKind::Item;
                    auto k = new_expr(ExprKind::Const, cur());
                    k->value = Value(cur().int_value);
                    e->b = std::move(k);
                } else {
                    return unexpected("attribute name");
                }
                advance();
                e->a = std::move(node);
                node = std::move(e);
            } else if (is_op("[")) {
                advance();
                auto e = parse_subscript(std::move(node), at);
                if (!e) return e;
                node = std::move(*e);
            } else if (is_op("(")) {
                auto e = new_expr(ExprKind::Call, at);
                e->a = std::move(node);
                if (auto r = parse_call_args(e->args); !r) return std::move(r).error();
                node = std::move(e);
            } else {
                return node;
            }
            // Each finished link is counted, so `a.b.c` adds two.
            if (auto d = grow_chain(); !d) return std::move(d).error();
        }
    }

    // Parts are indexed by the number of colons seen so far. `x[1:2]` gives {1, 2, null}, `x[::2]`
    // gives {null, null, 2}, and a third colon fails.
    Result<ExprPtr> parse_subscript(ExprPtr obj, const Token& at) {
        ExprPtr parts[3];
        bool is_slice = false;
        int idx = 0;
        while (true) {
            if (is_op(":")) {
                is_slice = true;
                advance();
                if (++idx > 2) return unexpected("']'");
                continue;
            }
            if (is_op("]")) {
                advance();
                break;
            }
            // A second expression in the same part without a colon, as in `x[a b]`, fails.
            if (parts[idx]) return unexpected("':' or ']'");
            auto e = parse_expr();
            if (!e) return e;
            parts[idx] = std::move(*e);
        }
        if (!is_slice) {
            // Without a colon, an empty subscript `x[]` fails.
            if (!parts[0]) return fail_here("expected subscript expression");
            auto e = new_expr(ExprKind::Item, at);
            e->a = std::move(obj);
            e->b = std::move(parts[0]);
            return e;
        }
        auto e = new_expr(ExprKind::Slice, at);
        e->a = std::move(obj);
        e->b = std::move(parts[0]);
        e->c = std::move(parts[1]);
        e->d = std::move(parts[2]);
        return e;
    }

    // A keyword argument is a Name followed by a "=" token. Keyword names must be unique, and a
    // positional argument may not follow a keyword one, so `f(a=1, 2)` fails.
    Result<Ok> parse_call_args(CallArgs& args) {
        if (auto r = expect_op("("); !r) return r;
        bool first = true;
        while (!accept_op(")")) {
            if (!first)
                if (auto r = expect_op(","); !r) return r;
            first = false;
            // Allows a trailing comma before ")".
            if (accept_op(")")) break;
            if (cur().kind == Tok::Name && peek().kind == Tok::Op && peek().text == "=") {
                std::string name = cur().text;
                for (const auto& [earlier, _] : args.keyword)
                    if (earlier == name) return fail_here("keyword argument repeated: " + name);
                advance();
                advance();
                auto value = parse_expr();
                if (!value) return std::move(value).error();
                args.keyword.emplace_back(std::move(name), std::move(*value));
            } else {
                if (!args.keyword.empty()) return fail_here("positional argument after keyword argument");
                auto value = parse_expr();
                if (!value) return std::move(value).error();
                args.positional.push_back(std::move(*value));
            }
        }
        return Ok{};
    }

    // `name`, `name(args)` after a `|`; the filtered value goes in `a` (null for filter blocks).
    Result<ExprPtr> parse_filter_call(ExprPtr input) {
        const Token& at = cur();
        auto e = new_expr(ExprKind::Filter, at);
        auto name = expect_name();
        if (!name) return std::move(name).error();
        e->name = *name;
        // Dotted filter names are joined into one string: `|a.b` is named "a.b".
        while (accept_op(".")) {
            auto part = expect_name();
            if (!part) return std::move(part).error();
            e->name += "." + *part;
        }
        // Arguments are read only when "(" follows, so `|upper` has none.
        if (is_op("("))
            if (auto r = parse_call_args(e->args); !r) return std::move(r).error();
        e->a = std::move(input);
        return e;
    }

    // Loops over `|filter`, `is test` and calls on the result, each wrapping the value built so
    // far.
    Result<ExprPtr> parse_filter_expr(ExprPtr node) {
        while (true) {
            if (accept_op("|")) {
                auto f = parse_filter_call(std::move(node));
                if (!f) return f;
                node = std::move(*f);
            } else if (is_name("is")) {
                const Token& at = cur();
                advance();
                auto e = new_expr(ExprKind::Test, at);
                // `is not` sets negated on the same Test node.
                if (accept_name("not")) e->negated = true;
                if (cur().kind != Tok::Name) return unexpected("test name");
                e->name = cur().text;
                advance();
                if (is_name("is")) return fail_here("You cannot chain multiple tests with is");
                // A test takes either parenthesized arguments or one bare argument: `x is
                // divisibleby 3` takes 3. Keywords such as and, or and else end the test, so `x is
                // defined and y` takes no argument.
                if (is_op("(")) {
                    if (auto r = parse_call_args(e->args); !r) return std::move(r).error();
                } else if ((cur().kind == Tok::Name && cur().text != "else" && cur().text != "or" &&
                            cur().text != "and" && cur().text != "if" && cur().text != "is" &&
                            cur().text != "in" && cur().text != "not") ||
                           cur().kind == Tok::String || cur().kind == Tok::Int || cur().kind == Tok::Float ||
                           is_op("[") || is_op("{")) {
                    // The bare argument is a primary with postfix access but no operators or
                    // filters, so `x is sameas y.z` takes y.z.
                    auto arg = parse_primary();
                    if (!arg) return arg;
                    auto arg2 = parse_postfix(std::move(*arg));
                    if (!arg2) return arg2;
                    e->args.positional.push_back(std::move(*arg2));
                }
                e->a = std::move(node);
                node = std::move(e);
            } else if (is_op("(")) {
                auto e = new_expr(ExprKind::Call, cur());
                e->a = std::move(node);
                if (auto r = parse_call_args(e->args); !r) return std::move(r).error();
                node = std::move(e);
            } else {
                return node;
            }
            if (auto d = grow_chain(); !d) return std::move(d).error();
        }
    }

    // The tokens are owned by the parser; Token references taken from them stay valid, because the
    // vector is never changed.
    lex::Tokens toks_;
    // The output Template, written by parse() and parse_block.
    Template& tmpl_;
    // Index of the current token; it stays within the vector because advance and peek clamp it.
    size_t pos_ = 0;
    // Count of active DepthGuards.
    uint32_t depth_ = 0;
    uint32_t postfix_count_ = 0;  // links of the postfix/filter chains being parsed
    // Name of the tag that ended the most recent parse_body, and empty after a body that ended at
    // Eof.
    std::string stopped_at_;
};

}  // namespace

// Tokenizes and then parses; errors from either stage are tagged with the template's name by fill.
Result<std::unique_ptr<Template>> parse_template(std::string name, std::string_view source,
                                                 const Syntax& syntax) {
    auto tokens = lex::tokenize(source, syntax);
    auto tmpl = std::make_unique<Template>();
    tmpl->name = std::move(name);
    auto fill = [&](Error e) {
        e.template_name = tmpl->name;
        return e;
    };
    if (!tokens) return fill(std::move(tokens).error());
    // The parser writes into *tmpl, which is returned only when parsing succeeds.
    Parser parser(std::move(*tokens), *tmpl);
    if (auto r = parser.parse(); !r) return fill(std::move(r).error());
    return tmpl;
}

}  // namespace vellox::jinja::ast
