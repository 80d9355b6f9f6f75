// The JSON value model of the system's dialect.
//
// A value is a reference-counted node; the absent value (a null pointer) is
// JSON null. `Ref` owns one reference and releases it when it goes; functions
// that take a `Ref` take over the caller's reference. Member lookup hands out
// a new reference; array indexing lends one. Nodes are not synchronised: one
// thread builds or reads a tree at a time (reference counts themselves are
// atomic, so finished trees may be shared read-only).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pm::json {

enum class Kind : uint8_t { null, boolean, dbl, int32, int64, object, array, string, wstring };

class Value;

class Ref {
  public:
    Ref() = default;
    explicit Ref(Value* adopt) : p_(adopt) {}  // takes over an owned reference
    static Ref share(Value* borrowed);         // adds a reference
    Ref(const Ref& o);
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref();

    Value* get() const { return p_; }
    Value* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    Value* detach() { return std::exchange(p_, nullptr); }

  private:
    Value* p_ = nullptr;
};

struct Member {
    std::string key;
    Ref value;
};

// A node. Use the functions below rather than its fields: they keep the
// kind and the payload in step.
class Value {
  public:
    using Data = std::variant<bool, double, int64_t, std::vector<Member>, std::vector<Ref>,
                              std::string, std::u16string>;
    Value(Kind k, Data d) : kind(k), data(std::move(d)) {}
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    std::atomic<int> refs{1};
    const Kind kind;
    Data data;
    std::string text;  // what to_text last wrote
};

// Reference handling; both accept the absent value.
void take(Value* v);
void release(Value* v);

Kind kind_of(const Value* v);

// Constructors.
inline Ref null() {
    return Ref();
}
Ref boolean(bool b);
Ref number(double d);
Ref integer(int32_t i);
Ref int64(int64_t i);
Ref object();
Ref array();
Ref string(std::string_view text);
Ref wstring(std::u16string_view text);
// A string of 2n lowercase hex digits.
Ref bytes(const void* data, size_t n);

// Objects. Adding an existing key drops the old member and appends the new
// one at the end. get returns the first member with exactly that key.
void object_add(Value* obj, std::string_view key, Ref value);
Ref object_get(const Value* obj, std::string_view key);
// Members in stored order; empty for anything but an object.
const std::vector<Member>& members(const Value* obj);

// Arrays.
void array_append(Value* arr, Ref value);
size_t array_length(const Value* arr);
Value* array_at(const Value* arr, size_t i);  // borrowed; absent past the end

// Scalar readers.
int32_t as_int(const Value* v);
int64_t as_int64(const Value* v);
bool as_bool(const Value* v);
double as_double(const Value* v);
const std::u16string* as_wstring(const Value* v);  // null unless a wide string
const std::string* as_string(const Value* v);      // null unless a narrow string
// n bytes from a string of exactly 2n hex digits (either case).
bool as_bytes(const Value* v, void* out, size_t n);

// Writer: the value's text; the absent value is "null".
std::string write(const Value* v);
const std::string& to_text(Value* v);

// Reader. Gives the value, or the absent value with *error set to one of the
// codes below (0 on success). Text ends at `text.size()` or at a zero byte.
enum ParseError {
    kSuccess = 0,
    kContinue,
    kDepth,
    kEndOfData,
    kUnexpectedChar,
    kNullExpected,
    kBooleanExpected,
    kNumberExpected,
    kArraySeparator,
    kPropertyName,
    kPropertySeparator,
    kValueSeparator,
    kInvalidString,
    kInvalidWideString,
    kExpectedComment,
};
inline constexpr int kMaxDepth = 31;

Ref parse(std::string_view text, int* error = nullptr);
const char* parse_error_text(int code);

}  // namespace pm::json
