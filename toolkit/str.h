// The toolkit's text: a UTF-16 string with value semantics and the helpers
// the windows need for paths and readable sizes and times. Every helper that
// produces text appends to the string it is called on.
//
// Paths here are native paths ("C:\docs\a.txt", "\" separators); the
// platform layer maps them to the host. Plain values; any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/base/format.h"

class t_str : public std::u16string {
  public:
    using std::u16string::u16string;
    t_str() = default;
    t_str(const std::u16string& s) : std::u16string(s) {}
    t_str(std::u16string&& s) : std::u16string(std::move(s)) {}
    explicit t_str(std::u16string_view s) : std::u16string(s) {}
    t_str(const t_str&) = default;
    t_str(t_str&&) = default;
    t_str& operator=(const t_str&) = default;
    t_str& operator=(t_str&&) = default;
    using std::u16string::operator=;
    virtual ~t_str() = default;

    // Adds "\" between the text and a non-empty part unless the text is
    // empty or already ends with one: "C:" + "x" and "C:\" + "x" both give
    // "C:\x".
    t_str& appendPathPart(std::u16string_view part);
    // Adds a suffix such as ".txt" unless the text already ends with it.
    t_str& appendSuffix(std::u16string_view part);
    // Parts starting with "." are suffixes, the others path parts; empty
    // parts are skipped.
    t_str& joinParts(std::initializer_list<std::u16string_view> parts);

    // The text after the last "\", or the whole text.
    const char16_t* fileNamePart() const;
    // The text after the last "."; null when there is none or a "\" follows it.
    const char16_t* extension() const;

    bool isFile() const;
    // A drive root ("E:\") that exists counts as a folder.
    bool isDirectory() const;
    // The path without its last part; "C:\a" gives "C:\" and "C:\" itself.
    // False (out untouched) when there is no "\" at index 2 or later.
    bool parentDirectory(t_str& out) const;

    // printf-style, with the conversions of the engine's formatter (%s and
    // %S take either kind of text, I64 marks a 64-bit integer); at most
    // 1024 characters are appended.
    template <typename... A>
    t_str& format(std::u16string_view pattern, const A&... values) {
        return appendFormatted(pm::wstrformat(pattern, values...));
    }

    // "1 KB" .. "2048 KB" up to 2 MiB, then whole MB up to 2 GiB, then GB;
    // each rounded up. Nothing for 0 (or a negative count).
    t_str& appendSizeText(int64_t bytes);
    // Local time "2024-03-05 07:08:09"; nothing for 0.
    t_str& appendTimeText(int64_t seconds);
    // "5分钟前", "3天后", "1分钟内" and so on while the distance from now is at
    // most limit seconds, else the time text; nothing for 0.
    t_str& appendRelativeTimeText(int64_t seconds, int64_t limit);
    t_str& appendRelativeTimeText(int64_t seconds, int64_t limit, int64_t now);

    // For the engine's paths: "/" becomes "\", then a leading drive
    // component turns into a drive ("\c\dir" -> "c:\dir", "\c" -> "c:").
    t_str& convertSlashes();

  private:
    t_str& appendFormatted(const std::u16string& text);
};
