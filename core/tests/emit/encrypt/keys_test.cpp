// Known answers for the key material. The expected bytes come from a separate implementation
// (make_vectors.py); the random source hands out 0, 1, 2, ... in draw order.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "emit/encrypt/encrypt.h"
#include "encrypt_support.h"

namespace vellox::emit::encrypt {
namespace {

// Spells each byte as two uppercase hex digits, high nibble first, so 0xAB becomes "AB"; the cast
// to unsigned char keeps bytes of 0x80 and above from indexing the digit table with a negative
// value.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

// Builds the bytes from, from + 1, ... wrapping past 0xFF, the same run the counting random source
// hands out: counting_bytes(0xF8, 8) gives F8 through FF, and counting_bytes(0x30, 32) gives the
// 32 bytes drawn after the first 48.
std::string counting_bytes(int from, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<char>((from + i) & 0xFF));
    return out;
}

TEST(EncryptKeys, algorithm_2b_matches_known_answers) {
    std::string accented;
    // 63 two-byte characters make 126 bytes, and the trailing "x" brings the password to 127, the
    // longest length truncate_password keeps whole.
    for (int i = 0; i < 63; ++i) accented += "\xC3\xA9";
    accented += "x";  // 127 bytes
    struct Case {
        std::string_view name;
        std::string password, salt, udata;
        std::string_view expected;
    };
    const Case cases[] = {
        {"user password, no udata", "user", counting_bytes(0, 8), "",
         "731758C09C8B0160A34721D18BDD24220ABADA0070AA3F05B8103FD5B8D05F17"},
        {"127-byte password with the 48-byte U", accented, counting_bytes(0xF8, 8), std::string(48, '\xAB'),
         "07923343B96EBC11F1AB4E8EF83FA8FAAAE9CF51F7BCA5D7066FF7AE4DD6AB97"},
    };
    // Each case streams its name into the failure message, so a mismatch tells which vector broke.
    for (const Case& c : cases) EXPECT_EQ(hex(hash_2b(c.password, c.salt, c.udata)), c.expected) << c.name;
}

TEST(EncryptKeys, key_wrapping_and_perms_match_known_answers_for_fixed_random_bytes) {
    EncryptionOptions options;
    options.user_password = "user";
    options.owner_password = "owner";
    options.print = options.copy = true;
    // With the counting source every field traces to its draw: the file key takes 0x00 to 0x1F, U
    // ends in 0x20 to 0x2F, O ends in 0x30 to 0x3F, four bytes 0x40 to 0x43 are used next, and the
    // ID takes 0x44 to 0x53.
    test::CountingRandom random;
    auto keys = make_key_material(options, random);
    // ASSERT rather than EXPECT, because every later line dereferences keys.
    ASSERT_TRUE(keys.ok()) << keys.error().message;
    EXPECT_EQ(hex(keys->file_key), "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    EXPECT_EQ(hex(keys->u),
              "0883BDD9F6387104B4382DC453DEA14D56EC345FC7E06B5DC5E22D4CDB744D7F"
              "202122232425262728292A2B2C2D2E2F");
    EXPECT_EQ(hex(keys->ue), "0ACED4B8D236CE53B71FEBA657B9267D9A27E4CCC510F93C30E3A198B59A9B25");
    EXPECT_EQ(hex(keys->o),
              "641957C838A6AF724BADD497B43E3B232414FF58C797FD80CB5B3AA706837B6A"
              "303132333435363738393A3B3C3D3E3F");
    EXPECT_EQ(hex(keys->oe), "E324F0D67EBEBC2337DE7CCE144767B118F16FD0E9F5F64A7A6B5CF657A41A41");
    EXPECT_EQ(hex(keys->perms), "64102943CD168B265642E768AD5BF24D");
    EXPECT_EQ(hex(keys->id), "4445464748494A4B4C4D4E4F50515253");
    // -3372 has every bit set except the values 1, 2, 8, 32, 256, 1024 and 2048, which sum to
    // 3371, so it is -1 - 3371; print adds 4 and copy adds 16 to the -3392 of no permissions.
    EXPECT_EQ(keys->p, -3372);  // print, copy and the always-set bit 10
    // 84 bytes in all; an extra or missing draw would also shift every field that follows it.
    EXPECT_EQ(random.drawn(), 32u + 16 + 16 + 4 + 16);
}

// A missing or empty owner password must not make the user password an owner password:
// everyone who opens the file could then ignore its permissions.
TEST(EncryptKeys, a_missing_or_empty_owner_password_is_replaced_by_random_bytes) {
    EncryptionOptions as_user;
    as_user.user_password = "user";
    as_user.owner_password = "user";
    // Key material whose owner password equals the user password; its U serves as the reference
    // inside the loop.
    test::CountingRandom r0;
    const auto user_as_owner = make_key_material(as_user, r0);
    ASSERT_TRUE(user_as_owner.ok());
    // An absent owner password and an empty one must both take the random path.
    for (const std::optional<std::string>& owner :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        EncryptionOptions options;
        options.user_password = "user";
        options.owner_password = owner;
        test::CountingRandom random;
        const auto keys = make_key_material(options, random);
        ASSERT_TRUE(keys.ok());
        // One 32-byte draw more than with an owner password, placed between U's bytes and O's:
        // 0x00..0x1F file key, 0x20..0x2F for U, 0x30..0x4F the owner password, then O's 16 bytes,
        // the four bytes and the 16-byte ID.
        EXPECT_EQ(random.drawn(), 32u + 16 + 32 + 16 + 4 + 16) << "an owner password of 32 random bytes";
        // The owner hash is over the 32 drawn bytes 0x30..0x4F, not over "user".
        const std::string drawn_owner = counting_bytes(0x30, 32);
        // O's first 32 bytes are the hash and its next 8 the salt used for it, and U goes into the
        // owner hash as udata, so the check can rebuild the hash from keys->o and keys->u alone.
        EXPECT_EQ(keys->o.substr(0, 32), hash_2b(drawn_owner, keys->o.substr(32, 8), keys->u));
        EXPECT_NE(keys->o.substr(0, 32), hash_2b("user", keys->o.substr(32, 8), keys->u));
        // U draws the same bytes 0x00..0x2F whichever owner path runs, so it matches the reference
        // exactly.
        EXPECT_EQ(keys->u, user_as_owner->u);
    }
}

// Readers cut at byte 127 whatever the password holds; cutting anywhere else locks the owner
// of a long non-ASCII password out of their own file.
TEST(EncryptKeys, passwords_are_cut_at_byte_127_exactly) {
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    // Repeats s n times, used to build passwords out of multibyte characters.
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string_view name;
        std::string password;
        size_t expected_bytes;
    };
    // 100 two-byte characters are 200 bytes, and the cut at 127 falls inside the 64th; "a" plus 43
    // three-byte characters is 130 bytes with the cut inside the 43rd, while 42 of them after "a"
    // end exactly at byte 127 and only the "b" goes; 32 four-byte characters are 128 bytes.
    const Case cases[] = {
        {"short passes through", "secret", 6},
        {"empty passes through", "", 0},
        {"127 ASCII bytes pass through", std::string(127, 'a'), 127},
        {"128 ASCII bytes lose the last", std::string(128, 'a'), 127},
        {"a two-byte character across the limit is cut inside", times(e_acute, 100), 127},
        {"a three-byte character across the limit is cut inside", "a" + times(euro, 43), 127},
        {"a three-byte character ending at the limit stays", "a" + times(euro, 42) + "b", 127},
        {"a four-byte character across the limit is cut inside", times(smile, 32), 127},
        {"stray continuation bytes are cut the same way", std::string(200, '\x80'), 127},
    };
    for (const Case& c : cases) {
        const std::string_view cut = truncate_password(c.password);
        EXPECT_EQ(cut.size(), c.expected_bytes) << c.name;
        // The cut must be a prefix of the input, not a rewritten string.
        EXPECT_EQ(cut, std::string_view(c.password).substr(0, cut.size())) << c.name;
    }
    // Key derivation sees the cut password: 200 and 127 bytes give the same keys, and a
    // password cut inside a character derives from its first 127 bytes, not 126.
    EncryptionOptions long_pw, cut_pw;
    long_pw.user_password = std::string(200, 'p');
    cut_pw.user_password = std::string(127, 'p');
    long_pw.owner_password = std::string(300, 'o');
    cut_pw.owner_password = std::string(127, 'o');
    test::CountingRandom r1, r2;
    // Only U is compared; each side gets a fresh counting source, so both use the same salt bytes.
    EXPECT_EQ(make_key_material(long_pw, r1)->u, make_key_material(cut_pw, r2)->u);
    EncryptionOptions accented, first_127;
    accented.user_password = times(e_acute, 100);
    first_127.user_password = accented.user_password.substr(0, 127);
    test::CountingRandom r3, r4;
    const auto keys = make_key_material(accented, r3);
    EXPECT_EQ(keys->u, make_key_material(first_127, r4)->u);
    // U's hash is over the first 127 bytes with the salt at bytes 32..40 and empty udata, so a cut
    // inside a character is not moved back to 126.
    EXPECT_EQ(keys->u.substr(0, 32), hash_2b(first_127.user_password, keys->u.substr(32, 8), ""));
}

