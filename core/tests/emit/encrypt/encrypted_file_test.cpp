// Encrypted files, read back by our own object splitter and by real tools: every string and
// stream decrypts to what the unencrypted file holds, qpdf opens the file with each password
// and reports exactly the requested permissions, and text extraction after decryption equals
// the unencrypted render's.

#include <gtest/gtest.h>

#include <regex>

#include "emit/encrypt/encrypt.h"
#include "emit_support.h"
#include "encrypt_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;

// Two pages of text; the second with an anchor and a link, so the file has strings of every
// kind (info, destinations, annotations) besides its streams.
std::vector<paginate::Page> sample_pages(const text::FontFace& face) {
    // The anchor on page one and the link to it on page two make the file hold a destination name
    // and a link annotation, so strings other than info values get encrypted too.
    layout::Fragment target = test::text_fragment(face, "bag", 10, 60);
    target.xref.anchor = "here";
    layout::Fragment link = test::text_fragment(face, "fit cab", 10, 10);
    link.xref.link = "here";
    return {test::page_with({test::text_fragment(face, "fit bag", 10, 10), std::move(target)}),
            test::page_with({std::move(link)})};
}

// An absent owner password and an empty one are both tested below; each ends up with an owner
// password that the user password does not match.
EncryptionOptions passwords(std::string user, std::optional<std::string> owner) {
    EncryptionOptions e;
    e.user_password = std::move(user);
    e.owner_password = std::move(owner);
    return e;
}

// Returns the Result unchanged so that tests can check the error of a failing random source.
error::Result<std::string> render(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                  RandomSource& random,
                                  const image::ImageResolver& images = image::NoImages{}) {
    return emit_pdf(pages, options, images, random);
}

// On failure the message is recorded and an empty string is returned, so the test goes on with a
// file that fails its later comparisons.
std::string render_ok(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                      RandomSource& random = system_random(),
                      const image::ImageResolver& images = image::NoImages{}) {
    auto pdf = render(pages, options, random, images);
    if (!pdf.ok()) {
        ADD_FAILURE() << pdf.error().message;
        return {};
    }
    return std::move(pdf).value();
}

// The same options without encryption give the reference file whose objects every encrypted object
// must decrypt to; this path draws no random bytes.
std::string plain_render(const std::vector<paginate::Page>& pages, EmitOptions options) {
    options.encryption.reset();
    const image::NoImages none;
    return emit_pdf_with_images(pages, options, none);
}

// The lines of `qpdf --show-encryption` from "R =" on, the password line dropped.
std::string show_encryption(const std::string& pdf, const std::string& password) {
    // Removing the user password line keeps the expected text the same whichever password was
    // supplied.
    const auto run = test::run_tool("qpdf", "--show-encryption --password='" + password + "'", pdf);
    EXPECT_EQ(run.status, 0) << run.output;
    return std::regex_replace(run.output, std::regex("User password = [^\n]*\n"), "");
}

// Returns the status as run_tool reports it; below, exit code 2 shows as 512.
int open_status(const std::string& pdf, const std::string& password) {
    return test::run_tool("qpdf", "--check --password='" + password + "'", pdf).status;
}

// Stricter than open_status: the check must also print no warning.
void expect_clean(const std::string& pdf, const std::string& password) {
    const auto run = test::run_tool("qpdf", "--check --password='" + password + "'", pdf);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(contains(run.output, "WARNING")) << run.output;
}

