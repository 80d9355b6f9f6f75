// The update service's deciphered answer, read line by line (a line ends at
// a line feed, a carriage return, a CR LF pair or a zero byte). The first
// line is the command:
//
//   VERSION_UPDATED        nothing follows
//   VERSION_NEED_UPDATE    in any order: "UPDATE_TO:" and a line of 32 hex
//                          digits (the installer's MD5), "UPDATE_URL:" and a
//                          line with the installer's http:// or https://
//                          address, and the end marker line
//   MESSAGE_BOX            "TITLE:" and the caption line; "MESSAGE:" and
//                          message lines up to a line "END"
//
// Pure; any thread. The answer comes from a peer: nothing here trusts its
// lengths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pm {

inline constexpr std::string_view kEndMarker = "PELLOMAR_CLIENT_COMM_END";

// Items of VERSION_NEED_UPDATE seen, as reported in "invalid arg: %x".
inline constexpr unsigned kSeenDigest = 1, kSeenUrl = 2, kSeenEnd = 4;

struct UpdateAnswer {
    enum class Kind { updated, need_update, message_box, unknown };
    Kind kind = Kind::unknown;
    std::string command;  // the first line, at most 4095 characters

    unsigned seen = 0;
    uint8_t digest[16] = {};
    std::string url;  // at most 1023 characters

    bool has_title = false, has_message = false;
    std::string title;
    std::string message;  // each line followed by a line feed
};

// A digest line that is not exactly 16 bytes in hex, or an address line
// that is too long or not http(s), ends the reading of the items there.
UpdateAnswer read_update_answer(std::string_view text);

}  // namespace pm
