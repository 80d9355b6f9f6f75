/*
 * Turns the update service's answer text into an UpdateAnswer without judging whether it is
 * complete. A single Lines cursor is passed from the command line on to the reader for that
 * command, so each reader goes on where the last one stopped. What was found is told by the seen
 * bits and the has_ flags, which the caller has to check before using the matching fields.
 */
#include "engine/service/update_answer.h"

#include <optional>

#include "engine/base/codec.h"

namespace pm {
namespace {

constexpr size_t kMaxCommand = 4095;
constexpr size_t kMaxUrl = 1023;

// Hands out views into the caller's text, so whatever outlives that text must be copied, as the
// readers do.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    // Empty lines are returned as empty views; nothing is returned only at the end of the text.
    // "a\r\nb" gives "a" and "b", while "a\n" gives just "a".
    std::optional<std::string_view> next() {
        if (at_ >= text_.size()) return std::nullopt;
        size_t end = at_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r' && text_[end] != '\0')
            ++end;
        std::string_view line = text_.substr(at_, end - at_);
        at_ = end;
        if (at_ < text_.size()) {
            // A CR LF pair ends one line, as a service on any system writes it.
            bool cr = text_[at_] == '\r';
            ++at_;
            if (cr && at_ < text_.size() && text_[at_] == '\n') ++at_;
        }
        return line;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// Unknown lines are skipped, and items after the end marker are still read. An early return keeps
// the bits already set.
void read_items(Lines& lines, UpdateAnswer& a) {
    while (auto line = lines.next()) {
        if (*line == "UPDATE_TO:") {
            auto digest = lines.next();
            if (!digest || hex_decode(*digest, a.digest, sizeof a.digest) != 16) return;
            a.seen |= kSeenDigest;
        } else if (*line == "UPDATE_URL:") {
            auto url = lines.next();
            // Too long is refused, not cut: a cut address names another file.
            if (!url || url->size() > kMaxUrl ||
                !(url->starts_with("http://") || url->starts_with("https://")))
                return;
            a.url = std::string(*url);
            a.seen |= kSeenUrl;
        } else if (*line == kEndMarker) {
            a.seen |= kSeenEnd;
        }
    }
}

void read_message_box(Lines& lines, UpdateAnswer& a) {
    while (auto line = lines.next()) {
        if (*line == "TITLE:") {
            auto title = lines.next();
            if (!title) return;
            a.title = std::string(*title);
            a.has_title = true;
        } else if (*line == "MESSAGE:") {
            // Collected apart and moved into the answer only at "END", so a broken-off message
            // leaves has_message false. Lines "hi", "there", "END" give "hi\nthere\n"; a "TITLE:"
            // line in between is message text.
            std::string message;
            for (;;) {
                auto l = lines.next();
                if (!l) return;  // no "END": the message is not whole
                if (*l == "END") break;
                message += *l;
                message += '\n';
            }
            a.message = std::move(message);
            a.has_message = true;
        }
    }
}

}  // namespace

UpdateAnswer read_update_answer(std::string_view text) {
    UpdateAnswer a;
    Lines lines(text);
    // An empty text gives an empty command, and the kind stays unknown.
    a.command = std::string(lines.next().value_or("").substr(0, kMaxCommand));
    if (a.command == "VERSION_UPDATED") {
        a.kind = UpdateAnswer::Kind::updated;
    } else if (a.command == "VERSION_NEED_UPDATE") {
        a.kind = UpdateAnswer::Kind::need_update;
        read_items(lines, a);
    } else if (a.command == "MESSAGE_BOX") {
        a.kind = UpdateAnswer::Kind::message_box;
        read_message_box(lines, a);
    }
    return a;
}

}  // namespace pm