// qpdf --decrypt writes to a named output file, so a unique temporary path is created first, read
// back in full and then removed.
std::string decrypted(const std::string& pdf, const std::string& password) {
    std::string path = (std::filesystem::temp_directory_path() / "vellox-decrypted-XXXXXX").string();
    const int fd = mkstemp(path.data());
    close(fd);
    const auto run = test::run_tool("qpdf", "--decrypt --password='" + password + "'", pdf, "'" + path + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream f(path, std::ios::binary);
    std::string out{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return out;
}

std::string text_of(const std::string& pdf) {
    // The "-" output argument makes pdftotext print the text, so it can be compared as a string.
    return test::run_tool("pdftotext", "-enc UTF-8", pdf, "-").output;
}

// Reads two hex digits per byte, so "4142" becomes "AB"; a trailing odd digit is dropped.
std::string unhex(std::string_view text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// The first 16 bytes are the IV, the rest is AES-256-CBC data; after decryption the padding length
// is read from the last byte and that many bytes are cut.
std::string decrypt(std::string_view data, const std::string& key) {
    const std::string back = encrypt::aes256_cbc_decrypt_nopad(data.substr(16), key, data.substr(0, 16));
    return back.substr(0, back.size() - static_cast<unsigned char>(back.back()));
}

// Every hex string <...> of `text` decrypted with `key`, the rest unchanged.
std::string decrypt_strings(const std::string& text, const std::string& key) {
    // Only uppercase hex strings match, the form the encrypted file's strings take.
    static const std::regex hex_string("<([0-9A-F]+)>");
    std::string out;
    auto last = text.cbegin();
    // Text between matches is copied as is, and each match's hex digits are replaced by their
    // decrypted bytes inside angle brackets.
    for (std::sregex_iterator it(text.begin(), text.end(), hex_string), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        out += "<" + decrypt(unhex((*it)[1].str()), key) + ">";
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return out;
}

std::string plain_strings(const std::string& text) {
    // Literal and hex strings of the plain file, reduced to their bytes the same way.
    static const std::regex literal(R"(\(([^()\\]*)\))"), hex_string("<([0-9A-F]+)>");
    // Literal strings without parentheses or backslashes become <bytes>, and hex strings become
    // their bytes, so both files compare as raw bytes; literals holding escapes are not matched.
    std::string out = std::regex_replace(text, literal, "<$1>");
    std::string result;
    auto last = out.cbegin();
    for (std::sregex_iterator it(out.begin(), out.end(), hex_string), end; it != end; ++it) {
        result.append(last, (*it)[0].first);
        result += "<" + unhex((*it)[1].str()) + ">";
        last = (*it)[0].second;
    }
    result.append(last, out.cend());
    return result;
}

TEST(EncryptFile, every_string_and_stream_decrypts_to_the_unencrypted_file) {
    const auto face = test::load_face("emit-test.ttf");
    EmitOptions options;
    options.title = "Plain title";
    options.encryption = passwords("user", "owner");
    // Counting from 0, the source makes every drawn byte predictable, which is why the file key
    // below is simply 0 to 31.
    test::CountingRandom random;
    const std::string pdf = render_ok(sample_pages(face), options, random);
    const PdfObjects encrypted(pdf), plain(plain_render(sample_pages(face), options));
    std::string file_key;
    for (int i = 0; i < 32; ++i) file_key.push_back(static_cast<char>(i));  // the first 32 bytes drawn
    // Plain objects keep their numbers in the encrypted file, which only appends the encryption
    // dictionary.
    ASSERT_EQ(encrypted.size(), plain.size() + 1) << "one more object: the encryption dictionary";
    for (const auto& [n, text] : plain.objects) {
        const std::string data = plain.stream(n);
        // An empty stream still counts as a stream through its "stream" keyword, and is checked as
        // one.
        if (!data.empty() || contains(text, "stream\n")) {
            EXPECT_EQ(decrypt(encrypted.stream(n), file_key), data) << "stream " << n;
            // Padding always adds one to sixteen bytes after the 16-byte IV: a 20-byte stream
            // takes 16 + 32 = 48 bytes, and a 32-byte one 16 + 48 = 64.
            EXPECT_EQ(encrypted.stream(n).size(), 16 + (data.size() / 16 + 1) * 16) << "stream " << n;
        } else {
            EXPECT_EQ(decrypt_strings(encrypted[n], file_key), plain_strings(text)) << "object " << n;
        }
    }
    // Objects are numbered 1 to N without gaps, so the highest number, the encryption dictionary,
    // equals the count.
    const std::string& dict = encrypted[static_cast<int>(encrypted.size())];
    EXPECT_TRUE(
        dict.starts_with("<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 "
                         "/AuthEvent /DocOpen /Length 32 >> >> /StmF /StdCF /StrF /StdCF "
                         "/EncryptMetadata true /U <0883BDD9"))
        << dict;
    // The encryption dictionary is object 15, one past the plain file's 14 objects; both halves of
    // the identifier are equal and come from the counting source.
    EXPECT_TRUE(contains(pdf,
                         "/Encrypt 15 0 R /ID [<4445464748494A4B4C4D4E4F50515253> "
                         "<4445464748494A4B4C4D4E4F50515253>]"))
        << pdf.substr(pdf.rfind("trailer"));
    // Same random bytes, same file.
    test::CountingRandom again;
    // A fresh counting source repeats the same draws, so the whole file repeats byte for byte.
    EXPECT_EQ(render_ok(sample_pages(face), options, again), pdf);
}

TEST(EncryptFile, qpdf_reports_aes256_r6_with_exactly_the_requested_permissions) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto face = test::load_face("emit-test.ttf");
    struct Case {
        std::string_view name;
        bool print, high_quality_print, modify, copy, annotate, fill_forms, accessibility, assemble;
        std::string_view expected;
    };
    // Each case pairs eight permission flags with the exact text qpdf prints for them, P value
    // included.
    const Case cases[] = {
        // Bit 10 is always set (ISO 32000-2 deprecates it), so extraction for accessibility
        // shows as allowed even where the flag asked otherwise.
        {"nothing allowed", false, false, false, false, false, false, false, false,
         "R = 6\nP = -3392\nSupplied password is user password\n"
         "extract for accessibility: allowed\nextract for any purpose: not allowed\n"
         "print low resolution: not allowed\nprint high resolution: not allowed\n"
         "modify document assembly: not allowed\nmodify forms: not allowed\n"
         "modify annotations: not allowed\nmodify other: not allowed\nmodify anything: not allowed\n"},
        {"everything allowed", true, true, true, true, true, true, true, true,
         "R = 6\nP = -4\nSupplied password is user password\n"
         "extract for accessibility: allowed\nextract for any purpose: allowed\n"
         "print low resolution: allowed\nprint high resolution: allowed\n"
         "modify document assembly: allowed\nmodify forms: allowed\n"
         "modify annotations: allowed\nmodify other: allowed\nmodify anything: allowed\n"},
        {"print and copy", true, false, false, true, false, false, false, false,
         "R = 6\nP = -3372\nSupplied password is user password\n"
         "extract for accessibility: allowed\nextract for any purpose: allowed\n"
         "print low resolution: allowed\nprint high resolution: not allowed\n"
         "modify document assembly: not allowed\nmodify forms: not allowed\n"
         "modify annotations: not allowed\nmodify other: not allowed\nmodify anything: not allowed\n"},
    };
    for (const Case& c : cases) {
        EncryptionOptions e = passwords("user pw", "owner pw");
        // The comma operator chains the assignments; each flag goes to the option of the same
        // name.
        e.print = c.print, e.high_quality_print = c.high_quality_print, e.modify = c.modify, e.copy = c.copy;
        e.annotate = c.annotate, e.fill_forms = c.fill_forms, e.accessibility = c.accessibility;
        e.assemble = c.assemble;
        EmitOptions options;
        options.encryption = e;
        const std::string pdf = render_ok(sample_pages(face), options);
        const std::string expected = std::string(c.expected) +
                                     "stream encryption method: AESv3\nstring encryption method: AESv3\n"
                                     "file encryption method: AESv3\n";
        EXPECT_EQ(show_encryption(pdf, "user pw"), expected) << c.name;
        // The same file through the path used after appending.
        auto again = encrypt_pdf(plain_render(sample_pages(face), options), e, system_random());
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(show_encryption(*again, "user pw"), expected) << c.name << " (existing file)";
    }
}

TEST(EncryptFile, user_and_owner_passwords_open_the_file_and_a_wrong_one_does_not) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto face = test::load_face("emit-test.ttf");
    // 130 bytes is over the 127-byte limit, so opening with the full 130 bytes only works if the
    // writer cut it the same way.
    const std::string long_user = std::string(130, 'u');  // cut to 127 bytes, as readers do
    EmitOptions options;
    options.encryption = passwords(long_user, "s\xC3\xA9same");
    // Pass 0 encrypts while emitting; pass 1 encrypts the finished plain file with encrypt_pdf.
    for (int existing = 0; existing < 2; ++existing) {
        const std::string pdf = existing ? encrypt_pdf(plain_render(sample_pages(face), options),
                                                       *options.encryption, system_random())
                                               .value()
                                         : render_ok(sample_pages(face), options);
        EXPECT_EQ(open_status(pdf, long_user), 0) << existing;
        EXPECT_EQ(open_status(pdf, "s\xC3\xA9same"), 0) << existing;
        EXPECT_TRUE(contains(show_encryption(pdf, "s\xC3\xA9same"), "Supplied password is owner password"));
        // Both a wrong and an empty password fail, so neither password is empty underneath.
        EXPECT_EQ(open_status(pdf, "wrong"), 512) << existing;  // exit status 2
        EXPECT_EQ(open_status(pdf, ""), 512) << existing;
    }
}

// Readers cut a password at byte 127 exactly, inside a character if need be; a 200-byte
// password must open the file in qpdf and in mupdf, typed in full as its owner would.
TEST(EncryptFile, two_hundred_byte_passwords_open_the_file_in_qpdf_and_mupdf) {
    VELLOX_REQUIRE_TOOL("qpdf");
    VELLOX_REQUIRE_TOOL("mutool");
    const auto face = test::load_face("emit-test.ttf");
    std::string accented;
    // 127 is odd and each character takes two bytes, so the cut at byte 127 splits a character.
    for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // 200 bytes; byte 127 ends inside one
    const std::string ascii(200, 'k');
    struct Case {
        std::string_view name;
        std::string user, owner;
    };
    const Case cases[] = {
        {"non-ASCII user password", accented, "owner"},
        {"ASCII user password", ascii, "owner"},
        {"non-ASCII owner password", "user", accented},
    };
    for (const Case& c : cases) {
        EmitOptions options;
        options.encryption = passwords(c.user, c.owner);
        for (int existing = 0; existing < 2; ++existing) {
            SCOPED_TRACE(std::string(c.name) + (existing ? " (existing file)" : ""));
            const std::string pdf = existing ? encrypt_pdf(plain_render(sample_pages(face), options),
                                                           *options.encryption, system_random())
                                                   .value()
                                             : render_ok(sample_pages(face), options);
            for (const std::string& password : {c.user, c.owner}) {
                EXPECT_EQ(open_status(pdf, password), 0);
                // mutool must open the file with either password and see both pages.
                const auto mu = test::run_tool("mutool", "info -p '" + password + "'", pdf);
                EXPECT_EQ(mu.status, 0) << mu.output;
                EXPECT_TRUE(contains(mu.output, "Pages: 2")) << mu.output;
            }
            if (c.user.size() > 127) {
                // A 126-byte prefix is one byte short of the 127 that count, so it must not open
                // the file.
                EXPECT_EQ(open_status(pdf, c.user.substr(0, 126)), 512) << "one byte short does not open";
            }
            // mutool must refuse a wrong password as well, not only qpdf.
            const auto wrong = test::run_tool("mutool", "info -p wrong", pdf);
            EXPECT_NE(wrong.status, 0) << wrong.output;
        }
    }
}

TEST(EncryptFile, without_owner_password_the_user_password_is_not_the_owner_password) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto face = test::load_face("emit-test.ttf");
    for (const std::optional<std::string>& owner :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        EmitOptions options;
        options.encryption = passwords("user", owner);
        // The random owner password (bytes 48 to 79 drawn) holds a NUL byte with this source.
        test::CountingRandom random(std::nullopt, 256 - 60);
        auto existing = encrypt_pdf(plain_render(sample_pages(face), options), *options.encryption, random);
        ASSERT_TRUE(existing.ok()) << existing.error().message;
        for (const std::string& pdf : {render_ok(sample_pages(face), options), *existing}) {
            const std::string shown = show_encryption(pdf, "user");
            EXPECT_TRUE(contains(shown, "Supplied password is user password")) << shown;
            EXPECT_TRUE(contains(shown, "modify anything: not allowed")) << shown;
            // The user password "user" still gives user rights only, and an empty password opens
            // nothing.
            EXPECT_EQ(open_status(pdf, ""), 512);
        }
    }
    // A user password with a NUL byte (possible in a JavaScript string) works on both paths.
    EmitOptions nul;
    // The three-byte password keeps its NUL because the string is built with an explicit length.
    nul.encryption = passwords(std::string("a\0b", 3), "owner");
    auto existing = encrypt_pdf(plain_render(sample_pages(face), nul), *nul.encryption, system_random());
    ASSERT_TRUE(existing.ok()) << existing.error().message;
    for (const std::string& pdf : {render_ok(sample_pages(face), nul), *existing})
        EXPECT_TRUE(contains(show_encryption(pdf, "owner"), "Supplied password is owner password"));
}

TEST(EncryptFile, decrypted_text_equals_the_unencrypted_render) {
    VELLOX_REQUIRE_TOOL("qpdf");
    VELLOX_REQUIRE_TOOL("pdftotext");
    const auto face = test::load_face("emit-test.ttf");
    EmitOptions options;
    options.encryption = passwords("user", "owner");
    const std::string plain_text = text_of(plain_render(sample_pages(face), options));
    // pdftotext ends each page with a form feed, so the plain file's two pages read "fit bag",
    // "bag" and "fit cab".
    ASSERT_EQ(plain_text, "fit bag\nbag\n\n\ffit cab\n\n\f");
    EXPECT_EQ(text_of(decrypted(render_ok(sample_pages(face), options), "user")), plain_text);
    auto existing =
        encrypt_pdf(plain_render(sample_pages(face), options), *options.encryption, system_random());
    ASSERT_TRUE(existing.ok());
    // The existing-file path is decrypted with the owner password, so both passwords are covered.
    EXPECT_EQ(text_of(decrypted(*existing, "owner")), plain_text);
}

TEST(EncryptFile, two_encryptions_differ_in_keys_salts_ivs_and_identifier_yet_both_open) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto face = test::load_face("emit-test.ttf");
    EmitOptions options;
    options.encryption = passwords("user", "owner");
    // Both files draw from the system source, so key, salt, IV and identifier values should all
    // differ.
    const std::string a = render_ok(sample_pages(face), options), b = render_ok(sample_pages(face), options);
    const PdfObjects oa(a), ob(b);
    const int dict = static_cast<int>(oa.size());
    for (const char* key : {"/U <", "/UE <", "/O <", "/OE <", "/Perms <"}) {
        // The first 40 characters after each key hold enough of the hex value to tell the two
        // files apart.
        const auto value = [&](const std::string& d) { return d.substr(d.find(key), 40); };
        EXPECT_NE(value(oa[dict]), value(ob[dict])) << key;
    }
    EXPECT_NE(a.substr(a.find("/ID [")), b.substr(b.find("/ID [")));
    // Objects 4 and 6 are the two pages' content streams, and their first 16 bytes are the IV.
    EXPECT_NE(oa.stream(4).substr(0, 16), ob.stream(4).substr(0, 16)) << "content stream IVs";
    EXPECT_NE(oa.stream(4).substr(0, 16), oa.stream(6).substr(0, 16)) << "each stream draws its own IV";
    for (const std::string* pdf : {&a, &b}) {
        EXPECT_EQ(open_status(*pdf, "user"), 0);
        EXPECT_EQ(open_status(*pdf, "owner"), 0);
    }
}

