// The security handler the writer calls for every string and stream as it writes them. One
// file key serves every object (revision 6 has no per-object keys); every string and stream
// gets its own fresh IV. A failed IV draw cannot stop the writer mid-object, so it is kept
// and reported when the file is finished.

#include "emit/encrypt/encrypt.h"
#include "emit/hooks.h"

namespace vellox::emit {

namespace {

class StandardSecurityHandler final : public SecurityHandler {
public:
    StandardSecurityHandler(encrypt::KeyMaterial keys, RandomSource& random)
        : keys_(std::move(keys)), random_(random) {}

    std::string encrypt_string(int32_t, std::string_view bytes) override { return encrypt(bytes); }
    std::string encrypt_stream(int32_t, std::string_view bytes) override { return encrypt(bytes); }
    pdf::Dict encryption_dictionary() const override { return encrypt::encryption_dictionary(keys_); }
    std::string file_identifier() const override { return keys_.id; }
    std::optional<error::CompileError> failure() const override { return failure_; }

private:
    std::string encrypt(std::string_view bytes) {
        if (failure_) return {};
        uint8_t iv[16];
        if (!random_.fill(iv)) {
            failure_ = error::render_error(std::string(encrypt::random_failure_message));
            return {};
        }
        return encrypt::aes_cbc_encrypt(bytes, keys_.file_key,
                                        std::string_view(reinterpret_cast<char*>(iv), 16));
    }

    encrypt::KeyMaterial keys_;
    RandomSource& random_;
    std::optional<error::CompileError> failure_;
};

}  // namespace

error::Result<std::unique_ptr<SecurityHandler>> make_security_handler(const EncryptionOptions& options,
                                                                      RandomSource& random) {
    auto keys = encrypt::make_key_material(options, random);
    if (!keys) return keys.error();
    return std::unique_ptr<SecurityHandler>(
        std::make_unique<StandardSecurityHandler>(std::move(keys.value()), random));
}

}  // namespace vellox::emit
