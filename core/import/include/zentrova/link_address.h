#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

// A link as typed, made ready to fetch: "webcal://" is read as "https://", an address without a scheme gets
// "https://", and "http://" stays only because it was typed. nullopt with `error` set for an address that
// cannot be fetched or that carries a password (it would show in logs and the process list).
std::optional<std::string> normalizeLink(std::string_view typed, std::string& error);

// Whether the link is read without encryption.
bool isPlainHttp(std::string_view url);

// The last segment of the link's path, decoded ("basic.ics"); the host when the path is empty.
std::string linkName(std::string_view url);

// The link as messages, the log and the import report show it: a password, every query value and every
// path segment of 16 characters or more become "***"
// ("https://bob:***@host/calendar/***/basic.ics?token=***"), so that two feeds stay apart and no secret is
// shown. A private calendar address carries its secret in the path or the query, and logs and reports are
// read by others. Text that is not a link is returned as is.
std::string maskedLink(std::string_view url);

// The origin of an http(s) address, as requests are compared by it: "https://host:443" (scheme and host
// lower-cased, the port always written); empty for anything else.
std::string originOf(std::string_view url);

// Whether `text` is a link rather than a file's path.
bool looksLikeLink(std::string_view text);

}  // namespace zentrova