// Structure keywords inside content must not matter: the writer encrypts values as it writes
// them and never reads its output back.
TEST(EncryptFile, titles_font_names_alt_text_and_names_with_pdf_keywords_encrypt_cleanly) {
    VELLOX_REQUIRE_TOOL("qpdf");
    VELLOX_REQUIRE_TOOL("pdfinfo");
    // The family name holds a PDF keyword; it survives in the subset font name without its space,
    // as "+Mainstreamendobj".
    const auto face = test::load_face("emit-test.ttf", "Mainstream endobj");
    EmitOptions options;
    // Title and subject hold keywords, parentheses and a backslash; after decryption pdfinfo must
    // show the title exactly.
    options.title = "endstream endobj stream trailer startxref %%EOF";
    options.subject = "obj (stream) \\endobj";
    options.pdf_ua = true;
    options.encryption = passwords("user", "owner");
    layout::Fragment figure = test::image_fragment("stream", 10, 100, 20, 20);
    // The alt text holds keywords and newlines, and the image key reuses the word "stream".
    figure.alt = "endobj\nstream\n";
    figure.role = layout::Role::Figure;
    layout::Fragment anchored = test::text_fragment(face, "bag", 10, 10);
    anchored.xref.anchor = "endstream";
    layout::Fragment link = test::text_fragment(face, "cab", 10, 40);
    link.xref.link = "endstream";
    const std::vector<paginate::Page> pages{
        test::page_with({std::move(anchored), std::move(link), std::move(figure)})};
    test::FixtureImages images;
    images.images["stream"] = test::read_fixture("rgb.png");
    const std::string pdf = render_ok(pages, options, system_random(), images);
    expect_clean(pdf, "user");
    const auto info = test::run_tool("pdfinfo", "-upw user", pdf);
    EXPECT_TRUE(contains(info.output, "Title:           endstream endobj stream trailer startxref %%EOF"))
        << info.output;
    EXPECT_TRUE(contains(info.output,
                         "Encrypted:       yes (print:no copy:no change:no addNotes:no algorithm:AES-256)"))
        << info.output;
    const std::string clear = decrypted(pdf, "owner");
    // The decrypted file keeps the anchor name as the link destination.
    EXPECT_TRUE(contains(clear, "/D /endstream")) << "the link target survives";
    // TODO: assert the figure's /Alt once structure elements are written (tagging builds no
    // elements yet); the alt text is in the input already.
    EXPECT_TRUE(contains(clear, "+Mainstreamendobj")) << "font name survives";
}

