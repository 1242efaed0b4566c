#pragma once
// The PDF object writer: the one place that knows PDF's textual syntax. Callers describe
// objects as values (names, strings, numbers, arrays, dictionaries with their keys kept in
// insertion order, references) and the writer serialises them into one growing buffer,
// tracking the byte offset of every indirect object for the cross-reference table.
//
// Serialisation is deterministic and locale-free: numbers go through `format_number`, names
// and strings are always escaped, so caller text can never break the file's syntax.
//
// Encryption plugs in per object: an `Encryptor` set on the writer sees every string and
// every stream's data together with the number of the object that holds it, as the writer
// produces them, so the encrypted file is written once and never re-parsed.

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellox::pdf {

// ISO 32000-1 Annex C: object numbers are positive and below 2^31 - 1 (the xref needs one
// more entry than the largest number).
inline constexpr int64_t max_object_number = 2147483646;

// ---- Serialiser primitives: each appends to `out` -------------------------------------

// The one number format of the file: at most four decimals, rounded from the exact binary
// value (std::to_chars), trailing zeros and a trailing point dropped, never "-0", never an
// exponent. Non-finite values, which PDF cannot express, are written as 0. Text written here
// parses back to a double that formats to the same text.
void append_number(std::string& out, double value);
std::string format_number(double value);
void append_int(std::string& out, int64_t value);

// "/" then the name's bytes; every byte outside '!'..'~' and every delimiter or '#' as #XX.
// A NUL byte cannot appear in a PDF name, even escaped, and is dropped.
void append_name(std::string& out, std::string_view name);
// "(" ... ")" with backslash, parentheses and control bytes escaped.
void append_literal_string(std::string& out, std::string_view bytes);
// "<" upper-case hex digits ">".
void append_hex_string(std::string& out, std::string_view bytes);

// The bytes of a PDF text string (ISO 32000-1 7.9.2.2) for UTF-8 input: the text itself when
// it is printable ASCII (plus tab, line feed, carriage return), which PDFDocEncoding shares;
// otherwise UTF-16BE with a byte-order mark. Malformed UTF-8 becomes U+FFFD.
std::string encode_text_string(std::string_view utf8);

// ---- Values ----------------------------------------------------------------------------

struct Null {
    bool operator==(const Null&) const = default;
};
struct Name {
    std::string value;  // raw bytes without the leading "/"; escaped when written
    bool operator==(const Name&) const = default;
};
struct String {
    std::string bytes;
    bool hex = false;  // written as <..> instead of (..); encrypted strings are always hex
    bool operator==(const String&) const = default;
};
// An indirect reference "n 0 R". Building one out of range is our bug and aborts.
struct Ref {
    int32_t number = 0;
    bool operator==(const Ref&) const = default;
};
struct Real {
    double value = 0;
    bool operator==(const Real&) const = default;
};

class Value;
struct DictEntry;
using Array = std::vector<Value>;

// A dictionary whose keys keep the order in which they were first set.
class Dict {
public:
    Dict() = default;
    // Sets `key`; a key set again keeps its first position and takes the new value.
    Dict& set(std::string key, Value value);
    // Appends without looking for `key`: for callers whose keys are distinct by construction
    // (a map's), where `set` would cost a search per key.
    Dict& append_new(std::string key, Value value);
    const Value* find(std::string_view key) const;
    const std::vector<DictEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    bool operator==(const Dict&) const;

private:
    std::vector<DictEntry> entries_;
};

class Value {
public:
    using Variant = std::variant<Null, bool, int64_t, Real, Name, String, Ref, Array, Dict>;

    Value() = default;
    Value(Null v) : v_(v) {}
    Value(bool v) : v_(v) {}
    Value(int v) : v_(int64_t{v}) {}
    Value(int64_t v) : v_(v) {}
    Value(uint32_t v) : v_(int64_t{v}) {}
    Value(double v) : v_(Real{v}) {}
    Value(float v) : v_(Real{v}) {}
    Value(Real v) : v_(v) {}
    Value(Name v) : v_(std::move(v)) {}
    Value(String v) : v_(std::move(v)) {}
    Value(Ref v) : v_(v) {}
    Value(Array v) : v_(std::move(v)) {}
    // Defined below DictEntry: building a variant that holds a Dict needs Dict's destructor,
    // and C++20 libraries instantiate that eagerly.
    Value(Dict v);

    const Variant& variant() const { return v_; }
    bool operator==(const Value& other) const { return v_ == other.v_; }

private:
    Variant v_;
};

struct DictEntry {
    std::string key;
    Value value;
    bool operator==(const DictEntry&) const = default;
};

inline Value::Value(Dict v) : v_(std::move(v)) {}

// Shorthands for the common values.
inline Name name(std::string value) {
    return Name{std::move(value)};
}
inline String literal(std::string bytes) {
    return String{std::move(bytes), false};
}
inline String hex(std::string bytes) {
    return String{std::move(bytes), true};
}
// ASCII text as a literal string; UTF-16 text in hex, which keeps the file's bytes readable.
inline String text_string(std::string_view utf8) {
    std::string bytes = encode_text_string(utf8);
    const bool utf16 = bytes.starts_with("\xFE\xFF");
    return String{std::move(bytes), utf16};
}
// An array of the given values. Prefer it to a braced list: building from one copies every
// value out of the list, which also upsets g++ 12's uninitialised-use analysis.
template <class... Ts>
Array array(Ts&&... values) {
    Array a;
    a.reserve(sizeof...(values));
    (a.emplace_back(std::forward<Ts>(values)), ...);
    return a;
}
// Aborts with "indirect reference out of valid range" outside 1 .. max_object_number.
Ref ref(int64_t number);

// Serialises a direct value (no encryption) onto `out`.
void append_value(std::string& out, const Value& value);

// ---- Content streams -------------------------------------------------------------------

// Operands and operators of a content stream, separated by single spaces, each operator
// ended by a line feed.
class Content {
public:
    Content() = default;
    // Paints into `buffer`, emptied first; its capacity is kept, so one buffer handed from
    // page to page stops allocating once it has held the largest page.
    explicit Content(std::string buffer) : out_(std::move(buffer)) { out_.clear(); }

    Content& num(double v);
    Content& nums(std::initializer_list<double> vs);
    Content& integer(int64_t v);
    Content& name(std::string_view v);
    Content& hex(std::string_view bytes);
    Content& dict(const Dict& d);
    // Operand text written as given: fixed tokens such as "1 0 0 1" that need no formatting.
    Content& raw(std::string_view tokens);
    Content& op(std::string_view op);

    const std::string& bytes() const { return out_; }
    std::string take() { return std::move(out_); }
    bool empty() const { return out_.empty(); }

private:
    void sep();
    std::string out_;
};

// ---- The file's bytes ------------------------------------------------------------------

// A file written as a list of blocks. Growing one contiguous buffer would copy everything
// written so far at every doubling and fault in each new allocation afresh; blocks are
// filled once and never move. The consumer gathers them once, into storage of the exact size,
// releasing each block as soon as it is copied, so at no point are two whole files alive.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::string_view bytes) { append(bytes); }
    FileBytes(FileBytes&& other) noexcept
        : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
    FileBytes& operator=(FileBytes&& other) noexcept {
        blocks_ = std::move(other.blocks_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void append(std::string_view bytes);
    // Copies every byte into `out` (exactly `size()` bytes) and leaves this empty.
    void drain_into(std::span<uint8_t> out) &&;
    // The file as one string, made at its final size.
    std::string join() &&;

    // Every block holds this many bytes but the last: a memory page less the heap's record of
    // it. The pages written earlier are freed while later pages are written, and their memory,
    // resident and scattered between what is still alive, is taken by the file's next blocks
    // only if a block fits the gaps. Page-sized blocks fit nearly all of them; blocks of a few
    // pages, aligned to pages, left much of that memory idle beside the file.
    static constexpr size_t block_bytes = 4080;

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t size = 0;
    };
    std::vector<Block> blocks_;
    size_t size_ = 0;
};

// ---- The document writer ---------------------------------------------------------------

// Sees every string and stream the writer emits, with the number of the enclosing object,
// and returns the bytes to write in their place. Strings come back written in hex.
class Encryptor {
public:
    virtual ~Encryptor() = default;
    virtual std::string encrypt_string(int32_t object, std::string_view bytes) = 0;
    virtual std::string encrypt_stream(int32_t object, std::string_view bytes) = 0;
};

class Writer {
public:
    // Writes the header: "%PDF-<version>", then a comment of four bytes 0x80 marking the file
    // binary (ISO 32000-1 7.5.2).
    explicit Writer(std::string_view version = "1.7");

    // Borrowed; must outlive every later write. Objects written before are left plain.
    void set_encryptor(Encryptor* encryptor) { encryptor_ = encryptor; }

    void write_object(int32_t number, const Value& value);
    // A stream object: `dict` gets /Length (the length of the data as written) added last.
    void write_stream(int32_t number, Dict dict, std::string_view data);
    // An object the encryptor must not touch (the encryption dictionary itself).
    void write_plain_object(int32_t number, const Value& value);

    // Appends the cross-reference table and the trailer (/Size first, then `trailer`'s keys)
    // and returns the file. Every number from 1 to the largest written must have been
    // written exactly once; the trailer is never encrypted.
    FileBytes finish_bytes(const Dict& trailer) &&;
    std::string finish(const Dict& trailer) && { return std::move(*this).finish_bytes(trailer).join(); }

    size_t offset() const { return file_.size() + out_.size(); }
    // The largest object number written so far, 0 before the first.
    int32_t max_number() const { return max_number_; }

private:
    void begin_object(int32_t number);
    void end_object();
    void append(const Value& value, int32_t object);
    // Moves the serialised text into the file.
    void flush();

    FileBytes file_;
    // Objects are serialised here, a buffer that keeps its capacity, and moved into the file
    // in batches; stream data goes to the file directly.
    std::string out_;
    std::vector<std::optional<size_t>> offsets_;  // indexed by object number
    int32_t max_number_ = 0;
    Encryptor* encryptor_ = nullptr;
};

}  // namespace vellox::pdf
