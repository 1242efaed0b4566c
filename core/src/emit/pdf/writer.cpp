/*
 * Serialises PDF values and content-stream operands as text and assembles a whole file from them:
 * header, numbered objects, streams, cross-reference table and trailer. Writer stages text in out_
 * and moves it into FileBytes blocks by flush once 64 KiB has gathered. offset() adds both sizes,
 * so each recorded position is the object's byte position in the final file. ValueWriter is the
 * single visitor for every value kind; it recurses into arrays and dictionaries and routes strings
 * through the encryptor when Writer supplies one. finish_bytes comes last: it writes the
 * cross-reference table from offsets_ and the trailer, then hands over the blocks, which
 * drain_into or join gather into one buffer while freeing them.
 */
#include "emit/pdf/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "error/check.h"

namespace vellox::pdf {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Four decimals: a ten-thousandth of a point is far below what any device shows, and a
// fixed count keeps a last-bit difference in library math from changing a byte.
constexpr int number_decimals = 4;

// The PDF delimiters plus '#', which starts a name escape; append_name escapes each of them so
// that a name can neither end early nor be misread.
bool is_delimiter(unsigned char c) {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
        case '#':
            return true;
        default:
            return false;
    }
}

// High nibble first, upper case: byte 0x2F gives "2F".
void push_hex_byte(std::string& out, unsigned char c) {
    out.push_back(hex_digits[c >> 4]);
    out.push_back(hex_digits[c & 15]);
}

// Decodes one UTF-8 scalar at `i`, advancing it; malformed input yields U+FFFD and skips one
// byte, so the walk always makes progress.
char32_t next_scalar(std::string_view s, size_t& i) {
    // The caller guarantees i < s.size(), as the loop in encode_text_string does.
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) -> int {
        // Gives -1 past the end of the input or for a byte that is not 10xxxxxx; otherwise gives
        // the byte's six payload bits.
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // The lead byte fixes the sequence length and the smallest scalar that length may encode. For
    // example, C0 80 decodes to 0, which is below 0x80, so this overlong form is rejected below.
    if ((b0 & 0xE0) == 0xC0)
        len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        len = 4, cp = b0 & 0x07, min = 0x10000;
    else {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const int c = cont(static_cast<size_t>(k));
        // Only the lead byte is skipped here. A continuation byte that followed matches no lead
        // pattern, so a later call turns it into its own U+FFFD.
        if (c < 0) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | static_cast<char32_t>(c);
    }
    // Rejects overlong forms, values past U+10FFFF and encoded surrogates, which UTF-16 could not
    // carry as single units.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(len);
    return cp;
}

void push_utf16be(std::string& out, char32_t cp) {
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    };
    // U+1F600 gives v = 0xF600, so the high unit is 0xD83D and the low unit is 0xDE00.
    if (cp >= 0x10000) {
        const uint32_t v = cp - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
    } else {
        unit(cp);
    }
}

}  // namespace

// ---- primitives ------------------------------------------------------------------------

namespace {

// The general path: exact decimal rounding of the binary value by the standard library.
void append_number_exact(std::string& out, double value) {
    // Enough for the 309 integer digits of the largest double plus sign, point and decimals.
    std::array<char, 330> buf;
    // Fixed notation with four decimals rounds the exact binary value and always writes a decimal
    // point.
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, number_decimals);
    VELLOX_CHECK(ec == std::errc{}, "number buffer holds any double");
    char* last = end;
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
    std::string_view text(buf.data(), static_cast<size_t>(last - buf.data()));
    // A tiny negative such as -0.00001 prints as "-0.0000" and trims to "-0".
    if (text == "-0") text = "0";
    out.append(text);
}

// Below this magnitude, value × 10^4 stays under 2^40, where a double's spacing is at most
// 2^-12: the product is within 2^-13 of the exact one, so unless it lies within
// `tie_margin` of a half the rounding direction is certain and equals the exact path's.
constexpr double fast_limit = 1e8;
constexpr double tie_margin = 1e-3;

}  // namespace

