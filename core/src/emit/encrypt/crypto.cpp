// The adapter to the crypto code: SHA-2 digests and AES in CBC mode from qpdf's own (native)
// provider, random bytes from the operating system. Both are built into the addon, so
// encryption needs no crypto library on the user's machine. Failures here mean a broken
// build or system, not bad input, and abort.

#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#if defined(__APPLE__)
#include <stdlib.h>
#else
#include <sys/random.h>
#endif

#include "emit/encrypt/encrypt.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

class SystemRandom final : public RandomSource {
public:
    bool fill(std::span<uint8_t> out) override {
#if defined(__APPLE__)
        arc4random_buf(out.data(), out.size());
        return true;
#else
        while (!out.empty()) {
            const ssize_t n = getrandom(out.data(), out.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            out = out.subspan(static_cast<size_t>(n));
        }
        return true;
#endif
    }
};

}  // namespace

RandomSource& system_random() {
    static SystemRandom source;
    return source;
}

namespace encrypt {

namespace {

constexpr size_t kBlock = QPDFCryptoImpl::rijndael_buf_size;
using Block = std::array<unsigned char, kBlock>;

std::shared_ptr<QPDFCryptoImpl> native() {
    auto impl = QPDFCryptoProvider::getImpl("native");
    VELLOX_CHECK(impl != nullptr, "the native crypto provider exists");
    return impl;
}

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Runs whole blocks through AES-CBC. The provider XORs into its input and keeps the chaining
// block through the pointer it is given, so both live here and the input is copied per block.
std::string run_cbc(bool encrypt, std::string_view data, std::string_view key, std::string_view iv) {
    VELLOX_CHECK(key.size() == 16 || key.size() == 32, "AES key is 128 or 256 bits");
    VELLOX_CHECK(iv.size() == kBlock, "AES IV is one block");
    VELLOX_CHECK(data.size() % kBlock == 0, "AES input is whole blocks");
    Block chain;
    std::memcpy(chain.data(), iv.data(), kBlock);
    auto impl = native();
    impl->rijndael_init(encrypt, bytes_of(key), key.size(), true, chain.data());
    std::string out(data.size(), '\0');
    Block in, result;
    for (size_t at = 0; at < data.size(); at += kBlock) {
        std::memcpy(in.data(), data.data() + at, kBlock);
        impl->rijndael_process(in.data(), result.data());
        std::memcpy(out.data() + at, result.data(), kBlock);
    }
    impl->rijndael_finalize();
    return out;
}

}  // namespace

std::string sha(Sha kind, std::string_view data) {
    const int bits = kind == Sha::Sha256 ? 256 : kind == Sha::Sha384 ? 384 : 512;
    auto impl = native();
    impl->SHA2_init(bits);
    impl->SHA2_update(bytes_of(data), data.size());
    impl->SHA2_finalize();
    std::string digest = impl->SHA2_digest();
    VELLOX_CHECK(digest.size() == static_cast<size_t>(bits / 8), "SHA-2 digest has its length");
    return digest;
}

std::string aes_cbc_nopad(std::string_view data, std::string_view key, std::string_view iv) {
    return run_cbc(true, data, key, iv);
}

// PKCS#7: always at least one byte of padding, each holding the padding's length.
std::string aes256_cbc_pad(std::string_view data, std::string_view key, std::string_view iv) {
    VELLOX_CHECK(key.size() == 32, "AES-256 key is 256 bits");
    std::string padded(data);
    const size_t pad = kBlock - padded.size() % kBlock;
    padded.append(pad, static_cast<char>(pad));
    return run_cbc(true, padded, key, iv);
}

std::string aes256_cbc_decrypt_nopad(std::string_view data, std::string_view key, std::string_view iv) {
    VELLOX_CHECK(key.size() == 32, "AES-256 key is 256 bits");
    return run_cbc(false, data, key, iv);
}

}  // namespace encrypt
}  // namespace vellox::emit
