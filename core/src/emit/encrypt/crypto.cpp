// The adapter to the crypto library: SHA-2 digests, AES in CBC mode, the system's random bytes.
// Library failures here mean a broken installation, not bad input, and abort.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "emit/encrypt/encrypt.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

class SystemRandom final : public RandomSource {
public:
    bool fill(std::span<uint8_t> out) override {
        while (!out.empty()) {
            const size_t n = std::min<size_t>(out.size(), INT_MAX);
            if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return false;
            out = out.subspan(n);
        }
        return true;
    }
};

}  // namespace

RandomSource& system_random() {
    static SystemRandom source;
    return source;
}

namespace encrypt {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string run_cipher(const EVP_CIPHER* cipher, bool encrypt, bool pad, std::string_view data,
                       std::string_view key, std::string_view iv) {
    VELLOX_CHECK(static_cast<int>(key.size()) == EVP_CIPHER_key_length(cipher),
                 "AES key has the cipher's length");
    VELLOX_CHECK(iv.size() == 16, "AES IV is one block");
    VELLOX_CHECK(data.size() < INT_MAX - 32, "cipher input fits the library's length type");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    VELLOX_CHECK(ctx != nullptr, "cipher context allocates");
    VELLOX_CHECK(
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes_of(key), bytes_of(iv), encrypt ? 1 : 0) == 1,
        "AES initialises");
    EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
    std::string out(data.size() + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0, tail = 0;
    VELLOX_CHECK(
        EVP_CipherUpdate(ctx.get(), dst, &written, bytes_of(data), static_cast<int>(data.size())) == 1,
        "AES update succeeds");
    VELLOX_CHECK(EVP_CipherFinal_ex(ctx.get(), dst + written, &tail) == 1, "AES input is whole blocks");
    out.resize(static_cast<size_t>(written + tail));
    return out;
}

const EVP_CIPHER* cbc_for(std::string_view key) {
    VELLOX_CHECK(key.size() == 16 || key.size() == 32, "AES key is 128 or 256 bits");
    return key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
}

}  // namespace

std::string sha(Sha kind, std::string_view data) {
    const EVP_MD* md = kind == Sha::Sha256 ? EVP_sha256() : kind == Sha::Sha384 ? EVP_sha384() : EVP_sha512();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    VELLOX_CHECK(EVP_Digest(data.data(), data.size(), digest, &len, md, nullptr) == 1,
                 "SHA-2 digest succeeds");
    return std::string(reinterpret_cast<const char*>(digest), len);
}

std::string aes_cbc_nopad(std::string_view data, std::string_view key, std::string_view iv) {
    VELLOX_CHECK(data.size() % 16 == 0, "unpadded AES input is whole blocks");
    return run_cipher(cbc_for(key), true, false, data, key, iv);
}

std::string aes256_cbc_pad(std::string_view data, std::string_view key, std::string_view iv) {
    return run_cipher(EVP_aes_256_cbc(), true, true, data, key, iv);
}

std::string aes256_cbc_decrypt_nopad(std::string_view data, std::string_view key, std::string_view iv) {
    return run_cipher(EVP_aes_256_cbc(), false, false, data, key, iv);
}

}  // namespace encrypt
}  // namespace vellox::emit
