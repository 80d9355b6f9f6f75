// The reader: a recursive descent whose depth is bounded by the nesting limit,
// so no input can exhaust the stack, and which only ever looks at bytes inside
// the text it was given.
#include <cctype>
#include <charconv>

#include "engine/json/json.h"

namespace pm::json {
namespace {

// The parsing methods return an error code and hand their result out by reference. They share
// pos_, which only moves forward, so a Reader serves one document. Each value method starts on the
// first character of its value and on success leaves pos_ just behind the last. s_ is a view, so
// the caller's bytes must outlive the Reader.
class Reader {
  public:
    explicit Reader(std::string_view text) : s_(text.substr(0, text.find('\0'))) {}

    // One value with optional space around it must fill the whole text: "1 2" parses the 1, then
    // fails on the 2. A text of just null succeeds with an empty Ref, so only err tells it from a
    // failure.
    Ref document(int& err) {
        Ref v;
        err = skip_space();
        if (err == kSuccess) err = value(v, 0);
        if (err == kSuccess) err = skip_space();
        if (err == kSuccess && pos_ < s_.size()) err = kUnexpectedChar;
        return err == kSuccess ? v : Ref();
    }

  private:
    bool at_end() const { return pos_ >= s_.size(); }
    // Needs at_end() to be false, since the index is not checked here.
    char peek() const { return s_[pos_]; }

    // Comments count as space, and the loop lets both alternate freely. On success pos_ is at the
    // end or on a character that belongs to the next token.
    int skip_space() {
        while (!at_end()) {
            char c = peek();
            // The cast matters because isspace is undefined for negative values, which bytes from
            // 0x80 up are where char is signed.
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/') {
                if (pos_ + 1 >= s_.size()) return kEndOfData;
                char d = s_[pos_ + 1];
                if (d == '*') {
                    size_t end = s_.find("*/", pos_ + 2);
                    if (end == std::string_view::npos) return kEndOfData;
                    pos_ = end + 2;
                } else if (d == '/') {
                    size_t end = s_.find('\n', pos_ + 2);
                    // A line comment may end with the text instead of a newline.
                    pos_ = end == std::string_view::npos ? s_.size() : end + 1;
                } else {
                    return kExpectedComment;
                }
            } else {
                break;
            }
        }
        return kSuccess;
    }

    // Does not skip space itself, so callers do that first. The first character alone picks the
    // branch.
    int value(Ref& out, int depth) {
        if (at_end()) return kEndOfData;
        char c = peek();
        switch (c) {
            case '{':
                return object_value(out, depth);
            case '[':
                return array_value(out, depth);
            case '"':
            case '\'': {
                std::string text;
                int err = narrow_string(text);
                if (err == kSuccess) out = string(text);
                return err;
            }
            case 'L':
                return wide_string(out);
            case 't':
            case 'T':
                if (int err = keyword("true", kBooleanExpected)) return err;
                out = boolean(true);
                return kSuccess;
            case 'f':
            case 'F':
                if (int err = keyword("false", kBooleanExpected)) return err;
                out = boolean(false);
                return kSuccess;
            case 'n':
            case 'N':
                // `out` stays untouched: an empty Ref is how null is represented, which is why
                // callers pass a fresh one.
                return keyword("null", kNullExpected);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number_value(out);
                return kUnexpectedChar;
        }
    }

    // `word` must be lowercase, as only the input is folded. What follows the word is left to the
    // caller: in "truex" the x is refused as a leftover. Text that runs out early, like "tru",
    // gives kEndOfData rather than the mismatch code.
    int keyword(std::string_view word, int mismatch) {
        for (char w : word) {
            if (at_end()) return kEndOfData;
            if (std::tolower(static_cast<unsigned char>(peek())) != w) return mismatch;
            ++pos_;
        }
        return kSuccess;
    }

    // Collects the longest run of number characters, then demands that from_chars uses up all of
    // it. "1-2" is collected whole, but conversion stops behind the 1, so it is refused. Values
    // out of range fail through r.ec.
    int number_value(Ref& out) {
        size_t start = pos_;
        bool real = false;
        while (!at_end() &&
               std::string_view("0123456789.+-e").find(peek()) != std::string_view::npos) {
            // A dot or an e selects double, so "1e3" becomes a double although its value is whole.
            // A capital E is not in the set and ends the number.
            real |= peek() == '.' || peek() == 'e';
            ++pos_;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        if (!real) {
            int64_t v;
            auto r = std::from_chars(first, last, v);
            if (r.ec != std::errc() || r.ptr != last) return kNumberExpected;
            // -2147483647 and -2147483648 are kept as int64, as the peers do.
            out = v >= -2147483646 && v <= 2147483647 ? integer(static_cast<int32_t>(v)) : int64(v);
        } else {
            double d;
            auto r = std::from_chars(first, last, d);
            if (r.ec != std::errc() || r.ptr != last) return kNumberExpected;
            out = number(d);
        }
        return kSuccess;
    }

    static int lower_hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    // Four lowercase hex digits; `bad` is the error for anything else.
    int four_digits(uint32_t& v, int bad) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return kEndOfData;
            int d = lower_hex(peek());
            if (d < 0) return bad;
            // Each digit shifts the earlier ones up by four bits: 002f gives 0, 0, 2, then 2 * 16
            // + 15 = 47, the slash.
            v = v << 4 | static_cast<uint32_t>(d);
            ++pos_;
        }
        return kSuccess;
    }

