// The parts of a render that are decided before any stage runs: the output options with the
// watermark rule, the combinations PDF/A refuses, and the image resolver over the caller's
// images. The stages themselves are exercised end to end by render.test.js.

#include "lib/pipeline.h"

#include <gtest/gtest.h>

#include <variant>

#include "convert/map_resolver.h"

namespace vellox::binding {
namespace {

// Equals rgb(128, 128, 128): 0x80 in each colour byte and 0xFF alpha in the top byte.
constexpr uint32_t grey = 0xFF808080;

// Packs red into the lowest byte, then green and blue, with alpha 255 on top; for example rgb(0,
// 255, 127) is 0xFF7FFF00.
uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | 0xFF000000u;
}

TEST(WatermarkColor, ReadsSixHexDigitsOrPlusDigitPairs) {
    struct Case {
        std::string_view text;
        std::optional<uint32_t> expected;
    };
    // A "+" stands for a leading zero in its pair, so "+f" reads as 0x0f, which is 15. A "+" in
    // the second place of a pair is rejected, as "f+0000" shows. The text must be exactly six pair
    // characters after an optional single "#".
    const Case cases[] = {
        {"#ff0000", rgb(255, 0, 0)},
        {"FF0000", rgb(255, 0, 0)},
        {"#00Ff7f", rgb(0, 255, 127)},
        {"#+f+f+f", rgb(15, 15, 15)},
        {"+1+2+3", rgb(1, 2, 3)},
        {"#f00", std::nullopt},
        {"#ff00001", std::nullopt},
        {"ff0000#", std::nullopt},
        {"##ff0000", std::nullopt},
        {"#gg0000", std::nullopt},
        {"#ff 000", std::nullopt},
        {"f+0000", std::nullopt},
        {"#ff00\xc3\xa9", std::nullopt},  // six bytes, one of them a two-byte letter
        {"#", std::nullopt},
        {"", std::nullopt},
    };
    // Each failure prints its input text, so the failing case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(parse_watermark_color(c.text), c.expected) << c.text;
}

// A missing or image watermark is recorded as a non-fatal failure, and a default value is returned
// so the test's later checks still run instead of std::get throwing.
emit::TextWatermark text_of(const std::optional<emit::Watermark>& mark) {
    if (!mark || !std::holds_alternative<emit::TextWatermark>(mark->value)) {
        ADD_FAILURE() << "expected a text watermark";
        return emit::TextWatermark{};
    }
    return std::get<emit::TextWatermark>(mark->value);
}

TEST(Watermark, AbsentOptionGivesNone) {
    EXPECT_FALSE(build_watermark(std::nullopt, text::FontRegistry::create()).has_value());
}

TEST(Watermark, EmptyRecordIsTheDraftInTheDefaultFace) {
    const text::FontRegistry registry = text::FontRegistry::create();
    // With no caller fonts, the default face is the first built-in face at weight 400, upright;
    // size 64, grey, opacity 0.25 and angle 45 are the draft defaults.
    const emit::TextWatermark mark = text_of(build_watermark(convert::JsWatermark{}, registry));
    EXPECT_EQ(mark.text, "DRAFT");
    EXPECT_EQ(mark.size, 64);
    EXPECT_EQ(mark.color, grey);
    EXPECT_FLOAT_EQ(mark.opacity, 0.25f);
    EXPECT_FLOAT_EQ(mark.angle, 45);
    EXPECT_EQ(mark.face.family, registry.builtin.front().family);
    EXPECT_EQ(mark.face.weight, 400);
    EXPECT_FALSE(mark.face.italic);
}

TEST(Watermark, CharactersTheFaceLacksComeFromTheRegistrysOtherFaces) {
    const emit::TextWatermark mark =
        text_of(build_watermark(convert::JsWatermark{}, text::FontRegistry::create()));
    const char32_t tet = U'\u05D8';  // Hebrew, which the default face lacks
    // Both steps are asserted, so the lookup below only runs once the face is known to lack the
    // glyph and a fallback exists.
    ASSERT_FALSE(mark.face.glyph_index(tet));
    ASSERT_TRUE(mark.fallback);
    // The lookup asks for the watermark face's own family, so finding a face that has the glyph
    // shows the fallback reaches past that face.
    const std::string families[] = {mark.face.family};
    const text::FontFace* found = mark.fallback->resolve_glyph(families, 400, false, tet);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->glyph_index(tet));
}

TEST(Watermark, TextMembersReplaceTheDraftValues) {
    convert::JsWatermark js;
    // An empty text is kept as given rather than replaced by "DRAFT", so a set member wins even
    // when empty.
    js.text = "";
    js.color = "#0000ff";
    js.opacity = 0.5;
    js.angle = -30;
    js.tiled = true;  // only images tile
    const emit::TextWatermark mark = text_of(build_watermark(js, text::FontRegistry::create()));
    // Only the text, colour, opacity and angle are compared; size and face are left unchecked
    // here.
    EXPECT_EQ(mark.text, "");
    EXPECT_EQ(mark.color, rgb(0, 0, 255));
    EXPECT_FLOAT_EQ(mark.opacity, 0.5f);
    EXPECT_FLOAT_EQ(mark.angle, -30);
}