// Bit 10 (512) is set whatever the accessibility flag says: ISO 32000-2 deprecates it and
// says writers shall always set it.
TEST(EncryptKeys, permission_flags_set_exactly_their_bits_and_bit_10_always) {
    struct Case {
        std::string_view name;
        EncryptionOptions options;
        int32_t expected;
    };
    // Builds options from a setter lambda so each case can be written in place.
    auto with = [](auto set) {
        EncryptionOptions o;
        set(o);
        return o;
    };
    // With nothing granted, -3392 leaves clear the values 1, 2, 4, 8, 16, 32, 256, 1024 and 2048
    // (3391 in all); print adds 4 for -3388, high-quality print alone adds 2048 for -1344 without
    // setting print, and fill forms with assemble add 256 and 1024 for -2112.
    const Case cases[] = {
        {"none", {}, -3392},
        {"all", with([](auto& o) {
             o.print = o.modify = o.copy = o.annotate = o.fill_forms = o.accessibility = o.assemble =
                 o.high_quality_print = true;
         }),
         -4},
        {"all but accessibility", with([](auto& o) {
             // Dropping accessibility changes nothing, because 512 is set either way: this case
             // and the one above both give -4, with only the values 1 and 2 clear.
             o.print = o.modify = o.copy = o.annotate = o.fill_forms = o.assemble = o.high_quality_print =
                 true;
         }),
         -4},
        {"accessibility alone", with([](auto& o) { o.accessibility = true; }), -3392},
        {"print", with([](auto& o) { o.print = true; }), -3388},
        {"high quality print alone", with([](auto& o) { o.high_quality_print = true; }), -1344},
        {"fill forms and assemble", with([](auto& o) { o.fill_forms = o.assemble = true; }), -2112},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(permission_value(c.options), c.expected) << c.name;
        // Tests bit 10 on its own, through an unsigned cast so the mask does not depend on the
        // sign of the value.
        EXPECT_NE(static_cast<uint32_t>(permission_value(c.options)) & 512u, 0u) << c.name;
    }
}

