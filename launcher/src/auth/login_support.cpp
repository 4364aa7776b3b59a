/*
 * Helpers shared by the browser logins: options for the login HTTP requests, a guard that lets
 * only https links reach a link opener, percent-encoding, and a scrubber that cuts the query off
 * every link in a report text. open_link passes each link through is_openable_link before the
 * opener sees it. The scrubber keeps each link's scheme, host and path, so a report still shows
 * where a request went.
 */
#include "auth/login_support.hpp"

#include "platform/browser.hpp"


namespace launcher::auth::login_support {

// Lifts the stall and connect limits and hands over the stop token; time_limit keeps the
// RequestOptions default.
shared::http::RequestOptions login_request_options(std::stop_token stop) {
    shared::http::RequestOptions options;
    options.stall_timeout = shared::http::no_time_limit;
    options.connect_timeout = shared::http::no_time_limit;
    options.stop = std::move(stop);
    return options;
}

// Starts from the unlimited options, then uses stall_limit for both the stall and the connect wait
// and request_limit for the whole request.
shared::http::RequestOptions login_request_options(std::stop_token stop, std::chrono::milliseconds stall_limit,
                                                   std::chrono::milliseconds request_limit) {
    shared::http::RequestOptions options = login_request_options(std::move(stop));
    options.stall_timeout = stall_limit;
    options.connect_timeout = stall_limit;
    options.time_limit = request_limit;
    return options;
}

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

bool is_openable_link(std::string_view url) noexcept {
    constexpr std::string_view https = "https:";
    if (url.size() < https.size()) return false;
    for (std::size_t i = 0; i < https.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != https[i]) return false;
    }
    return platform::is_openable_web_address(url);
}

void open_link(const LinkOpener& open, const std::string& url) {
    // An empty opener or a link that fails the check does nothing, and nothing reports it.
    if (open && is_openable_link(url)) open(url);
}

namespace {

bool is_alphanumeric(unsigned char u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'); }

template <typename Keep>
std::string escape(std::string_view text, Keep keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (is_alphanumeric(u) || keep(c)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 0x0f]);
        }
    }
    return out;
}

// Where the address of a link ends: whitespace as the C locale counts it, or a quote.
bool ends_link(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '"':
        case '\'':
            return true;
        default:
            return false;
    }
}

bool starts_query(char c) { return c == '?' || c == '#'; }

// The length of "https://" or "http://" at `at`; 0 when neither starts there.
std::size_t link_scheme_length(std::string_view text, std::size_t at) {
    for (const std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        if (text.substr(at, scheme.size()) == scheme) return scheme.size();
    }
    return 0;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    // Keeps the RFC 3986 unreserved characters, so "a b~" becomes "a%20b~".
    return escape(text, [](char c) { return c == '-' || c == '.' || c == '_' || c == '~'; });
}

std::string without_link_queries(std::string_view report) {
    std::string out;
    out.reserve(report.size());
    std::size_t copied = 0;  // what is before this is in `out`
    std::size_t at = 0;
    while (at < report.size()) {
        const std::size_t start = report.find("http", at);
        if (start == std::string_view::npos) break;
        const std::size_t scheme = link_scheme_length(report, start);
        if (scheme == 0) {
            at = start + 1;
            continue;
        }
        std::size_t end = start + scheme;
        while (end < report.size() && !ends_link(report[end]) && !starts_query(report[end])) ++end;
        if (end == report.size() || ends_link(report[end])) {
            // A link that starts inside this one ends where it ends, and so has no
            // query either: the search goes on from there.
            at = end;
            continue;
        }
        // The query runs to the next whitespace or quote, or to the end of the report.
        std::size_t tail = end + 1;
        while (tail < report.size() && !ends_link(report[tail])) ++tail;
        // Everything since the previous cut, up to and excluding the "?" or "#", is kept.
        out.append(report.substr(copied, end - copied));
        out += "?…";
        copied = tail;
        at = tail;
    }
    out.append(report.substr(copied));
    return out;
}

LinkOpener system_link_opener() {
    // A browser that does not start leaves the link on the screen; nothing to add.
    return [](const std::string& url) { (void)platform::open_in_browser(url); };
}

}  // namespace launcher::auth::login_support