TEST(Watermark, UnreadableOrEmptyColorKeepsTheGrey) {
    // An unreadable colour does not fail the build; the grey default stays.
    for (std::string color : {"", "#f00", "red", "#gg0000"}) {
        convert::JsWatermark js;
        js.color = color;
        EXPECT_EQ(text_of(build_watermark(js, text::FontRegistry::create())).color, grey) << color;
    }
}

TEST(Watermark, ImageWinsOverTextWithOpacityOneAndNoTilingByDefault) {
    convert::JsWatermark js;
    js.image = "seal";
    js.text = "ignored";
    js.color = "#ff0000";
    std::optional<emit::Watermark> mark = build_watermark(js, text::FontRegistry::create());
    // The image name decides the variant even though text and colour are also set.
    ASSERT_TRUE(mark && std::holds_alternative<emit::Watermark::Image>(mark->value));
    const auto& image = std::get<emit::Watermark::Image>(mark->value);
    EXPECT_EQ(image.name, "seal");
    // Opacity defaults to 1 for images, where text watermarks default to 0.25.
    EXPECT_FLOAT_EQ(image.opacity, 1.0f);
    EXPECT_FALSE(image.tiled);

    // The double 0.3 is stored as float 0.3f, and tiling is honoured for images.
    js.opacity = 0.3;
    js.tiled = true;
    mark = build_watermark(js, text::FontRegistry::create());
    const auto& tiled = std::get<emit::Watermark::Image>(mark->value);
    EXPECT_FLOAT_EQ(tiled.opacity, 0.3f);
    EXPECT_TRUE(tiled.tiled);
}

TEST(Watermark, CallerFontComesFirst) {
    // A built-in face's bytes, registered again as a caller font under a family of our own.
    text::FontRegistry registry = text::FontRegistry::create();
    // Copies the last built-in face, so the caller font is known to load.
    text::FontFace caller = registry.builtin.back();
    caller.family = "Caller";
    // Weight 900 differs from the 400 the draft asks for, yet this face is still chosen, so a
    // caller font takes precedence regardless of weight.
    caller.weight = 900;
    registry.add(caller);
    EXPECT_EQ(text_of(build_watermark(convert::JsWatermark{}, registry)).face.family, "Caller");
}

TEST(EmitOptions, EveryOptionAbsentAsksForPlainRgbOutput) {
    convert::RenderOptions options;
    auto emit = build_emit_options(options, text::FontRegistry::create());
    ASSERT_TRUE(emit);
    // No metadata, language, encryption or watermark is produced when nothing is given.
    EXPECT_FALSE(emit->creation_date || emit->title || emit->author || emit->subject || emit->keywords);
    EXPECT_FALSE(emit->lang || emit->encryption || emit->watermark);
    EXPECT_FALSE(emit->cmyk || emit->pdf_a || emit->pdf_ua);
}

TEST(EmitOptions, MetadataLanguageAndFlagsPassThrough) {
    convert::RenderOptions options;
    // The fields run title, author, subject, keywords, creation time; the absent author stays
    // absent.
    options.meta = convert::DocMeta{"Title", std::nullopt, "Subject", "k1, k2", 1700000000};
    options.lang = "de-CH";
    options.cmyk = true;
    options.pdf_ua = true;
    auto emit = build_emit_options(options, text::FontRegistry::create());
    ASSERT_TRUE(emit);
    EXPECT_EQ(emit->title, "Title");
    EXPECT_FALSE(emit->author.has_value());
    EXPECT_EQ(emit->subject, "Subject");
    EXPECT_EQ(emit->keywords, "k1, k2");
    EXPECT_EQ(emit->creation_date, 1700000000);
    EXPECT_EQ(emit->lang, "de-CH");
    EXPECT_TRUE(emit->cmyk && emit->pdf_ua && !emit->pdf_a);
}

// Permissions left unset are granted; only an explicit false is denied, and an unset owner
// password stays unset.
TEST(EmitOptions, EncryptionGrantsEveryPermissionNotDenied) {
    convert::RenderOptions options;
    options.encryption = convert::JsEncryption{};
    options.encryption->user_password = "user";
    options.encryption->copy = false;
    options.encryption->high_quality_print = false;
    auto emit = build_emit_options(options, text::FontRegistry::create());
    ASSERT_TRUE(emit && emit->encryption);
    const emit::EncryptionOptions& e = *emit->encryption;
    EXPECT_EQ(e.user_password, "user");
    EXPECT_FALSE(e.owner_password.has_value());
    EXPECT_TRUE(e.print && e.modify && e.annotate && e.fill_forms && e.accessibility && e.assemble);
    EXPECT_FALSE(e.copy);
    EXPECT_FALSE(e.high_quality_print);
}

