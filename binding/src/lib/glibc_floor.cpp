// The static C++ library carries std::random_device, which calls arc4random on glibc 2.36 and
// later; left to the system, that one reference would keep the addon from loading on older
// glibc (Ubuntu 22.04 has 2.35). Nothing here constructs a random_device, but the symbol must
// resolve: this definition, hidden inside the addon, takes its place, from the kernel's source.

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("hidden"))) uint32_t arc4random() {
    uint32_t value = 0;
    for (;;) {
        const ssize_t n = getrandom(&value, sizeof value, 0);
        if (n == static_cast<ssize_t>(sizeof value)) return value;
        // getrandom fails only on a broken system; a random number source must not return a
        // guess.
        if (n < 0 && errno == EINTR) continue;
        std::abort();
    }
}
