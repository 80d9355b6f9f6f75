// What pellomar-cli prints: the plain lines people read, and with --json one
// JSON document on standard output for scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/replies.h"

namespace pm::cli {

namespace reply = client::reply;

// UTF-8 for JSON: a unit the host could not name as text (a lone surrogate)
// becomes U+FFFD, so the document stays valid UTF-8.
std::string utf8(std::u16string_view text);

void print_status(const reply::Status& s, bool json);
void print_devices(const std::vector<reply::Device>& list, bool json);
void print_versions(const std::vector<reply::Version>& list, bool json);
void print_listing(const std::vector<reply::Entry>& entries, bool json);
// A file named directly by `ls`: shown as typed, named by its last component
// in JSON.
void print_file(const std::string& typed, const reply::Entry& file, bool json);
void print_subscriptions(const std::vector<reply::Subscription>& list, bool json);
// What a pass left out: a line per file (the host path and why), then how
// many more there are when the list was cut.
void print_skipped(const reply::Skipped& s, bool json);
// "N files not backed up (pellomar-cli skipped E:)" for each device with some.
void print_skipped_counts(const std::vector<reply::Device>& devices);

// The status as one line of `watch`: everything on a terminal, where it is
// redrawn; the state alone otherwise, where each change adds a line.
std::string watch_line(const reply::Status& s, bool terminal);

}  // namespace pm::cli