    // Starts on the opening quote and ends behind the matching one; the other kind of quote is
    // ordinary text in between. Bytes outside escapes are copied unchanged, including control
    // characters and those from 0x80 up.
    int narrow_string(std::string& text) {
        char quote = s_[pos_++];
        for (;;) {
            if (at_end()) return kEndOfData;
            char c = s_[pos_++];
            if (c == quote) return kSuccess;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (at_end()) return kEndOfData;
            char e = s_[pos_++];
            switch (e) {
                case '"':
                    text += '"';
                    break;
                case '\\':
                    text += '\\';
                    break;
                case '/':
                    text += '/';
                    break;
                case 'b':
                    text += '\b';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'u': {
                    uint32_t cp;
                    if (int err = four_digits(cp, kInvalidString)) return err;
                    // Encodes the unit as UTF-8 in one, two or three bytes. For 00e4 the two bytes
                    // are 0xC0 | 3 = c3 and 0x80 | 0x24 = a4; 4e2d takes three, e4 b8 ad.
                    if (cp < 0x80) {
                        text += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        text += static_cast<char>(0xC0 | (cp >> 6));
                        text += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        text += static_cast<char>(0xE0 | (cp >> 12));
                        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        text += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default:
                    return kInvalidString;
            }
        }
    }

    // Stricter than the narrow form: only double quotes are accepted, and each unit must be
    // written as \w with four digits, so even a plain letter is an error. L"" gives an empty text.
    int wide_string(Ref& out) {
        ++pos_;  // the L
        if (at_end()) return kEndOfData;
        if (s_[pos_++] != '"') return kInvalidWideString;
        std::u16string text;
        for (;;) {
            if (at_end()) return kEndOfData;
            char c = s_[pos_++];
            if (c == '"') break;
            if (c != '\\') return kInvalidWideString;
            if (at_end()) return kEndOfData;
            if (s_[pos_++] != 'w') return kInvalidWideString;
            uint32_t unit;
            if (int err = four_digits(unit, kInvalidWideString)) return err;
            text += static_cast<char16_t>(unit);
        }
        out = wstring(text);
        return kSuccess;
    }

    // `depth` is the number of containers around this one, arrays and objects counted alike. It is
    // checked before anything is read or allocated, so the recursion through value() ends at the
    // limit.
    int object_value(Ref& out, int depth) {
        if (depth >= kMaxDepth) return kDepth;
        ++pos_;
        // The object reaches `out` only at its closing brace; on an error return the local Ref
        // releases what was built so far.
        Ref obj = object();
        if (int err = skip_space()) return err;
        if (at_end()) return kEndOfData;
        if (peek() == '}') {
            ++pos_;
            out = std::move(obj);
            return kSuccess;
        }
        for (;;) {
            if (at_end()) return kEndOfData;
            // Also reached after a comma, so "{ "a": 1, }" fails here with kPropertyName: a
            // trailing comma is not allowed.
            if (peek() != '"' && peek() != '\'') return kPropertyName;
            std::string key;
            if (int err = narrow_string(key)) return err;
            if (int err = skip_space()) return err;
            if (at_end()) return kEndOfData;
            if (peek() != ':') return kPropertySeparator;
            ++pos_;
            if (int err = skip_space()) return err;
            Ref member;
            if (int err = value(member, depth + 1)) return err;
            // Repeated keys are not checked here; object_add settles them, keeping the later value
            // and moving the key to the end.
            object_add(obj.get(), key, std::move(member));
            if (int err = skip_space()) return err;
            if (at_end()) return kEndOfData;
            char c = s_[pos_++];
            if (c == '}') break;
            if (c != ',') return kValueSeparator;
            if (int err = skip_space()) return err;
        }
        out = std::move(obj);
        return kSuccess;
    }

    // Follows the same steps as object_value, with elements in place of named members. A trailing
    // comma is refused by value(), which meets the bracket and returns kUnexpectedChar.
    int array_value(Ref& out, int depth) {
        if (depth >= kMaxDepth) return kDepth;
        ++pos_;
        Ref arr = array();
        if (int err = skip_space()) return err;
        if (at_end()) return kEndOfData;
        if (peek() == ']') {
            ++pos_;
            out = std::move(arr);
            return kSuccess;
        }
        for (;;) {
            Ref element;
            if (int err = value(element, depth + 1)) return err;
            array_append(arr.get(), std::move(element));
            if (int err = skip_space()) return err;
            if (at_end()) return kEndOfData;
            char c = s_[pos_++];
            if (c == ']') break;
            if (c != ',') return kArraySeparator;
            if (int err = skip_space()) return err;
        }
        out = std::move(arr);
        return kSuccess;
    }

    std::string_view s_;
    // Index of the next unread character; it may equal s_.size() but must not be used to read
    // then.
    size_t pos_ = 0;
};

}  // namespace

// `error` may be null, but then a failed parse and a plain null look the same, as both return an
// empty Ref.
Ref parse(std::string_view text, int* error) {
    int err;
    Ref v = Reader(text).document(err);
    if (error) *error = err;
    return v;
}

// The code is the index into the table, so the texts must stay in the order of the error values; a
// new code needs its text at the matching place.
const char* parse_error_text(int code) {
    static const char* const texts[] = {
        "success",
        "continue",
        "nesting to deep",
        "unexpected end of data",
        "unexpected character",
        "null expected",
        "boolean expected",
        "number expected",
        "array value separator ',' expected",
        "quoted object property name expected",
        "object property name separator ':' expected",
        "object value separator ',' expected",
        "invalid string sequence",
        "invalid wchar_t-string sequence",
        "expected comment",
    };
    // Guards both ends, so a negative or too large code still yields a printable text.
    if (code < 0 || code >= static_cast<int>(std::size(texts))) return "unknown error";
    return texts[code];
}

}  // namespace pm::json
