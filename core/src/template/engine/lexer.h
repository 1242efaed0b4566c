#pragma once
// Splits a template source into data and tag tokens, applying whitespace control (`-`, `+`,
// trim_blocks, lstrip_blocks) and `raw` sections, and tokenizes the expressions inside tags.

#include <deque>
#include <string>
#include <string_view>

#include "template/engine/ast.h"

namespace vellox::jinja::lex {

enum class Tok : uint8_t { Data, VarBegin, VarEnd, BlockBegin, BlockEnd, Name, String, Int, Float, Op, Eof };

struct Token {
    Tok kind = Tok::Eof;
    std::string text;  // Data and String content, Name, Op spelling
    int64_t int_value = 0;
    double float_value = 0;
    uint32_t line = 1;
    uint32_t offset = 0;
};

// Tokens in blocks: a large template's tokens are written once, never moved to a larger array
// (every move touches fresh memory again).
using Tokens = std::deque<Token>;

Result<Tokens> tokenize(std::string_view source, const ast::Syntax& syntax);

}  // namespace vellox::jinja::lex