TEST(EncryptKeys, strings_and_streams_carry_their_iv_and_pkcs7_padding) {
    // A fixed key and IV, so the IV at the front of the output is known in advance.
    const std::string key = counting_bytes(0, 32), iv = counting_bytes(0x40, 16);
    struct Case {
        size_t plain, encrypted;
    };
    // A 64-byte stream grows to 16 + 80; an empty string becomes the IV and one padding block.
    for (const Case c : {Case{64, 96}, Case{0, 32}, Case{15, 32}, Case{16, 48}}) {
        const std::string plain(c.plain, 'x');
        // 15 bytes pad out to one block, 32 with the IV; 16 bytes already fill a block and gain a
        // whole padding block, 48 in all.
        const std::string out = aes_cbc_encrypt(plain, key, iv);
        ASSERT_EQ(out.size(), c.encrypted) << c.plain;
        EXPECT_EQ(out.substr(0, 16), iv);
        // The decrypt without padding removal hands back the padding bytes, so the test can
        // inspect them.
        const std::string back = aes256_cbc_decrypt_nopad(out.substr(16), key, iv);
        const size_t pad = static_cast<unsigned char>(back.back());
        // The pad runs from 1 to 16 and is 16 when the input is a whole number of blocks, so an
        // empty input decrypts to sixteen bytes of value 16.
        EXPECT_EQ(pad, 16 - c.plain % 16) << c.plain;
        EXPECT_EQ(back.substr(0, back.size() - pad), plain);
        EXPECT_EQ(back.substr(back.size() - pad), std::string(pad, static_cast<char>(pad)));
    }
}

TEST(EncryptKeys, a_failing_random_source_is_a_render_error_at_every_draw) {
    EncryptionOptions options;
    options.user_password = "u";
    // With no owner password 116 bytes are drawn, so these points run from the first draw to byte
    // 115 and fall inside the file key, U's bytes, the random owner password, O's bytes and the
    // ID.
    for (size_t fail_after : {0, 31, 40, 60, 90, 100, 115}) {
        test::CountingRandom random(fail_after);
        const auto keys = make_key_material(options, random);
        ASSERT_FALSE(keys.ok()) << fail_after;
        // Every failure point reports the same Render code and message, whichever draw failed.
        EXPECT_EQ(keys.error().code, error::ErrorCode::Render);
        EXPECT_EQ(keys.error().message, "OS CSPRNG must be available to encrypt");
    }
}

}  // namespace
}  // namespace vellox::emit::encrypt
