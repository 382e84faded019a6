#include "zentrova/link_address.h"

#include <algorithm>
#include <cctype>

#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// ASCII only: a scheme is ASCII, and the process locale's rules (the dotless i) must not apply.
std::string lowered(std::string_view text) {
    return asciiLower(text);
}

}  // namespace

bool looksLikeLink(std::string_view text) {
    const std::string head = lowered(text.substr(0, 10));
    return head.rfind("https://", 0) == 0 || head.rfind("http://", 0) == 0 ||
           head.rfind("webcal://", 0) == 0 || head.rfind("webcals://", 0) == 0;
}

bool isPlainHttp(std::string_view url) {
    return lowered(url.substr(0, 7)) == "http://";
}

std::optional<std::string> normalizeLink(std::string_view typed, std::string& error) {
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) typed.remove_prefix(1);
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
    if (typed.empty()) {
        error = "Enter the calendar's address.";
        return std::nullopt;
    }
    std::string url;
    const size_t colon = typed.find("://");
    const std::string scheme = colon == std::string_view::npos ? "" : lowered(typed.substr(0, colon));
    const std::string_view rest = colon == std::string_view::npos ? typed : typed.substr(colon + 3);
    if (scheme.empty() || scheme == "https" || scheme == "webcal" || scheme == "webcals") {
        url = "https://" + std::string(rest);
    } else if (scheme == "http") {
        url = "http://" + std::string(rest);
    } else {
        error = "Only https://, webcal:// and http:// addresses can be read.";
        return std::nullopt;
    }
    const size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (authority.empty() || authority.front() == '@' || authority.front() == ':') {
        error = "The address names no server.";
        return std::nullopt;
    }
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
        error = "The address holds a password; give it separately instead.";
        return std::nullopt;
    }
    // A server's address without a path names its root, as a browser reads it.
    if (authorityEnd == std::string_view::npos) url += '/';
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            error = "The address holds spaces or control characters.";
            return std::nullopt;
        }
    }
    return url;
}

std::string maskedLink(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    constexpr std::string_view kMask = "***";
    std::string out(url.substr(0, scheme + 3));
    std::string_view rest = url.substr(scheme + 3);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const size_t colon = userInfo.find(':');
        out += colon == std::string_view::npos
                   ? std::string(userInfo)
                   : std::string(userInfo.substr(0, colon)) + ":" + std::string(kMask);
        out += '@';
        authority.remove_prefix(at + 1);
    }
    out += authority;
    const size_t queryAt = rest.find_first_of("?#");
    const std::string_view path = rest.substr(0, queryAt);
    rest = queryAt == std::string_view::npos ? std::string_view() : rest.substr(queryAt);
    // Long segments are the tokens of private links; names of calendars and files are shorter.
    for (size_t i = 0; i < path.size();) {
        if (path[i] == '/') {
            out += '/';
            ++i;
            continue;
        }
        const size_t segmentEnd = std::min(path.find('/', i), path.size());
        const std::string_view segment = path.substr(i, segmentEnd - i);
        out += segment.size() >= 16 ? kMask : segment;
        i = segmentEnd;
    }
    if (!rest.empty() && rest.front() == '?') {
        const size_t fragmentAt = rest.find('#');
        const std::string_view query =
            rest.substr(1, fragmentAt == std::string_view::npos ? rest.size() - 1 : fragmentAt - 1);
        out += '?';
        for (size_t i = 0; i <= query.size();) {
            const size_t itemEnd = std::min(query.find('&', i), query.size());
            const std::string_view item = query.substr(i, itemEnd - i);
            const size_t equals = item.find('=');
            if (equals != std::string_view::npos) {
                out += item.substr(0, equals + 1);
                if (equals + 1 < item.size()) out += kMask;
            } else if (!item.empty()) {
                out += kMask;  // a value without a name
            }
            if (itemEnd < query.size()) out += '&';
            i = itemEnd + 1;
        }
        rest = fragmentAt == std::string_view::npos ? std::string_view() : rest.substr(fragmentAt);
    }
    if (!rest.empty()) out += rest.size() > 1 ? "#***" : "#";
    return out;
}

std::string originOf(std::string_view url) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    const std::string scheme = lowered(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // "[::1]:8443": the port follows the bracket of an IPv6 address.
    const size_t bracket = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty()) return {};
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + lowered(host) + ":" + std::string(port);
}

std::string linkName(std::string_view url) {
    const size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    if (segment.empty()) return std::string(host);
    std::string out;
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%' && i + 2 < segment.size() &&
            std::isxdigit(static_cast<unsigned char>(segment[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(segment[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(segment.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += segment[i];
        }
    }
    return out;
}

}  // namespace zentrova