void append_number(std::string& out, double value) {
    // NaN and the infinities become 0, which PDF can express.
    if (!std::isfinite(value)) value = 0;
    const double scaled = value * 10000.0;
    const double floor_scaled = std::floor(scaled);
    // Defers to the exact path for large magnitudes and for near-ties. For 0.00005, scaled is
    // about 0.5, and the rounding direction depends on the exact binary value.
    if (!(std::fabs(value) < fast_limit) || std::fabs(scaled - floor_scaled - 0.5) < tie_margin) {
        append_number_exact(out, value);
        return;
    }
    // Integer ten-thousandths; the checks above make this the correctly rounded value.
    const int64_t n = static_cast<int64_t>(scaled - floor_scaled > 0.5 ? floor_scaled + 1 : floor_scaled);
    // Anything that rounds to zero, negative or not, is written as "0".
    if (n == 0) {
        out.push_back('0');
        return;
    }
    // Digits are laid down from the right in a local buffer and appended at once: the
    // content streams hold several numbers per glyph.
    char buf[32];
    char* const end = buf + sizeof buf;
    char* p = end;
    uint64_t magnitude = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t frac = magnitude % 10000;
    uint64_t whole = magnitude / 10000;
    // n = 12346 gives whole 1 and frac 2346, so "1.2346". n = 12000 trims frac 2000 to one digit,
    // giving "1.2". n = 50 keeps three digits, "005", giving "0.005".
    if (frac != 0) {
        int len = 4;
        while (frac % 10 == 0) {
            frac /= 10;
            --len;
        }
        for (int i = 0; i < len; ++i) {
            *--p = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        *--p = '.';
    }
    // The do-while writes at least one digit, so n = 5000 yields "0.5".
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (n < 0) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

std::string format_number(double value) {
    std::string out;
    append_number(out, value);
    return out;
}

void append_int(std::string& out, int64_t value) {
    // 24 bytes hold the 20 characters of the most negative int64.
    std::array<char, 24> buf;
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    VELLOX_CHECK(ec == std::errc{}, "integer buffer holds any int64");
    out.append(buf.data(), end);
}

void append_name(std::string& out, std::string_view name) {
    out.push_back('/');
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) continue;
        // "A B" becomes "/A#20B" and "a/b" becomes "/a#2Fb".
        if (c < 0x21 || c > 0x7E || is_delimiter(c)) {
            out.push_back('#');
            push_hex_byte(out, c);
        } else {
            out.push_back(ch);
        }
    }
}