TEST(EmitOptions, PdfARefusesEncryptionAndCmyk) {
    struct Case {
        std::string_view name;
        bool encrypt, cmyk;
        std::string_view message;
    };
    // Encryption is checked before CMYK, so setting both reports encryption only.
    const Case cases[] = {
        {"encryption", true, false,
         "the options pdfA and encryption cannot be combined: PDF/A forbids encryption"},
        {"cmyk", false, true,
         "the options pdfA and cmyk cannot be combined: PDF/A output is sRGB, not device CMYK"},
        {"both: encryption is named first", true, true,
         "the options pdfA and encryption cannot be combined: PDF/A forbids encryption"},
    };
    for (const Case& c : cases) {
        convert::RenderOptions options;
        options.pdf_a = true;
        // Only the user password "u" is given; every other encryption member is left empty.
        if (c.encrypt) options.encryption = convert::JsEncryption{"u", {}, {}, {}, {}, {}, {}, {}, {}, {}};
        options.cmyk = c.cmyk;
        auto emit = build_emit_options(options, text::FontRegistry::create());
        ASSERT_FALSE(emit) << c.name;
        EXPECT_EQ(emit.error().code, error::ErrorCode::Render) << c.name;
        EXPECT_EQ(emit.error().message, c.message) << c.name;
        // These errors carry a default span, since they point at no place in the source.
        EXPECT_EQ(emit.error().span, error::Span{}) << c.name;
    }
    // PDF/A alone, with CMYK explicitly off, builds without error.
    convert::RenderOptions plain_pdf_a;
    plain_pdf_a.pdf_a = true;
    plain_pdf_a.cmyk = false;
    EXPECT_TRUE(build_emit_options(plain_pdf_a, text::FontRegistry::create()));
}

// Appended pages are neither tagged nor PDF/A; an empty list appends nothing.
TEST(EmitOptions, ConformanceClaimsRefuseAppending) {
    struct Case {
        std::string_view name;
        bool pdf_a, pdf_ua;
        size_t documents;
        std::optional<std::string_view> message;
    };
    // pdfA is checked before pdfUa. An empty list counts as no appending, so neither claim is
    // refused.
    const Case cases[] = {
        {"pdfA with a document", true, false, 1,
         "the options pdfA and appendPdfs cannot be combined: appended pages would break PDF/A conformance"},
        {"pdfUa with a document", false, true, 1,
         "the options pdfUa and appendPdfs cannot be combined: appended pages would break PDF/UA tagging"},
        {"both: pdfA is named first", true, true, 2,
         "the options pdfA and appendPdfs cannot be combined: appended pages would break PDF/A conformance"},
        {"pdfA with an empty list", true, false, 0, std::nullopt},
        {"pdfUa with an empty list", false, true, 0, std::nullopt},
        {"appending alone", false, false, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        convert::RenderOptions options;
        options.pdf_a = c.pdf_a;
        options.pdf_ua = c.pdf_ua;
        // Each document is a single '%' byte; the contents are not checked at this stage, only
        // whether the list is empty.
        options.append_pdfs = std::vector<std::vector<uint8_t>>(c.documents, std::vector<uint8_t>{'%'});
        auto emit = build_emit_options(options, text::FontRegistry::create());
        // The build must succeed exactly when no message is expected.
        EXPECT_EQ(emit.ok(), !c.message) << c.name;
        if (!c.message) continue;
        EXPECT_EQ(emit.error().code, error::ErrorCode::Render) << c.name;
        EXPECT_EQ(emit.error().message, *c.message) << c.name;
        EXPECT_EQ(emit.error().span, error::Span{}) << c.name;
    }
}

TEST(MapResolver, LaterBytesOfANameWinAndNamesMatchExactly) {
    // The two "logo" entries test duplicate names, "Logo" tests case, and "" tests that an empty
    // name is an ordinary key.
    std::vector<convert::JsImage> images = {
        {"logo", {1, 2, 3}},
        {"Logo", {4}},
        {"logo", {5, 6}},
        {"", {7}},
    };
    const convert::MapResolver resolver(std::move(images));
    auto bytes = [&](std::string_view name) {
        auto found = resolver.resolve(name);
        // A name that does not resolve maps to {255}, a value no case expects, so a miss cannot
        // pass as a match.
        return found ? std::vector<uint8_t>(found->begin(), found->end()) : std::vector<uint8_t>{255};
    };
    EXPECT_EQ(bytes("logo"), (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(bytes("Logo"), (std::vector<uint8_t>{4}));
    EXPECT_EQ(bytes(""), (std::vector<uint8_t>{7}));
    EXPECT_FALSE(resolver.resolve("LOGO").has_value());
    EXPECT_FALSE(resolver.resolve("logo ").has_value());
    EXPECT_FALSE(resolver.empty());
    // An empty image list gives an empty resolver, which run_pipeline swaps for NoImages.
    EXPECT_TRUE(convert::MapResolver({}).empty());
}

}  // namespace
}  // namespace vellox::binding
