// Documents where the HTML5 rules keep adding text to one text node: text between the cells of
// a table row, which the tree builder moves in front of the table, and text between end tags
// that match no open element. The parser's text store must grow in step with the text, not
// with the square of its length (bench/markup times the same documents). Its bytes are read
// from the parser's own allocator, so the tests need no clock.

#include <gtest/gtest.h>
#include <mycore/utils/mchar_async.h>

#include <string>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

const std::string pad(100, 'x');

std::string table_with_text_between_cells(size_t rows) {
    std::string html = "<table>";
    for (size_t i = 0; i < rows; ++i) html += "<tr><td>a</td> " + pad + " </tr>";
    return html + "</table>";
}

std::string text_between_stray_end_tags(size_t runs) {
    std::string html = "<p>";
    for (size_t i = 0; i < runs; ++i) html += pad + "</span>";
    return html + "</p>";
}

// What the tree's text allocator holds once `html` is parsed: the bytes of its chunks, and
// the freed blocks it keeps for reuse (a list every later allocation walks).
struct TextStore {
    size_t chunk_bytes = 0;
    size_t cached_blocks = 0;
};

TextStore text_store_after(const std::string& html) {
    const ParsedDocument doc = parse_document(html);
    const mchar_async_t* store = myhtml_tree_get_mchar(doc.tree.get());
    TextStore out;
    for (size_t i = 0; i < store->nodes_length; ++i) {
        const mchar_async_node_t& node = store->nodes[i];
        out.cached_blocks += node.cache.count;
        if (node.chunk == nullptr) continue;
        for (const mchar_async_chunk_t* c = node.chunk; c; c = c->prev) out.chunk_bytes += c->size;
        for (const mchar_async_chunk_t* c = node.chunk->next; c; c = c->next) out.chunk_bytes += c->size;
    }
    return out;
}

// The documents whose text the store holds as it grows, by the number of rows or runs.
struct GrowingDocument {
    std::string_view name;
    std::string (*document)(size_t);
};
const GrowingDocument growing_documents[] = {
    {"text between table cells", table_with_text_between_cells},
    {"text between stray end tags", text_between_stray_end_tags},
};

std::string repeated(std::string_view s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

// The text moved out of the table arrives whole, in order, in one node before the table.
TEST(MarkupGrowth, text_between_cells_comes_out_whole_before_the_table) {
    constexpr size_t rows = 3000;
    auto nodes = parse(table_with_text_between_cells(rows));
    ASSERT_TRUE(nodes.ok()) << nodes.error().message;
    ASSERT_EQ(nodes->size(), 2u);
    ASSERT_TRUE((*nodes)[0].is_text());
    EXPECT_EQ((*nodes)[0].as_text(), repeated(" " + pad + " ", rows));
    const node::Element& table = (*nodes)[1].as_element();
    ASSERT_EQ(table.tag.name(), "table");
    ASSERT_EQ(table.children.size(), 1u);
    EXPECT_EQ(table.children[0].as_element().children.size(), rows);
}

TEST(MarkupGrowth, text_between_stray_end_tags_comes_out_whole) {
    constexpr size_t runs = 3000;
    auto nodes = parse(text_between_stray_end_tags(runs));
    ASSERT_TRUE(nodes.ok()) << nodes.error().message;
    ASSERT_EQ(nodes->size(), 1u);
    const node::Element& p = (*nodes)[0].as_element();
    ASSERT_EQ(p.children.size(), 1u);
    EXPECT_EQ(p.children[0].as_text(), repeated(pad, runs));
}

// Four times the rows take about four times the bytes; copying the growing text whole at
// every append took sixteen times.
TEST(MarkupGrowth, the_text_store_grows_with_the_text) {
    for (const GrowingDocument& c : growing_documents) {
        const size_t small = text_store_after(c.document(1000)).chunk_bytes;
        const size_t large = text_store_after(c.document(4000)).chunk_bytes;
        EXPECT_LT(large, 5 * small) << c.name << ": " << small << " bytes for 1,000 rows, " << large
                                    << " for 4,000";
    }
}

// Every allocation walks the cached blocks smaller than itself; a cache that kept one block
// per full chunk made the walk, and so the parse, grow with the square of the document.
TEST(MarkupGrowth, the_text_store_keeps_few_blocks_for_reuse) {
    for (const GrowingDocument& c : growing_documents) {
        const size_t small = text_store_after(c.document(2000)).cached_blocks;
        const size_t large = text_store_after(c.document(16000)).cached_blocks;
        EXPECT_LE(large, small + 8) << c.name << ": " << small << " blocks for 2,000 rows, " << large
                                    << " for 16,000";
    }
}

}  // namespace
}  // namespace vellox::markup