TEST(EncryptFile, a_failing_random_source_ends_the_render_with_a_render_error) {
    const auto face = test::load_face("emit-test.ttf");
    EmitOptions options;
    options.encryption = passwords("user", "owner");
    // 84 bytes of key material; then every string and stream draws 16 for its IV.
    for (size_t fail_after : {0, 50, 84, 84 + 16 * 3}) {
        test::CountingRandom random(fail_after);
        const auto pdf = render(sample_pages(face), options, random);
        ASSERT_FALSE(pdf.ok()) << fail_after;
        EXPECT_EQ(pdf.error(), error::render_error("OS CSPRNG must be available to encrypt")) << fail_after;
    }
    // The existing-file path fails the same way, with the error message reported.
    test::CountingRandom failing(10);
    const auto existing =
        encrypt_pdf(plain_render(sample_pages(face), options), *options.encryption, failing);
    ASSERT_FALSE(existing.ok());
    EXPECT_EQ(existing.error().message, "OS CSPRNG must be available to encrypt");
}

TEST(EncryptFile, encrypting_existing_bytes_that_are_no_pdf_or_already_encrypted_is_a_render_error) {
    const EncryptionOptions e = passwords("user", "owner");
    // Empty bytes and a bare header with garbage both fail reading, with the same error.
    for (std::string_view bytes : {std::string_view{}, std::string_view{"%PDF-1.7\ngarbage"}}) {
        const auto out = encrypt_pdf(bytes, e, system_random());
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), error::render_error("PDF to encrypt cannot be read"));
    }
    // Encrypted bytes cannot be read without their password; an empty user password opens
    // them, and encrypting twice is refused rather than nesting.
    const auto face = test::load_face("emit-test.ttf");
    EmitOptions options;
    options.encryption = passwords("", "owner");
    // An empty user password lets the file be opened, so the error comes from finding encryption,
    // not from reading.
    const auto twice = encrypt_pdf(render_ok(sample_pages(face), options), e, system_random());
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), error::render_error("PDF to encrypt is already encrypted"));
}

}  // namespace
}  // namespace vellox::emit
