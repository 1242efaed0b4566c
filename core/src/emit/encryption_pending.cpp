// The security handler's factory. The encryption pass replaces this file with its own.

#include "error/check.h"
#include "emit/hooks.h"

namespace vellox::emit {

// TODO: AES-256 string and stream encryption; writing the file unencrypted would report a
// failure as success, so asking for encryption stops here (test: emit_encrypt_test).
std::unique_ptr<SecurityHandler> make_security_handler(const EncryptionOptions& options) {
    (void)options;
    error::check_failed("encryption pass is not built in");
}

}  // namespace vellox::emit
