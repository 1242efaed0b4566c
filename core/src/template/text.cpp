/*
 * Both functions walk the text one decode step at a time, advancing by the byte length each step
 * reports.
 */
#include "template/text.h"

namespace vellox::tmpl::text {

size_t char_count(std::string_view s) {
    size_t count = 0;
    for (size_t at = 0; at < s.size(); at += decode(s, at).length) ++count;
    return count;
}

size_t byte_prefix(std::string_view s, size_t n) {
    size_t at = 0;
    // For "aé" (1 then 2 bytes), n=1 returns 1, and n=5 stops at the end, returning 3.
    for (size_t i = 0; i < n && at < s.size(); ++i) at += decode(s, at).length;
    return at;
}

}  // namespace vellox::tmpl::text
