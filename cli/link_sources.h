#pragma once

// The sources that come over the network: the password for them, a word on links without encryption, and
// the calendars of each --caldav server.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export_command.h"
#include "zentrova/fetch_port.h"
#include "zentrova/link_import.h"

namespace zentrova::cli {

// The user and password the options name; on a failure the status to end with (told on standard error).
std::optional<int> readCredentials(const ExportOptions& o, Credentials& credentials);

// As the window's card does, says when a link travels without encryption.
void warnOfPlainLinks(const ExportOptions& o);

// The calendars of each server, added to `links` in the server's order (only their names, into
// `discoveredNames`, for --list-calendars). `refused` tells whether a server kept a calendar back. On a
// failure the status to end with.
std::optional<int> addCalDavCalendars(const ExportOptions& o, Fetcher& fetcher,
                                      const Credentials& credentials, int64_t now, LinkImport& links,
                                      std::vector<std::string>& discoveredNames, bool& refused);

}  // namespace zentrova::cli