void append_literal_string(std::string& out, std::string_view bytes) {
    out.push_back('(');
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '(':
                out += "\\(";
                break;
            case ')':
                out += "\\)";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // Other control bytes and DEL become three octal digits: 0x01 followed by '7'
                // becomes "\0017".
                if (c < 0x20 || c == 0x7F) {
                    // Three octal digits always, so a following digit cannot join the escape.
                    out.push_back('\\');
                    out.push_back(static_cast<char>('0' + (c >> 6)));
                    out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
                    out.push_back(static_cast<char>('0' + (c & 7)));
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back(')');
}

void append_hex_string(std::string& out, std::string_view bytes) {
    out.push_back('<');
    for (char ch : bytes) push_hex_byte(out, static_cast<unsigned char>(ch));
    out.push_back('>');
}

std::string encode_text_string(std::string_view utf8) {
    bool plain = true;
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (!((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r')) {
            plain = false;
            break;
        }
    }
    // Printable ASCII text, including empty input, is returned unchanged; anything else becomes
    // UTF-16BE, so "é" turns into FE FF 00 E9.
    if (plain) return std::string(utf8);
    std::string out = "\xFE\xFF";
    for (size_t i = 0; i < utf8.size();) push_utf16be(out, next_scalar(utf8, i));
    return out;
}

Ref ref(int64_t number) {
    VELLOX_CHECK(number >= 1 && number <= max_object_number, "indirect reference out of valid range");
    return Ref{static_cast<int32_t>(number)};
}

// ---- values ----------------------------------------------------------------------------

Dict& Dict::set(std::string key, Value value) {
    // A linear search. Setting A, then B, then A again leaves the order A, B with A's newer value.
    for (DictEntry& e : entries_) {
        if (e.key == key) {
            e.value = std::move(value);
            return *this;
        }
    }
    entries_.push_back(DictEntry{std::move(key), std::move(value)});
    return *this;
}

Dict& Dict::append_new(std::string key, Value value) {
    // No search is made, so a repeated key would be stored and written twice.
    entries_.push_back(DictEntry{std::move(key), std::move(value)});
    return *this;
}

// Returns the first match. The pointer may dangle after a later set or append_new reallocates
// entries_.
const Value* Dict::find(std::string_view key) const {
    for (const DictEntry& e : entries_) {
        if (e.key == key) return &e.value;
    }
    return nullptr;
}

bool Dict::operator==(const Dict& other) const {
    // Order matters: the same keys in a different order compare unequal.
    return entries_ == other.entries_;
}

namespace {

// Serialises values; strings pass through the encryptor when one is given.
struct ValueWriter {
    std::string& out;
    Encryptor* encryptor;
    // The number of the enclosing object, handed to the encryptor with every string.
    int32_t object;

    void operator()(const Null&) { out += "null"; }
    void operator()(bool b) { out += b ? "true" : "false"; }
    void operator()(int64_t i) { append_int(out, i); }
    void operator()(const Real& r) { append_number(out, r.value); }
    void operator()(const Name& n) { append_name(out, n.value); }
    void operator()(const String& s) {
        // The encryptor takes precedence over the hex flag, so every encrypted string comes out in
        // hex.
        if (encryptor) {
            append_hex_string(out, encryptor->encrypt_string(object, s.bytes));
        } else if (s.hex) {
            append_hex_string(out, s.bytes);
        } else {
            append_literal_string(out, s.bytes);
        }
    }
    void operator()(const Ref& r) {
        // Only the lower bound is checked here; ref() checks both bounds when a Ref is built.
        VELLOX_CHECK(r.number >= 1, "indirect reference out of valid range");
        append_int(out, r.number);
        out += " 0 R";
    }
    void operator()(const Array& a) {
        out.push_back('[');
        for (size_t i = 0; i < a.size(); ++i) {
            if (i) out.push_back(' ');
            // Nested values reuse this visitor, so they inherit its buffer, encryptor and object
            // number.
            std::visit(*this, a[i].variant());
        }
        out.push_back(']');
    }
    void operator()(const Dict& d) {
        // Produces, for example, "<< /Type /Page /Count 3 >>"; an empty dictionary becomes "<<
        // >>".
        out += "<<";
        for (const DictEntry& e : d.entries()) {
            out.push_back(' ');
            append_name(out, e.key);
            out.push_back(' ');
            std::visit(*this, e.value.variant());
        }
        out += " >>";
    }
};

}  // namespace

void append_value(std::string& out, const Value& value) {
    std::visit(ValueWriter{out, nullptr, 0}, value.variant());
}

// ---- content streams -------------------------------------------------------------------

void Content::sep() {
    // Adds one space unless the buffer is empty or ends in op's line feed: num(1).num(2).op("m")
    // gives "1 2 m\n".
    if (!out_.empty() && out_.back() != '\n') out_.push_back(' ');
}

Content& Content::num(double v) {
    sep();
    append_number(out_, v);
    return *this;
}

Content& Content::nums(std::initializer_list<double> vs) {
    for (double v : vs) num(v);
    return *this;
}

Content& Content::integer(int64_t v) {
    sep();
    append_int(out_, v);
    return *this;
}

Content& Content::name(std::string_view v) {
    sep();
    append_name(out_, v);
    return *this;
}

Content& Content::hex(std::string_view bytes) {
    sep();
    append_hex_string(out_, bytes);
    return *this;
}

Content& Content::dict(const Dict& d) {
    sep();
    append_value(out_, d);
    return *this;
}

// The tokens are neither escaped nor validated.
Content& Content::raw(std::string_view tokens) {
    sep();
    out_ += tokens;
    return *this;
}

Content& Content::op(std::string_view op) {
    sep();
    out_ += op;
    out_.push_back('\n');
    return *this;
}

// ---- the file's bytes ------------------------------------------------------------------

void FileBytes::append(std::string_view bytes) {
    while (!bytes.empty()) {
        // Fills the current block before allocating another. Appending 5000 bytes to an empty file
        // yields blocks of 4080 and 920 bytes.
        if (blocks_.empty() || blocks_.back().size == block_bytes) {
            blocks_.push_back(Block{std::unique_ptr<char[]>(new char[block_bytes]), 0});
        }
        Block& block = blocks_.back();
        const size_t n = std::min(bytes.size(), block_bytes - block.size);
        std::memcpy(block.data.get() + block.size, bytes.data(), n);
        block.size += n;
        size_ += n;
        bytes.remove_prefix(n);
    }
}

namespace {

// While the file is gathered into its final storage, the blocks already copied are freed; but
// glibc's heap keeps freed memory from its middle resident, and the process would hold the
// file twice by the end. Every eighth of the file (4 MiB at least) the heap hands its free
// pages back: each call walks the whole heap, so a fixed step would make a large file's
// gathering cost more per byte than a small one's. Other C libraries return such memory
// themselves.
class HeapRelease {
public:
    // A 100 MiB file trims after every 12.5 MiB freed; a 10 MiB file uses the 4 MiB floor.
    explicit HeapRelease(size_t total) : every_(std::max(size_t{4} << 20, total / 8)) {}

    void freed(size_t bytes) {
#if defined(__GLIBC__)
        freed_ += bytes;
        if (freed_ >= every_) {
            // Hands the heap's free pages back to the system and restarts the count.
            malloc_trim(0);
            freed_ = 0;
        }
#else
        (void)bytes;
#endif
    }

private:
    [[maybe_unused]] size_t every_;
    [[maybe_unused]] size_t freed_ = 0;
};

}  // namespace

void FileBytes::drain_into(std::span<uint8_t> out) && {
    // The storage must match size() exactly, neither larger nor smaller.
    VELLOX_CHECK(out.size() == size_, "the file is drained into storage of its size");
    size_t at = 0;
    HeapRelease release(size_);
    for (Block& block : blocks_) {
        std::memcpy(out.data() + at, block.data.get(), block.size);
        at += block.size;
        block.data.reset();
        // Counts a full block even for the shorter last block, so trimming can come slightly
        // early.
        release.freed(block_bytes);
    }
    blocks_.clear();
    size_ = 0;
}

std::string FileBytes::join() && {
    std::string out;
    out.resize(size_);
    std::move(*this).drain_into(std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

// ---- writer ----------------------------------------------------------------------------

namespace {

// Serialised objects are moved into the file once this much has gathered: large enough that
// the move costs nothing per object, small enough to stay in cache.
constexpr size_t flush_bytes = size_t{64} << 10;

}  // namespace

Writer::Writer(std::string_view version) {
    // Two flushes' worth, so that out_ rarely reallocates as objects push it past the flush
    // threshold.
    out_.reserve(flush_bytes * 2);
    out_ = "%PDF-";
    out_ += version;
    // The comment's bytes are all at least 0x80, which marks the file as binary.
    out_ += "\n%\x80\x80\x80\x80\n";
}

void Writer::flush() {
    file_.append(out_);
    out_.clear();
}

void Writer::begin_object(int32_t number) {
    // Called only for its range check; the Ref it returns is discarded.
    ref(number);
    if (out_.size() >= flush_bytes) flush();
    const auto index = static_cast<size_t>(number);
    // Grows to the largest number seen. Numbers skipped stay empty, and finish_bytes refuses them.
    if (offsets_.size() <= index) offsets_.resize(index + 1);
    // The header precedes every object, so a recorded offset is never 0.
    VELLOX_CHECK(!offsets_[index], "each object number is written once");
    offsets_[index] = offset();
    if (number > max_number_) max_number_ = number;
    append_int(out_, number);
    out_ += " 0 obj\n";
}

void Writer::end_object() {
    out_ += "\nendobj\n";
}

void Writer::append(const Value& value, int32_t object) {
    std::visit(ValueWriter{out_, encryptor_, object}, value.variant());
}

void Writer::write_object(int32_t number, const Value& value) {
    begin_object(number);
    append(value, number);
    end_object();
}

void Writer::write_plain_object(int32_t number, const Value& value) {
    begin_object(number);
    append_value(out_, value);
    end_object();
}

void Writer::write_stream(int32_t number, Dict dict, std::string_view data) {
    begin_object(number);
    std::string encrypted;
    if (encryptor_) {
        // The stream's length is measured after encryption, since the encrypted bytes replace the
        // data.
        encrypted = encryptor_->encrypt_stream(number, data);
        data = encrypted;
    }
    // If the caller's dict already holds Length, the key keeps its position and takes the new
    // value.
    dict.set("Length", static_cast<int64_t>(data.size()));
    append(dict, number);
    out_ += "\nstream\n";
    // Large data goes straight into the file after the pending text is flushed, which keeps the
    // bytes in order without copying them through out_.
    if (data.size() >= flush_bytes) {
        flush();
        file_.append(data);
    } else {
        out_.append(data);
    }
    out_ += "\nendstream";
    end_object();
}

FileBytes Writer::finish_bytes(const Dict& trailer) && {
    // The position of the "xref" keyword, which startxref points to.
    const size_t xref_offset = offset();
    // Entry 0 heads the free list, so /Size is the largest object number plus 1.
    const int64_t size = int64_t{max_number_} + 1;
    out_ += "xref\n0 ";
    append_int(out_, size);
    // Every entry is exactly 20 bytes: a ten-digit field, a space, a five-digit generation, a
    // space, a type letter, a space and a line feed.
    out_ += "\n0000000000 65535 f \n";
    offsets_.resize(static_cast<size_t>(size));
    std::array<char, 24> digits;
    for (int64_t n = 1; n < size; ++n) {
        const auto& offset = offsets_[static_cast<size_t>(n)];
        VELLOX_CHECK(offset.has_value(), "every object number up to /Size is written");
        auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), *offset);
        const auto len = static_cast<size_t>(end - digits.data());
        // An offset above 9999999999 does not fit the ten-digit field.
        VELLOX_CHECK(ec == std::errc{} && len <= 10, "file offsets fit the cross-reference table");
        // Pads with zeros: offset 1234 becomes "0000001234 00000 n \n".
        out_.append(10 - len, '0');
        out_.append(digits.data(), len);
        out_ += " 00000 n \n";
        if (out_.size() >= flush_bytes) flush();
    }
    Dict full;
    // Size is set first, so it leads the trailer; a Size key in trailer overwrites the value in
    // that first position.
    full.set("Size", size);
    for (const DictEntry& e : trailer.entries()) full.set(e.key, e.value);
    out_ += "trailer\n";
    // append_value runs without the encryptor, so trailer strings stay plain.
    append_value(out_, full);
    out_ += "\nstartxref\n";
    append_int(out_, static_cast<int64_t>(xref_offset));
    out_ += "\n%%EOF\n";
    flush();
    // The remaining text was flushed just above, so the returned blocks hold the whole file.
    return std::move(file_);
}

}  // namespace vellox::pdf
