#pragma once
// The standard security handler of ISO 32000-2 (7.6.4), revision 6 with AES-256: key material
// from passwords and random bytes, the per-string and per-stream cipher, and the encryption
// dictionary. Inside the emit module only; the pipeline reaches it through `emit_pdf` and
// `encrypt_pdf`.
//
// Byte strings travel as std::string (raw bytes, not text).

#include <cstdint>
#include <string>
#include <string_view>

#include "emit/emit.h"
#include "emit/pdf/writer.h"
#include "error/error.h"

namespace vellox::emit::encrypt {

// ---- primitives (crypto.cpp, the adapter to the crypto library) -----------------------------

enum class Sha : uint8_t { Sha256, Sha384, Sha512 };
std::string sha(Sha kind, std::string_view data);
// AES-CBC without padding; `data` must be a whole number of blocks, `key` 16 or 32 bytes.
std::string aes_cbc_nopad(std::string_view data, std::string_view key, std::string_view iv);
// AES-256-CBC with PKCS#7 padding (1 to 16 bytes); returns the ciphertext without the IV.
std::string aes256_cbc_pad(std::string_view data, std::string_view key, std::string_view iv);
// AES-256 decryption of one or more whole blocks in CBC mode without padding; tests only.
std::string aes256_cbc_decrypt_nopad(std::string_view data, std::string_view key, std::string_view iv);

// ---- key material (keys.cpp) --------------------------------------------------------------

// ISO 32000-2 Algorithm 2.B over the password bytes, an 8-byte salt and `udata` (empty, or
// the 48-byte /U when hashing for the owner). Returns 32 bytes.
std::string hash_2b(std::string_view password, std::string_view salt, std::string_view udata);

// A fresh `iv` (16 bytes) followed by the AES-256-CBC encryption of `data` with PKCS#7
// padding: how every string and stream of the file is encrypted.
std::string aes_cbc_encrypt(std::string_view data, std::string_view key, std::string_view iv);
// AES-256-CBC, all-zero IV, no padding, over 32 bytes: the wrapping of /UE and /OE.
std::string aes_cbc_nopad_noiv(std::string_view data, std::string_view key);

// The first 127 bytes of `password` (ISO 32000-2 7.6.4.3.3), cut at byte 127 exactly as
// readers cut what they are given, even inside a UTF-8 character.
std::string_view truncate_password(std::string_view password);

// /P: 0xFFFFF0C0 with bit 10 (value 512) and the bit of every granted permission set, as a
// signed 32-bit value. `accessibility` changes nothing: writers always set bit 10.
int32_t permission_value(const EncryptionOptions& options);

// Everything the encryption dictionary and the trailer carry, plus the file key.
struct KeyMaterial {
    std::string file_key;  // 32 bytes
    std::string u, o;      // 48 bytes each: hash, validation salt, key salt
    std::string ue, oe;    // 32 bytes each
    std::string perms;     // 16 bytes
    std::string id;        // 16 bytes, the trailer's /ID
    int32_t p = 0;
};

// The random bytes drawn, in this order: file key (32), user validation and key salts (8
// each), an owner password (32, only when none or an empty one is given), owner validation
// and key salts (8 each), the 4 filler bytes of /Perms, the file identifier (16). Fails with
// code Render when the random source fails.
error::Result<KeyMaterial> make_key_material(const EncryptionOptions& options, RandomSource& random);

// /Filter /Standard /V 5 /R 6, the AESV3 crypt filter for strings and streams, and the keys.
pdf::Dict encryption_dictionary(const KeyMaterial& keys);

// The message of a failed random source.
inline constexpr std::string_view random_failure_message = "OS CSPRNG must be available to encrypt";

}  // namespace vellox::emit::encrypt
