/*
 * Builds, reads and writes trees of reference-counted JSON nodes. Constructors pair a kind with
 * its payload, and later access checks that kind first, so a null or a value of another kind gives
 * a default, or is left unchanged, instead of failing. Containers own their children through Ref,
 * so releasing the last reference to a root also releases what it holds. Writing walks the tree
 * recursively, which needs a tree without cycles.
 */
#include "engine/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pm::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The kind is checked as well as the payload type because both integer kinds store an int64_t,
// which the variant alone cannot tell apart.
template <typename T>
T* payload(Value* v, Kind k) {
    return v && v->kind == k ? std::get_if<T>(&v->data) : nullptr;
}
template <typename T>
const T* payload(const Value* v, Kind k) {
    return v && v->kind == k ? std::get_if<T>(&v->data) : nullptr;
}

// The node starts with one reference, which the returned Ref adopts. Nothing here checks that the
// payload suits the kind; the callers must match them.
Ref make(Kind k, Value::Data d) {
    return Ref(new Value(k, std::move(d)));
}

void write_narrow(std::string& out, std::string_view s) {
    out += '"';
    // Unsigned, so that bytes from 128 up do not turn negative and pass for control characters;
    // UTF-8 text goes out unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            default:
                if (c < 32) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void write_value(std::string& out, const Value* v) {
    switch (kind_of(v)) {
        case Kind::null:
            out += "null";
            break;
        case Kind::boolean:
            out += std::get<bool>(v->data) ? "true" : "false";
            break;
        case Kind::dbl: {
            // "%lf", but independent of the process's locale.
            char buf[400];
            // The longest finite value has 309 digits before the point, so with sign, point and
            // six decimals it fits in buf. Whole numbers keep their decimals: 3 is written as
            // 3.000000, which sets it apart from an integer.
            auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(v->data),
                                   std::chars_format::fixed, 6);
            out.append(buf, r.ptr);
            break;
        }
        case Kind::int32:
            out += std::to_string(static_cast<int32_t>(std::get<int64_t>(v->data)));
            break;
        case Kind::int64:
            out += std::to_string(std::get<int64_t>(v->data));
            break;
        case Kind::object: {
            out += '{';
            bool first = true;
            // Two members come out as { "a": 1, "b": 2 } and an empty object as { }.
            for (const Member& m : std::get<std::vector<Member>>(v->data)) {
                if (!first) out += ',';
                first = false;
                out += ' ';
                write_narrow(out, m.key);
                out += ": ";
                write_value(out, m.value.get());
            }
            out += " }";
            break;
        }
        case Kind::array: {
            out += '[';
            bool first = true;
            for (const Ref& e : std::get<std::vector<Ref>>(v->data)) {
                out += first ? " " : ", ";
                first = false;
                write_value(out, e.get());
            }
            out += " ]";
            break;
        }
        case Kind::string:
            write_narrow(out, std::get<std::string>(v->data));
            break;
        case Kind::wstring:
            out += "L\"";
            // Each UTF-16 unit becomes four hex digits, so A is written as \w0041 and a character
            // outside the basic plane as two such groups.
            for (char16_t u : std::get<std::u16string>(v->data)) {
                out += "\\w";
                out += kHex[(u >> 12) & 15];
                out += kHex[(u >> 8) & 15];
                out += kHex[(u >> 4) & 15];
                out += kHex[u & 15];
            }
            out += '"';
            break;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an integer the way "%d" reads a string: leading white space, optional
// sign, digits; anything that does not start like a number gives nothing.
bool scan_integer(const std::string& s, int64_t& out) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // from_chars accepts a minus sign but no plus, so the plus is skipped here.
    if (i < s.size() && s[i] == '+') ++i;
    // Stops at the first character that is no digit, so "12abc" gives 12. A number beyond 64 bits
    // is an error, and the callers then return 0.
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), out);
    return r.ec == std::errc();
}

// Casting a double that is out of range or not a number is undefined, so those cases are settled
// before the cast, which drops the fraction.
int64_t clamp_to_int64(double d) {
    if (std::isnan(d)) return 0;
    // The literal is 2^63 as a double, one more than the largest int64_t, hence >= and not >.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

}  // namespace

// Unlike the constructor, which adopts a reference, this adds one first, so the lender's own
// reference stays valid.
Ref Ref::share(Value* borrowed) {
    take(borrowed);
    return Ref(borrowed);
}

Ref::Ref(const Ref& o) : p_(o.p_) {
    take(p_);
}

Ref::~Ref() {
    release(p_);
}

void take(Value* v) {
    // Relaxed order is enough: the caller's side already keeps the node alive, and only the count
    // itself must be exact.
    if (v) v->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(Value* v) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier use of the node complete before it is
    // deleted.
    if (v && v->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete v;
}

Kind kind_of(const Value* v) {
    return v ? v->kind : Kind::null;
}

Ref boolean(bool b) {
    return make(Kind::boolean, b);
}
Ref number(double d) {
    return make(Kind::dbl, d);
}
Ref integer(int32_t i) {
    // Stored as an int64_t like the wide kind, so as_int64 can read both the same way.
    return make(Kind::int32, int64_t{i});
}
Ref int64(int64_t i) {
    return make(Kind::int64, i);
}
Ref object() {
    return make(Kind::object, std::vector<Member>{});
}
Ref array() {
    return make(Kind::array, std::vector<Ref>{});
}
Ref string(std::string_view text) {
    return make(Kind::string, std::string(text));
}
Ref wstring(std::u16string_view text) {
    return make(Kind::wstring, std::u16string(text));
}

// Two digits per byte, high half first: the bytes 15 and 160 become "0fa0". as_bytes reverses
// this.
Ref bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::string s(2 * n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = kHex[p[i] >> 4];
        s[2 * i + 1] = kHex[p[i] & 15];
    }
    return make(Kind::string, std::move(s));
}

