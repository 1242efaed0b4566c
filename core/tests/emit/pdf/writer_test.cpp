/*
 * Tests the PDF serialiser and the writer that assembles whole files from it. The serialiser tests
 * check number formatting against an exact reference rounding, and check escaping of names,
 * literal, hex and text strings, dictionary and array output, and the content-stream builder. The
 * writer tests build small and multi-block files and follow each cross-reference offset back to
 * its `N 0 obj` line. They also cover the block buffer `FileBytes`, the encryption hook with its
 * per-object calls, and the aborts for bad object numbering.
 */
#include "emit/pdf/writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../pdf_tools.h"

namespace vellox::pdf {
namespace {

using namespace std::string_literals;

// Runs `f` on a fresh string and returns what it appended, so the `append_*` functions, which
// write into a caller's buffer, can be compared with whole expected texts.
template <class F>
std::string render(F&& f) {
    std::string out;
    f(out);
    return out;
}

TEST(PdfSerializer, numbers_use_one_fixed_locale_free_form) {
    struct Case {
        double value;
        std::string_view expected;
    };
    // Fixed decimal form with at most four fraction digits, and trailing zeros and a bare point
    // dropped. For example, 2/3 rounds up to 0.6667, 0.00004 rounds to 0.0000 and prints as "0",
    // and -0, negative values that round to zero, NaN and both infinities all give "0".
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1, "-1"},
        {0.75, "0.75"},
        {595.2756, "595.2756"},
        {1.0 / 3.0, "0.3333"},
        {2.0 / 3.0, "0.6667"},
        {0.00004, "0"},
        {-0.00004, "0"},
        {0.00005000001, "0.0001"},
        {123456789.0, "123456789"},
        {1e15, "1000000000000000"},
        {12.5f, "12.5"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
        {-std::numeric_limits<double>::infinity(), "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_number(c.value), c.expected) << "value " << c.value;
    }
    // The largest double has no fraction, so its full 309-digit integer must come out with no
    // exponent and no decimal point.
    EXPECT_EQ(format_number(std::numeric_limits<double>::max()).find_first_of("eE."), std::string::npos);
}

TEST(PdfSerializer, formatted_numbers_parse_back_to_themselves) {
    // A walk over many magnitudes and fractions: the text parses to a double that formats to
    // the same text, so reading a file back and writing it again changes nothing.
    double v = 0.000123;
    // `v` grows by 1.37% plus a small step each turn, and drops back to a small multiple of its
    // seed once past 1e9, so the 4000 turns revisit low magnitudes from different starting points.
    for (int i = 0; i < 4000; ++i) {
        for (double x : {v, -v}) {
            const std::string text = format_number(x);
            double parsed = 0;
            // `from_chars` is locale-independent, and requiring it to stop exactly at the end
            // rejects any trailing character the formatter might emit.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
            ASSERT_EQ(ec, std::errc{}) << text;
            ASSERT_EQ(end, text.data() + text.size()) << text;
            ASSERT_EQ(format_number(parsed), text) << x;
        }
        v = v * 1.0137 + 0.0071;
        if (v > 1e9) v = 0.000123 * (i + 1);
    }
}

// The exact decimal rounding of the standard library, as the number format defines it.
std::string reference_number(double v) {
    // `to_chars` in fixed form with precision 4 rounds the exact binary value. The buffer fits the
    // longest finite case: a 309-digit integer part, sign, point and four digits.
    if (!std::isfinite(v)) return "0";
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    std::string text(buf, end);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // Small negatives such as -0.00004 format as "-0.0000", which strips to "-0"; these are folded
    // into "0".
    return text == "-0" ? "0" : text;
}

TEST(PdfSerializer, fast_number_path_matches_exact_rounding) {
    // Near-ties (x.xxxx5 and its neighbours), coordinates, colours and large magnitudes.
    std::vector<double> values;
    // Multiples of 0.00005 from -1 to 1 are the half-way points of the fourth decimal, and their
    // one-ulp neighbours on each side must round the other way. The i/255 values cover colour
    // components and the 0.75 steps cover coordinates.
    for (int i = -20000; i <= 20000; ++i) {
        values.push_back(i * 0.00005);
        values.push_back(std::nextafter(i * 0.00005, 1e9));
        values.push_back(std::nextafter(i * 0.00005, -1e9));
        values.push_back(i / 255.0);
        values.push_back(i * 0.75 + 0.123456789);
    }
    // Values whose rounding carries through every digit (99999999.99995 becomes 100000000) and
    // magnitudes beyond 1e8.
    for (double big : {99999999.99995, 1e8 - 0.00005, 1e8, 1e8 + 0.5, 123456789.12345, 4.5e12}) {
        values.push_back(big);
        values.push_back(-big);
    }
    // Signed zero, the smallest and largest magnitudes, and the edges of the rounding to zero.
    for (double edge : {0.0, std::numeric_limits<double>::denorm_min(), 1e-300, 0.00004999999999,
                        0.00005, 0.00005000000001, 0.99995, 9.99995, 0.1 + 0.2, 1e15 + 0.3,
                        std::numeric_limits<double>::max()}) {
        values.push_back(edge);
        values.push_back(-edge);
    }
    // Every magnitude from 1e-6 to 1e12, with digits the sweeps above do not reach.
    uint64_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
        const double v = mantissa * std::pow(10.0, static_cast<int>(state % 19) - 6);
        values.push_back(state & 1 ? v : -v);
    }
    // `hexfloat` prints the exact binary value of any failing input.
    for (double v : values) ASSERT_EQ(format_number(v), reference_number(v)) << std::hexfloat << v;
}

TEST(PdfSerializer, names_escape_delimiters_and_non_regular_bytes) {
    struct Case {
        std::string_view name;
        std::string raw;
        std::string_view expected;
    };
    // Names begin with '/'. Delimiters, '#', whitespace, controls, DEL and bytes from 0x80 upward
    // become '#' and two upper-case hex digits, while NUL is dropped. The `s` suffix on "a\0b"
    // keeps the embedded NUL in the string.
    const Case cases[] = {
        {"plain", "F0", "/F0"},
        {"empty", "", "/"},
        {"space", "a b", "/a#20b"},
        {"every delimiter", "()<>[]{}/%#", "/#28#29#3C#3E#5B#5D#7B#7D#2F#25#23"},
        {"utf-8 bytes", "\xC3\xA9t\xC3\xA9", "/#C3#A9t#C3#A9"},
        {"controls and del", "\t\n\x7F", "/#09#0A#7F"},
        {"nul is dropped", "a\0b"s, "/ab"},
        {"tilde and bang stay", "!~", "/!~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render([&](std::string& o) { append_name(o, c.raw); }), c.expected) << c.name;
    }
}

TEST(PdfSerializer, literal_strings_escape_syntax_and_control_bytes) {
    struct Case {
        std::string_view name;
        std::string raw;
        std::string_view expected;
    };
    // Parentheses and backslash are escaped, five controls use named escapes, and other controls
    // use three-digit octal. The "\x01" "7" split keeps the compiler from reading \x017 as one
    // escape; in the output, the full \001 keeps the following '7' out of the octal escape.
    const Case cases[] = {
        {"plain", "Hello", "(Hello)"},
        {"empty", "", "()"},
        {"parentheses", "a(b)c)", "(a\\(b\\)c\\))"},
        {"backslash", "C:\\x", "(C:\\\\x)"},
        {"named controls", "\n\r\t\b\f", "(\\n\\r\\t\\b\\f)"},
        {"octal keeps three digits before a digit",
         "\x01"
         "7",
         "(\\0017)"},
        {"nul", "\0"s, "(\\000)"},
        {"high bytes pass", "\xFE\xFF", "(\xFE\xFF)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render([&](std::string& o) { append_literal_string(o, c.raw); }), c.expected) << c.name;
    }
}

TEST(PdfSerializer, hex_strings_are_upper_case_pairs) {
    // Each byte becomes two upper-case hex digits, including NUL.
    EXPECT_EQ(render([](std::string& o) { append_hex_string(o, "\x00\xAB\x7F"s); }), "<00AB7F>");
    EXPECT_EQ(render([](std::string& o) { append_hex_string(o, ""); }), "<>");
}

TEST(PdfSerializer, text_strings_pick_pdfdoc_ascii_or_utf16_with_bom) {
    struct Case {
        std::string_view name;
        std::string utf8;
        std::string expected;
    };
    // Printable ASCII passes unchanged, and anything else, a control byte included, switches the
    // whole string to UTF-16BE after FE FF. U+1F600 becomes the surrogates D83D DE00. Every byte
    // of a malformed, cut, surrogate-encoding or overlong sequence becomes its own U+FFFD, so E2
    // 82 yields two of them and ED A0 80 yields three.
    const Case cases[] = {
        {"ascii stays", "Report (draft)", "Report (draft)"},
        {"latin letter", "\xC3\xA9", "\xFE\xFF\x00\xE9"s},
        {"astral as surrogates", "\xF0\x9F\x98\x80", "\xFE\xFF\xD8\x3D\xDE\x00"s},
        {"malformed byte", "a\xFF", "\xFE\xFF\x00\x61\xFF\xFD"s},
        {"cut sequence", "\xE2\x82", "\xFE\xFF\xFF\xFD\xFF\xFD"},
        {"encoded surrogate", "\xED\xA0\x80", "\xFE\xFF\xFF\xFD\xFF\xFD\xFF\xFD"},
        {"overlong", "\xC0\xAF", "\xFE\xFF\xFF\xFD\xFF\xFD"},
        {"control byte", "\x01", "\xFE\xFF\x00\x01"s},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_text_string(c.utf8), c.expected) << c.name;
}

TEST(PdfSerializer, values_keep_dictionary_insertion_order) {
    Dict d;
    // `set` returns the dictionary, so calls chain, and a repeated key replaces its value in
    // place. The expected text shows "Pages" still in first position.
    d.set("Type", name("Page")).set("Kids", Array{ref(3), ref(5)}).set("Count", 2);
    d.set("Type", name("Pages"));  // a key set again keeps its place
    d.set("Box", Array{0, 0.5, Real{612}, Null{}, true, literal("x)")});
    EXPECT_EQ(render([&](std::string& o) { append_value(o, d); }),
              "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /Box [0 0.5 612 null true (x\\))] >>");
    // An empty dictionary keeps its inner space, while an empty array has none.
    EXPECT_EQ(render([](std::string& o) { append_value(o, Dict{}); }), "<< >>");
    EXPECT_EQ(render([](std::string& o) { append_value(o, Array{}); }), "[]");
}

TEST(PdfSerializer, content_operators_end_lines_and_operands_are_spaced) {
    Content c;
    // Operands are space-separated and each `op` ends its line, so a nested dictionary operand
    // sits inline before BDC.
    c.op("BT").name("F0").num(9).op("Tf").nums({1, 0, 0, 1, 7.5, 100.25}).op("Tm").hex("\x00\x03"s).op("Tj");
    c.name("P").dict(Dict{}.set("MCID", 0)).op("BDC");
    EXPECT_EQ(c.bytes(), "BT\n/F0 9 Tf\n1 0 0 1 7.5 100.25 Tm\n<0003> Tj\n/P << /MCID 0 >> BDC\n");
}

TEST(PdfSerializer, references_outside_the_valid_range_abort) {
    // Valid object numbers run from 1 to 2147483646; 0 and INT32_MAX abort with the quoted
    // message.
    EXPECT_DEATH(ref(0), "indirect reference out of valid range");
    EXPECT_DEATH(ref(2147483647), "indirect reference out of valid range");
    EXPECT_EQ(ref(2147483646).number, 2147483646);
}

// Writes objects 1 to 5 in order: catalog, page tree, one page, its content stream and an info
// dictionary. `finish` consumes the writer and adds the cross-reference table and the trailer
// built from the given dictionary.
std::string small_file(Encryptor* encryptor = nullptr) {
    Writer w;
    if (encryptor) w.set_encryptor(encryptor);
    w.write_object(1, Dict{}.set("Type", name("Catalog")).set("Pages", ref(2)));
    w.write_object(2, Dict{}.set("Type", name("Pages")).set("Kids", Array{ref(3)}).set("Count", 1));
    w.write_object(3, Dict{}
                          .set("Type", name("Page"))
                          .set("Parent", ref(2))
                          .set("MediaBox", Array{0, 0, 200, 100})
                          .set("Contents", ref(4))
                          .set("Resources", Dict{}));
    w.write_stream(4, Dict{}, "0 0 1 rg\n10 10 50 50 re\nf");
    w.write_object(5, Dict{}.set("Title", text_string("T(1)")).set("Producer", literal("p")));
    return std::move(w).finish(Dict{}.set("Root", ref(1)).set("Info", ref(5)));
}

TEST(PdfWriter, xref_offsets_point_at_each_object) {
    const std::string pdf = small_file();
    // `rfind` at position 0 is a starts-with test: the version line must be followed by a comment
    // line of high bytes.
    ASSERT_EQ(pdf.rfind("%PDF-1.7\n%\x80\x80\x80\x80\n", 0), 0u);
    // One subsection starting at 0 with six entries: the free entry 0 plus objects 1 to 5,
    // matching /Size 6.
    const size_t xref = pdf.rfind("xref\n0 6\n");
    ASSERT_NE(xref, std::string::npos);
    const size_t startxref = pdf.rfind("startxref\n");
    // Skips the ten characters of "startxref\n"; `stoul` stops at the following newline.
    EXPECT_EQ(std::stoul(pdf.substr(startxref + 10)), xref);
    EXPECT_NE(pdf.find("0000000000 65535 f \n"), std::string::npos);
    // Each entry is exactly 20 bytes: a ten-digit offset, a space, a five-digit generation, a
    // space, the type letter, a space and a newline.
    size_t line = pdf.find("f \n", xref) + 3;
    for (int n = 1; n <= 5; ++n, line += 20) {
        ASSERT_EQ(pdf.substr(line + 10, 10), " 00000 n \n");
        const size_t offset = std::stoul(pdf.substr(line, 10));
        EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
    }
    EXPECT_NE(pdf.find("trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\nstartxref\n"), std::string::npos);
    EXPECT_TRUE(pdf.ends_with("\n%%EOF\n"));
    // /Length 25 counts "0 0 1 rg\n" (9), "10 10 50 50 re\n" (15) and "f" (1). The newline before
    // `endstream` is not counted.
    EXPECT_NE(pdf.find("4 0 obj\n<< /Length 25 >>\nstream\n0 0 1 rg\n10 10 50 50 re\nf\nendstream\nendobj\n"),
              std::string::npos);
}

TEST(FileBytes, gathers_pieces_across_block_boundaries_in_order) {
    // The cases place piece ends before, on and after block boundaries, and include a single piece
    // spanning three blocks.
    const size_t block = FileBytes::block_bytes;
    struct Case {
        std::string_view name;
        std::vector<size_t> pieces;  // sizes appended in turn
    };
    const Case cases[] = {
        {"nothing", {}},
        {"empty pieces", {0, 0}},
        {"one byte", {1}},
        {"exactly one block", {block}},
        {"one block and a byte", {block, 1}},
        {"a byte, then a piece filling the block to the brim", {1, block - 1, 1}},
        {"one piece over three blocks", {2 * block + 17}},
        {"small pieces straddling boundaries", std::vector<size_t>(200, block / 61)},
    };
    for (const Case& c : cases) {
        std::string expected;
        FileBytes file;
        for (size_t n : c.pieces) {
            std::string piece(n, '\0');
            // Each byte follows the running total modulo 23, so a dropped, doubled or reordered
            // byte changes the expected text.
            for (char& ch : piece) ch = static_cast<char>('a' + expected.size() % 23), expected.push_back(ch);
            file.append(piece);
        }
        ASSERT_EQ(file.size(), expected.size()) << c.name;
        // A moved-from `FileBytes` must read as empty, and draining must also leave the source
        // empty.
        FileBytes moved = std::move(file);
        EXPECT_TRUE(file.empty()) << c.name;
        std::vector<uint8_t> drained(moved.size());
        FileBytes copy(expected);
        std::move(moved).drain_into(drained);
        EXPECT_TRUE(moved.empty()) << c.name;
        EXPECT_EQ(std::string(drained.begin(), drained.end()), expected) << c.name;
        EXPECT_EQ(std::move(copy).join(), expected) << c.name;
    }
}

// Objects and streams larger than a block and than the serialiser's batch, so that stream data
// and object text land across block boundaries; every offset must still be exact.
TEST(PdfWriter, offsets_stay_exact_when_the_file_spans_many_blocks) {
    // Every third object is an array of n*200 reals; the rest are streams of n*2311 copies of one
    // letter. These sizes end at varying points within blocks.
    Writer w;
    std::vector<std::string> streams;
    const int count = 60;
    for (int n = 1; n <= count; ++n) {
        if (n % 3 == 0) {
            Array big;
            for (int k = 0; k < n * 200; ++k) big.emplace_back(k * 0.25);
            w.write_object(n, big);
        } else {
            std::string data(static_cast<size_t>(n) * 2311, static_cast<char>('A' + n % 26));
            w.write_stream(n, Dict{}.set("N", n), data);
            streams.push_back(std::move(data));
        }
    }
    const std::string pdf = std::move(w).finish(Dict{}.set("Root", ref(1)));
    // Sixty objects give the "0 61" subsection, and the file must exceed four blocks so boundaries
    // really fall inside objects.
    ASSERT_GT(pdf.size(), 4 * FileBytes::block_bytes);
    const size_t xref = pdf.rfind("xref\n0 61\n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_EQ(std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10)), xref);
    size_t line = pdf.find("f \n", xref) + 3;
    for (int n = 1; n <= count; ++n, line += 20) {
        const size_t offset = std::stoul(pdf.substr(line, 10));
        // The seven-character suffix also checks the newline after "obj".
        EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 7), std::to_string(n) + " 0 obj\n") << n;
    }
    size_t at = 0;
    for (const std::string& data : streams) {
        // Searching from the previous hit requires each stream's data to appear intact and in the
        // order written.
        at = pdf.find("stream\n" + data + "\nendstream\nendobj\n", at);
        ASSERT_NE(at, std::string::npos) << data.size();
    }
}

TEST(PdfWriter, output_passes_qpdf_check) {
    VELLOX_EXPECT_QPDF_CLEAN(small_file());
}

// Records what the hook saw and marks its output, so the test can tell where it was used.
class RecordingEncryptor : public Encryptor {
public:
    // Records each call with its object number and marks the output with a prefix, so changed
    // lengths and hex output show where the hook's result was used.
    std::vector<std::pair<int32_t, std::string>> strings, streams;
    std::string encrypt_string(int32_t object, std::string_view bytes) override {
        strings.emplace_back(object, std::string(bytes));
        return "E" + std::string(bytes);
    }
    std::string encrypt_stream(int32_t object, std::string_view bytes) override {
        streams.emplace_back(object, std::string(bytes));
        return "SS" + std::string(bytes);
    }
};

TEST(PdfWriter, encryptor_sees_every_string_and_stream_with_its_object) {
    RecordingEncryptor enc;
    const std::string pdf = small_file(&enc);
    using P = std::pair<int32_t, std::string>;
    // Only the two strings of object 5 and the one stream reach the hook; names, numbers and
    // references do not. "ET(1)" in hex is 4554283129, and the stream's "SS" prefix raises /Length
    // from 25 to 27.
    EXPECT_EQ(enc.strings, (std::vector<P>{{5, "T(1)"}, {5, "p"}}));
    EXPECT_EQ(enc.streams, (std::vector<P>{{4, "0 0 1 rg\n10 10 50 50 re\nf"}}));
    // Strings come back as hex; the stream's /Length is that of the data actually written.
    EXPECT_NE(pdf.find("/Title <4554283129> /Producer <4570>"), std::string::npos);
    EXPECT_NE(pdf.find("<< /Length 27 >>\nstream\nSS0 0 1 rg"), std::string::npos);
    // The trailer passes through unencrypted.
    EXPECT_NE(pdf.find("trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>"), std::string::npos);
}

TEST(PdfWriter, plain_objects_bypass_the_encryptor) {
    RecordingEncryptor enc;
    Writer w;
    w.set_encryptor(&enc);
    // `write_plain_object` skips the encryptor, so the hex string is written as given and nothing
    // is recorded.
    w.write_plain_object(1, Dict{}.set("U", hex("\x01\x02")));
    EXPECT_TRUE(enc.strings.empty());
    EXPECT_NE(std::move(w).finish(Dict{}).find("1 0 obj\n<< /U <0102> >>\nendobj\n"), std::string::npos);
}

TEST(PdfWriter, broken_numbering_aborts) {
    // The three aborts are: an object number written twice, a gap left when `finish` runs (object
    // 1 never written), and a negative number rejected by the reference range check.
    EXPECT_DEATH(
        {
            Writer w;
            w.write_object(1, Null{});
            w.write_object(1, Null{});
        },
        "each object number is written once");
    EXPECT_DEATH(
        {
            Writer w;
            w.write_object(2, Null{});
            (void)std::move(w).finish(Dict{});
        },
        "every object number up to /Size is written");
    EXPECT_DEATH(
        {
            Writer w;
            w.write_object(-4, Null{});
        },
        "indirect reference out of valid range");
}

}  // namespace
}  // namespace vellox::pdf
