// Turning URLs and e-mail addresses in plain text into links, as Jinja's urlize filter does.
//
// Input is text already HTML-escaped; it is split at whitespace, and each word loses its leading
// brackets and trailing punctuation (kept outside the link, except closing brackets that balance
// the URL's own), then becomes a link when it looks like a web address (with a scheme, "www."
// or a common top-level domain), an e-mail address, or starts with one of the extra schemes.
// Jinja states these shapes as regular expressions; they are matched by hand here, because a
// backtracking regex engine recurses once per character and a long word would exhaust the stack.
// Bytes of non-ASCII characters count as word characters, as letters do in Python's `\w`.

#include "template/engine/render.h"

namespace vellox::jinja {
namespace {

bool is_word(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}
bool is_ascii_alpha(char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_label_char(char c) {  // [\w%-]
    return is_word(c) || c == '%' || c == '-';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || (c >= 0x1C && c <= 0x1F);
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((s[i] | 0x20) != (prefix[i] | 0x20)) return false;
    return true;
}

std::vector<std::string_view> split_on(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// `(:\d{1,5})?([/?#]\S*)?` up to the end of the word.
bool is_port_and_path(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && s[i] == ':') {
        size_t n = 0;
        while (i + 1 + n < s.size() && is_digit(s[i + 1 + n])) ++n;
        if (n < 1 || n > 5) return false;
        i += 1 + n;
    }
    return i == s.size() || s[i] == '/' || s[i] == '?' || s[i] == '#';
}

// The host ends at the first character that no host pattern allows.
size_t host_end(std::string_view s, size_t from) {
    while (from < s.size() && (is_label_char(s[from]) || s[from] == '.')) ++from;
    return from;
}

// `(([\w%-]+\.)+)?([a-z]{2,63}|xn--[\w%]{2,59})`
bool is_named_host(std::string_view host) {
    auto labels = split_on(host, '.');
    for (size_t i = 0; i + 1 < labels.size(); ++i)
        if (labels[i].empty()) return false;
    std::string_view top = labels.back();
    if (starts_with_ci(top, "xn--")) {
        std::string_view rest = top.substr(4);
        bool ok = rest.size() >= 2 && rest.size() <= 59;
        for (char c : rest) ok = ok && (is_word(c) || c == '%');
        if (ok) return true;
    }
    if (top.size() < 2 || top.size() > 63) return false;
    for (char c : top)
        if (!is_ascii_alpha(c)) return false;
    return true;
}

// `([\w%-]{2,63}\.)+(com|net|int|edu|gov|org|info|mil)`
bool is_common_domain(std::string_view host) {
    auto labels = split_on(host, '.');
    if (labels.size() < 2) return false;
    for (size_t i = 0; i + 1 < labels.size(); ++i)
        if (labels[i].size() < 2 || labels[i].size() > 63) return false;
    std::string_view top = labels.back();
    for (std::string_view tld : {"com", "net", "int", "edu", "gov", "org", "info", "mil"})
        if (top.size() == tld.size() && starts_with_ci(top, tld)) return true;
    return false;
}

// `\d{1,3}(\.\d{1,3}){3}`
bool is_ipv4(std::string_view host) {
    auto parts = split_on(host, '.');
    if (parts.size() != 4) return false;
    for (auto p : parts) {
        if (p.empty() || p.size() > 3) return false;
        for (char c : p)
            if (!is_digit(c)) return false;
    }
    return true;
}

// `\[([\da-f]{0,4}:){2}([\da-f]{0,4}:?){1,6}]`, inside the brackets.
bool is_ipv6(std::string_view inner) {
    for (char c : inner)
        if (!is_hex(c) && c != ':') return false;
    auto segments = split_on(inner, ':');
    if (segments.size() < 3) return false;
    for (size_t i = 0; i < 2; ++i)
        if (segments[i].size() > 4) return false;
    // The rest is at most six pieces of up to four digits, each optionally closed by a colon.
    size_t pieces = 0;
    for (size_t i = 2; i < segments.size(); ++i) {
        size_t len = segments[i].size();
        bool last = i + 1 == segments.size();
        if (last && len == 0 && i > 2) continue;
        pieces += len == 0 ? 1 : (len + 3) / 4;
    }
    return pieces >= 1 && pieces <= 6;
}

bool is_web_address(std::string_view word) {
    size_t scheme = starts_with_ci(word, "https://") ? 8 : starts_with_ci(word, "http://") ? 7 : 0;
    size_t start = scheme ? scheme : starts_with_ci(word, "www.") ? 4 : 0;
    if (start) {
        size_t end = host_end(word, start);
        if (is_named_host(word.substr(start, end - start)) && is_port_and_path(word.substr(end))) return true;
    }
    {
        size_t end = host_end(word, 0);
        if (is_common_domain(word.substr(0, end)) && is_port_and_path(word.substr(end))) return true;
    }
    if (scheme) {
        std::string_view rest = word.substr(scheme);
        size_t end = 0;
        while (end < rest.size() && (is_digit(rest[end]) || rest[end] == '.')) ++end;
        if (is_ipv4(rest.substr(0, end)) && is_port_and_path(rest.substr(end))) return true;
        if (!rest.empty() && rest[0] == '[') {
            size_t close = rest.find(']');
            if (close != std::string_view::npos && is_ipv6(rest.substr(1, close - 1)) &&
                is_port_and_path(rest.substr(close + 1)))
                return true;
        }
    }
    return false;
}

// `^\S+@\w[\w.-]*\.\w+$`; the word holds no whitespace.
bool is_email(std::string_view word) {
    for (size_t at = 1; at < word.size(); ++at) {
        if (word[at] != '@') continue;
        std::string_view domain = word.substr(at + 1);
        if (domain.empty() || !is_word(domain[0])) continue;
        bool ok = true;
        for (char c : domain) ok = ok && (is_word(c) || c == '.' || c == '-');
        size_t dot = domain.rfind('.');
        if (!ok || dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size()) continue;
        bool tail_word = true;
        for (char c : domain.substr(dot + 1)) tail_word = tail_word && is_word(c);
        if (tail_word) return true;
    }
    return false;
}

std::string trim_url(std::string_view url, std::optional<int64_t> limit) {
    if (!limit) return std::string(url);
    auto chars = utf8_chars(url);
    if (static_cast<int64_t>(chars.size()) <= *limit) return std::string(url);
    std::string out;
    for (int64_t i = 0; i < std::max<int64_t>(*limit, 0); ++i) out += chars[static_cast<size_t>(i)];
    return out + "...";
}

size_t count_of(std::string_view s, std::string_view what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

std::string link_word(std::string_view word, const UrlizeOptions& o) {
    size_t h = 0;
    while (h < word.size()) {
        if (word[h] == '(' || word[h] == '<')
            ++h;
        else if (word.substr(h).starts_with("&lt;"))
            h += 4;
        else
            break;
    }
    std::string head(word.substr(0, h));
    std::string middle(word.substr(h));
    std::string tail;
    size_t t = middle.size();
    while (t > 0) {
        char c = middle[t - 1];
        if (c == ')' || c == '>' || c == '.' || c == ',' || c == '\n')
            --t;
        else if (t >= 4 && std::string_view(middle).substr(t - 4, 4) == "&gt;")
            t -= 4;
        else
            break;
    }
    tail = middle.substr(t);
    middle.resize(t);
    // Closing brackets in the tail that balance the URL's opening ones belong to the URL.
    for (auto [open, close] : {std::pair<std::string_view, std::string_view>{"(", ")"}, {"<", ">"}, {"&lt;", "&gt;"}}) {
        size_t opens = count_of(middle, open);
        if (opens <= count_of(middle, close)) continue;
        size_t moves = std::min(opens, count_of(tail, close));
        for (size_t i = 0; i < moves; ++i) {
            size_t end = tail.find(close) + close.size();
            middle += tail.substr(0, end);
            tail.erase(0, end);
        }
    }
    std::string attrs = o.rel_attr + o.target_attr;
    std::string link;
    if (is_web_address(middle)) {
        bool has_scheme = middle.starts_with("https://") || middle.starts_with("http://");
        link = "<a href=\"" + std::string(has_scheme ? "" : "https://") + middle + "\"" + attrs + ">" +
               trim_url(middle, o.trim_url_limit) + "</a>";
    } else if (middle.starts_with("mailto:") && is_email(std::string_view(middle).substr(7))) {
        link = "<a href=\"" + middle + "\">" + middle.substr(7) + "</a>";
    } else if (middle.find('@') != std::string::npos && !middle.starts_with("www.") &&
               middle.find(':') == std::string::npos && is_email(middle)) {
        link = "<a href=\"mailto:" + middle + "\">" + middle + "</a>";
    } else {
        link = middle;
        for (const std::string& scheme : o.extra_schemes)
            if (middle != scheme && middle.starts_with(scheme))
                link = "<a href=\"" + middle + "\"" + attrs + ">" + middle + "</a>";
    }
    return head + link + tail;
}

}  // namespace

std::string urlize_text(std::string_view escaped, const UrlizeOptions& options) {
    std::string out;
    out.reserve(escaped.size());
    size_t i = 0;
    while (i < escaped.size()) {
        size_t j = i;
        if (is_blank(escaped[i])) {
            while (j < escaped.size() && is_blank(escaped[j])) ++j;
            out.append(escaped, i, j - i);
        } else {
            while (j < escaped.size() && !is_blank(escaped[j])) ++j;
            out += link_word(escaped.substr(i, j - i), options);
        }
        i = j;
    }
    return out;
}

bool is_uri_scheme_prefix(std::string_view scheme) {
    size_t colon = scheme.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = scheme[i];
        if (!is_word(c) && c != '.' && c != '+' && c != '-') return false;
    }
    std::string_view rest = scheme.substr(colon + 1);
    return rest.empty() || rest == "/" || rest == "//";
}

}  // namespace vellox::jinja