void object_add(Value* obj, std::string_view key, Ref value) {
    auto* m = payload<std::vector<Member>>(obj, Kind::object);
    // The value was handed over, so for anything but an object it is released on return.
    if (!m) return;
    for (auto it = m->begin(); it != m->end(); ++it) {
        if (it->key == key) {
            m->erase(it);
            break;
        }
    }
    m->push_back({std::string(key), std::move(value)});
}

// The result holds its own reference and outlives the object. An empty Ref means either a missing
// key or a member that is null.
Ref object_get(const Value* obj, std::string_view key) {
    if (const auto* m = payload<std::vector<Member>>(obj, Kind::object))
        for (const Member& e : *m)
            if (e.key == key) return e.value;
    return Ref();
}

// The reference points into the node: it must not be used after the node goes, and adding a member
// invalidates iterators over it.
const std::vector<Member>& members(const Value* obj) {
    static const std::vector<Member> none;
    const auto* m = payload<std::vector<Member>>(obj, Kind::object);
    return m ? *m : none;
}

void array_append(Value* arr, Ref value) {
    if (auto* a = payload<std::vector<Ref>>(arr, Kind::array)) a->push_back(std::move(value));
}

size_t array_length(const Value* arr) {
    const auto* a = payload<std::vector<Ref>>(arr, Kind::array);
    return a ? a->size() : 0;
}

// Null stands for a null element as well as an index past the end; array_length tells them apart.
// The pointer is good only while something still holds the element.
Value* array_at(const Value* arr, size_t i) {
    const auto* a = payload<std::vector<Ref>>(arr, Kind::array);
    return a && i < a->size() ? (*a)[i].get() : nullptr;
}

int32_t as_int(const Value* v) {
    switch (kind_of(v)) {
        case Kind::boolean:
            return std::get<bool>(v->data) ? 1 : 0;
        case Kind::dbl: {
            // Clamped in two steps, first to 64 bits and then to 32: 3e9 gives 2147483647, and
            // -2.9 gives -2.
            int64_t i = clamp_to_int64(std::get<double>(v->data));
            if (i > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
            if (i < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
            return static_cast<int32_t>(i);
        }
        case Kind::int32:
            return static_cast<int32_t>(std::get<int64_t>(v->data));
        case Kind::string: {
            int64_t i;
            return scan_integer(std::get<std::string>(v->data), i) ? static_cast<int32_t>(i) : 0;
        }
        default:
            return 0;  // int64 values are deliberately not narrowed
    }
}

int64_t as_int64(const Value* v) {
    switch (kind_of(v)) {
        case Kind::boolean:
            return std::get<bool>(v->data) ? 1 : 0;
        case Kind::dbl:
            return clamp_to_int64(std::get<double>(v->data));
        case Kind::int32:
        case Kind::int64:
            return std::get<int64_t>(v->data);
        case Kind::string: {
            int64_t i;
            return scan_integer(std::get<std::string>(v->data), i) ? i : 0;
        }
        default:
            return 0;
    }
}

// Strings and containers are false whatever they hold, even the string "true".
bool as_bool(const Value* v) {
    switch (kind_of(v)) {
        case Kind::boolean:
            return std::get<bool>(v->data);
        case Kind::dbl:
            return std::get<double>(v->data) != 0;
        case Kind::int32:
        case Kind::int64:
            return std::get<int64_t>(v->data) != 0;
        default:
            return false;
    }
}

// Strings are not parsed here, unlike in the integer readers, and give 0. Integers beyond 2^53 may
// be rounded.
double as_double(const Value* v) {
    switch (kind_of(v)) {
        case Kind::boolean:
            return std::get<bool>(v->data) ? 1 : 0;
        case Kind::dbl:
            return std::get<double>(v->data);
        case Kind::int32:
        case Kind::int64:
            return static_cast<double>(std::get<int64_t>(v->data));
        default:
            return 0;
    }
}

const std::u16string* as_wstring(const Value* v) {
    return payload<std::u16string>(v, Kind::wstring);
}
const std::string* as_string(const Value* v) {
    return payload<std::string>(v, Kind::string);
}

// On a bad digit the bytes before it have already been written, so out is meaningful only when the
// result is true.
bool as_bytes(const Value* v, void* out, size_t n) {
    const std::string* s = as_string(v);
    if (!s || s->size() != 2 * n) return false;
    auto* p = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < n; ++i) {
        int hi = hex_digit((*s)[2 * i]), lo = hex_digit((*s)[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        p[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

std::string write(const Value* v) {
    std::string out;
    write_value(out, v);
    return out;
}

// The text is kept in the node, so the reference lasts until the next call for the same node or
// the node's release. As this changes the node, use write for a tree that threads share.
const std::string& to_text(Value* v) {
    static const std::string null_text = "null";
    if (!v) return null_text;
    v->text.clear();
    write_value(v->text, v);
    return v->text;
}

}  // namespace pm::json
