// Writes the pages of a 300-page text document: A4 pages of 40 lines, each line one text
// fragment of about a dozen shaped words (with their source text) in a built-in face, with a rule under every tenth
// line and a link on every page. Reports time per page and bytes per page.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "emit/emit.h"
#include "layout/layout.h"
#include "paginate/paginate.h"
#include "text/text.h"

namespace {

using namespace vellox;

// Builds a 300-page document in memory once, then in each timed iteration turns all pages into one
// PDF string with no image source, with the benchmark argument switching PDF/UA tagging off (0) or
// on (1). `line` builds one shaped text fragment and `document` stacks 40 of them per A4 page,
// adds the rules, and chains the pages by anchor and link. The counters turn the page count into
// seconds per page and divide the size of the last PDF by 300.
constexpr int page_count = 300;
constexpr int lines_per_page = 40;

const char* const words[] = {"the",     "quick", "brown",  "fox",     "jumps",  "over",    "lazy",
                             "dog",     "while", "office", "finance", "ledger", "quarter", "report",
                             "figures", "shift", "toward", "steady",  "growth", "fifty"};

layout::Fragment line(const text::FontFace& face, int seed, float y) {
    layout::Fragment f;
    layout::FragmentContent::Text t;
    t.face = face;
    t.size = 12;
    // Converts font units to points at 12 pt: with 2048 units per em, an advance of 1024 units
    // moves the pen 6 pt.
    const float scale = 12.0f / face.metrics.units_per_em;
    float pen = 0;
    for (int w = 0; w < 12; ++w) {
        // Glyphs carry their source text as layout gives it: clusters into the line's text.
        const std::string word = std::string(words[(seed * 7 + w * 3) % 20]) + " ";
        // Byte offset of this word in the line's text; adding it to the word-relative cluster
        // makes each glyph point into the whole line, so in a line starting "the fox " the
        // clusters of "fox" start at 4.
        const auto base = static_cast<uint32_t>(t.text.size());
        t.text += word;
        for (const text::ShapedGlyph& g : face.shape(word)) {
            t.glyphs.push_back(layout::PlacedGlyph{pen + g.x_offset * scale, 11, g.glyph, base + g.cluster});
            pen += g.x_advance * scale;
        }
    }
    f.content.value = std::move(t);
    f.x = 75.6f;
    f.y = y;
    f.width = pen;
    f.height = 16;
    return f;
}

std::vector<paginate::Page> document(const text::FontFace& face) {
    std::vector<paginate::Page> pages;
    for (int p = 0; p < page_count; ++p) {
        paginate::Page page;
        page.geometry = paginate::PageGeometry::a4();
        page.number = static_cast<uint32_t>(p + 1);
        for (int l = 0; l < lines_per_page; ++l) {
            // Lines are 24 pt apart from the top margin, so the last line (l = 39) sits at 75.6 +
            // 936 = 1011.6.
            const float y = 75.6f + 24.0f * static_cast<float>(l);
            page.body.push_back(line(face, p * lines_per_page + l, y));
            // True for l = 9, 19, 29 and 39, so each page holds 40 lines and 4 rules, 44 fragments
            // in all.
            if (l % 10 == 9) {
                layout::Fragment rule;
                layout::FragmentContent::Block b;
                // Only one border side is set, so the block draws as a single 1-pt grey line.
                b.borders[2] = {1, layout::Rgba8{80, 80, 80, 255}};
                rule.content.value = b;
                rule.x = 75.6f;
                rule.y = y + 18;
                rule.width = 640;
                rule.height = 2;
                page.body.push_back(std::move(rule));
            }
        }
        // The front fragment is always the first line of text.
        page.body.front().xref.anchor = "page" + std::to_string(p);
        page.body.back().xref.link = "page" + std::to_string((p + 1) % page_count);
        pages.push_back(std::move(page));
    }
    return pages;
}

void BM_emit_text_document(benchmark::State& state) {
    const text::FontRegistry registry = text::FontRegistry::create();
    const std::vector<std::string> families{"Roboto"};
    // Regular weight (400), not italic; a null face skips the benchmark rather than emitting with
    // no font.
    const text::FontFace* face = registry.select(families, 400, false);
    if (!face) {
        state.SkipWithError("no built-in face");
        return;
    }
    const std::vector<paginate::Page> pages = document(*face);
    const image::NoImages none;
    emit::EmitOptions options;
    options.pdf_ua = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        std::string pdf = emit::emit_pdf_with_images(pages, options, none);
        // Each iteration emits the same pages, so the last size stands for all of them.
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf);
    }
    // The rate flag divides the pages emitted by the elapsed time, and the invert flag turns that
    // into seconds per page.
    state.counters["time_per_page"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * page_count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / page_count;
}
BENCHMARK(BM_emit_text_document)->Arg(0)->Arg(1)->ArgName("tagged")->Unit(benchmark::kMillisecond);

}  // namespace
