#pragma once
// For our own broken invariants only, never for rejecting caller input: prints the fixed
// message and aborts.

namespace vellox::error {

[[noreturn]] void check_failed(const char* message);

}  // namespace vellox::error

#define VELLOX_CHECK(condition, message)                 \
    do {                                                  \
        if (!(condition)) ::vellox::error::check_failed(message); \
    } while (false)
