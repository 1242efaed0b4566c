// Key material of the standard security handler, revision 6 (ISO 32000-2 7.6.4.3.3 to
// 7.6.4.4.11): the file key is random; /U and /O prove a password, /UE and /OE wrap the file
// key under a key derived from each password, /Perms seals the permissions under the file key.
//
// Without an owner password (or with an empty one) a random one stands in: using the user
// password as owner would hand owner rights, and so freedom from every permission flag, to
// everyone who can open the file.

#include <algorithm>
#include <array>

#include "emit/encrypt/encrypt.h"
#include "error/check.h"

namespace vellox::emit::encrypt {

namespace {

// ISO 32000-2 7.6.4.3.3: passwords are at most 127 bytes of UTF-8.
constexpr size_t max_password_bytes = 127;
// Algorithm 2.B runs at least 64 rounds and stops once the last byte of E is at most
// round - 32; a byte is at most 255, so no run passes this many.
constexpr int max_hash_rounds = 64 + 256;

// /P bits that ISO 32000-2 Table 22 reserves: bits 7, 8 and 13 to 32 are set, 1 and 2 clear.
constexpr uint32_t reserved_permission_bits = 0xFFFFF0C0u;
// Bit 10 (extraction for accessibility) is deprecated in ISO 32000-2, which says writers shall
// always set it; readers ignore it.
constexpr uint32_t accessibility_bit = 512;

error::Result<std::string> draw(RandomSource& random, size_t count) {
    std::string bytes(count, '\0');
    if (!random.fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())))
        return error::render_error(std::string(random_failure_message));
    return bytes;
}

}  // namespace

std::string hash_2b(std::string_view password, std::string_view salt, std::string_view udata) {
    std::string k = sha(Sha::Sha256, std::string(password) + std::string(salt) + std::string(udata));
    for (int round = 0; round < max_hash_rounds; ++round) {
        std::string k1_once = std::string(password) + k + std::string(udata);
        std::string k1;
        k1.reserve(k1_once.size() * 64);
        for (int i = 0; i < 64; ++i) k1 += k1_once;
        const std::string e =
            aes_cbc_nopad(k1, std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16));
        unsigned sum = 0;
        for (size_t i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
        const Sha next[] = {Sha::Sha256, Sha::Sha384, Sha::Sha512};
        k = sha(next[sum % 3], e);
        const auto last = static_cast<unsigned char>(e.back());
        if (round >= 63 && last <= round + 1 - 32) break;
    }
    return k.substr(0, 32);
}

std::string aes_cbc_encrypt(std::string_view data, std::string_view key, std::string_view iv) {
    return std::string(iv) + aes256_cbc_pad(data, key, iv);
}

std::string aes_cbc_nopad_noiv(std::string_view data, std::string_view key) {
    VELLOX_CHECK(data.size() == 32, "a wrapped key is 32 bytes");
    return aes_cbc_nopad(data, key, std::string(16, '\0'));
}

std::string_view truncate_password(std::string_view password) {
    // Readers cut the password they are given at byte 127 whatever it holds, so the writer
    // must cut at the same byte, even inside a character, or a long password never matches.
    return password.substr(0, std::min(password.size(), max_password_bytes));
}

int32_t permission_value(const EncryptionOptions& options) {
    uint32_t p = reserved_permission_bits | accessibility_bit;
    const std::pair<bool, uint32_t> bits[] = {
        {options.print, 4},
        {options.modify, 8},
        {options.copy, 16},
        {options.annotate, 32},
        {options.fill_forms, 256},
        {options.assemble, 1024},
        {options.high_quality_print, 2048},
    };
    for (const auto& [granted, bit] : bits)
        if (granted) p |= bit;
    return static_cast<int32_t>(p);
}

error::Result<KeyMaterial> make_key_material(const EncryptionOptions& options, RandomSource& random) {
    KeyMaterial keys;
    keys.p = permission_value(options);
    auto file_key = draw(random, 32);
    if (!file_key) return file_key.error();
    keys.file_key = std::move(file_key.value());

    const std::string_view user = truncate_password(options.user_password);
    auto user_salts = draw(random, 16);
    if (!user_salts) return user_salts.error();
    const std::string_view uvs = std::string_view(*user_salts).substr(0, 8),
                           uks = std::string_view(*user_salts).substr(8);
    keys.u = hash_2b(user, uvs, {}) + std::string(uvs) + std::string(uks);
    keys.ue = aes_cbc_nopad_noiv(keys.file_key, hash_2b(user, uks, {}));

    std::string owner_storage;
    if (options.owner_password && !options.owner_password->empty()) {
        owner_storage = truncate_password(*options.owner_password);
    } else {
        auto random_owner = draw(random, 32);
        if (!random_owner) return random_owner.error();
        owner_storage = std::move(random_owner.value());
    }
    auto owner_salts = draw(random, 16);
    if (!owner_salts) return owner_salts.error();
    const std::string_view ovs = std::string_view(*owner_salts).substr(0, 8),
                           oks = std::string_view(*owner_salts).substr(8);
    keys.o = hash_2b(owner_storage, ovs, keys.u) + std::string(ovs) + std::string(oks);
    keys.oe = aes_cbc_nopad_noiv(keys.file_key, hash_2b(owner_storage, oks, keys.u));

    auto filler = draw(random, 4);
    if (!filler) return filler.error();
    std::string block(16, '\0');
    const auto p = static_cast<uint32_t>(keys.p);
    for (size_t i = 0; i < 4; ++i) block[i] = static_cast<char>((p >> (8 * i)) & 0xFF);
    for (size_t i = 4; i < 8; ++i) block[i] = static_cast<char>(0xFF);
    block.replace(8, 4, "Tadb");  // metadata is encrypted, then the fixed marker
    block.replace(12, 4, *filler);
    keys.perms = aes_cbc_nopad(block, keys.file_key, std::string(16, '\0'));

    auto id = draw(random, 16);
    if (!id) return id.error();
    keys.id = std::move(id.value());
    return keys;
}

pdf::Dict encryption_dictionary(const KeyMaterial& keys) {
    pdf::Dict std_cf;
    std_cf.set("CFM", pdf::name("AESV3")).set("AuthEvent", pdf::name("DocOpen")).set("Length", 32);
    pdf::Dict d;
    d.set("Filter", pdf::name("Standard")).set("V", 5).set("R", 6).set("Length", 256);
    d.set("CF", pdf::Dict{}.set("StdCF", std::move(std_cf)));
    d.set("StmF", pdf::name("StdCF")).set("StrF", pdf::name("StdCF")).set("EncryptMetadata", true);
    d.set("U", pdf::hex(keys.u)).set("UE", pdf::hex(keys.ue));
    d.set("O", pdf::hex(keys.o)).set("OE", pdf::hex(keys.oe));
    d.set("Perms", pdf::hex(keys.perms)).set("P", int64_t{keys.p});
    return d;
}

}  // namespace vellox::emit::encrypt
