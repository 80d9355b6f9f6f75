#include "cli/output.h"

#include <cstdio>

#include "cli/terminal.h"
#include "engine/base/codec.h"
#include "engine/base/fid.h"
#include "engine/json/json.h"
#include "platform/drives.h"
#include "platform/unicode.h"

namespace pm::cli {
namespace {

std::string narrow(const std::u16string& w) {
    return plat::narrow(w);
}

json::Ref text(std::u16string_view w) {
    return json::string(utf8(w));
}

void print_json(const json::Ref& doc) {
    std::printf("%s\n", json::write(doc.get()).c_str());
}

const char* state_name(int code) {
    switch (code) {
        case -1:
            return "no device";
        case 0:
            return "ready";
        case 1:
            return "backing up";
        default:
            return "unknown";
    }
}

}  // namespace

std::string utf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void print_status(const reply::Status& s, bool json) {
    if (json) {
        json::Ref o = json::object();
        json::object_add(o.get(), "code", json::int64(s.code));
        json::object_add(o.get(), "state", json::string(state_name(s.code)));
        json::object_add(o.get(), "summary", text(s.summary));
        if (s.progress) json::object_add(o.get(), "progress_permille", json::int64(*s.progress));
        if (s.progress_message)
            json::object_add(o.get(), "progress_message", text(*s.progress_message));
        if (s.file) json::object_add(o.get(), "file", text(*s.file));
        if (s.notice) json::object_add(o.get(), "notice", text(*s.notice));
        json::object_add(o.get(), "passes_done", json::int64(s.passes));
        json::object_add(o.get(), "skipped", json::int64(s.skipped));
        return print_json(o);
    }
    std::printf("%s\n", narrow(s.summary).c_str());
    if (s.progress_message) std::printf("%s\n", narrow(*s.progress_message).c_str());
    if (s.file) std::printf("file: %s\n", narrow(*s.file).c_str());
    if (s.notice) std::printf("notice: %s\n", narrow(*s.notice).c_str());
}

void print_devices(const std::vector<reply::Device>& list, bool json) {
    json::Ref arr = json::array();
    for (const reply::Device& d : list) {
        if (!json) {
            std::printf("%s  password: %s  size: %s  free: %s\n", narrow(d.path).c_str(),
                        d.has_password ? "yes" : "no", narrow(format_size(d.size)).c_str(),
                        narrow(format_size(d.free)).c_str());
            continue;
        }
        json::Ref o = json::object();
        json::object_add(o.get(), "path", text(d.path));
        json::object_add(o.get(), "has_password", json::boolean(d.has_password));
        json::object_add(o.get(), "size", json::int64(d.size));
        json::object_add(o.get(), "free", json::int64(d.free));
        json::array_append(arr.get(), std::move(o));
    }
    if (json) print_json(arr);
}

void print_versions(const std::vector<reply::Version>& list, bool json) {
    json::Ref arr = json::array();
    for (const reply::Version& v : list) {
        if (!json) {
            std::printf("%s  %s\n", format_time(v.date).c_str(), fid_text(v.commit).c_str());
            continue;
        }
        json::Ref o = json::object();
        json::object_add(o.get(), "time", json::int64(v.date));
        json::object_add(o.get(), "date", json::string(format_time(v.date)));
        json::object_add(o.get(), "commit", json::string(fid_text(v.commit)));
        json::array_append(arr.get(), std::move(o));
    }
    if (json) print_json(arr);
}

namespace {

json::Ref entry_json(std::u16string_view name, const reply::Entry& e) {
    json::Ref o = json::object();
    json::object_add(o.get(), "name", text(name));
    json::object_add(o.get(), "type", json::string(e.folder() ? "folder" : "file"));
    json::object_add(o.get(), "size", json::int64(e.size));
    json::object_add(o.get(), "mtime", json::int64(e.mtime));
    return o;
}

}  // namespace

void print_listing(const std::vector<reply::Entry>& entries, bool json) {
    json::Ref arr = json::array();
    for (const reply::Entry& e : entries) {
        if (json)
            json::array_append(arr.get(), entry_json(e.name, e));
        else
            std::printf("%s %12lld  %s  %s\n", e.folder() ? "d" : "-",
                        static_cast<long long>(e.size), format_time(e.mtime).c_str(),
                        narrow(e.name).c_str());
    }
    if (json) print_json(arr);
}

void print_file(const std::string& typed, const reply::Entry& file, bool json) {
    if (!json) {
        std::printf("%s  %llu bytes\n", typed.c_str(), static_cast<unsigned long long>(file.size));
        return;
    }
    json::Ref arr = json::array();
    json::array_append(arr.get(), entry_json(file.name, file));
    print_json(arr);
}

void print_subscriptions(const std::vector<reply::Subscription>& list, bool json) {
    json::Ref arr = json::array();
    for (const reply::Subscription& s : list) {
        if (!json) {
            std::printf("%s\n", narrow(s.local_path).c_str());
            continue;
        }
        json::Ref o = json::object();
        json::object_add(o.get(), "local_path", text(s.local_path));
        json::object_add(o.get(), "device_path", text(s.device_path));
        json::object_add(o.get(), "is_dir", json::boolean(s.is_dir));
        json::array_append(arr.get(), std::move(o));
    }
    if (json) print_json(arr);
}

namespace {

// The local path a person reads: the host path it names.
std::string host_text(std::u16string_view engine_path) {
    if (auto host = plat::native_to_host(engine_path)) return *host;
    return plat::narrow(engine_path);
}

std::string reason_text(const reply::SkippedFile& f) {
    if (f.reason == "symlink") return "symbolic link";
    if (f.reason == "pipe") return "special file (pipe)";
    if (f.reason == "socket") return "special file (socket)";
    if (f.reason == "device") return "special file (device)";
    if (f.reason == "too_long") return "path too long";
    if (f.reason == "unreadable")
        return f.error.empty() ? "not readable" : "not readable: " + f.error;
    return f.reason;
}

}  // namespace

void print_skipped(const reply::Skipped& s, bool json) {
    if (json) {
        json::Ref o = json::object();
        json::object_add(o.get(), "count", json::int64(s.count));
        json::object_add(o.get(), "time", json::int64(s.time));
        json::Ref arr = json::array();
        for (const reply::SkippedFile& f : s.list) {
            json::Ref e = json::object();
            json::object_add(e.get(), "path", text(plat::widen(host_text(f.path))));
            json::object_add(e.get(), "reason", json::string(f.reason));
            if (!f.error.empty()) json::object_add(e.get(), "error", json::string(f.error));
            json::array_append(arr.get(), std::move(e));
        }
        json::object_add(o.get(), "skipped", std::move(arr));
        return print_json(o);
    }
    for (const reply::SkippedFile& f : s.list)
        std::printf("%s  (%s)\n", host_text(f.path).c_str(), reason_text(f).c_str());
    if (s.count > static_cast<int64_t>(s.list.size()))
        std::printf("... and %lld more\n",
                    static_cast<long long>(s.count - static_cast<int64_t>(s.list.size())));
}

void print_skipped_counts(const std::vector<reply::Device>& devices) {
    for (const reply::Device& d : devices)
        if (d.skipped > 0)
            std::printf("%lld %s not backed up (pellomar-cli skipped %c:)\n",
                        static_cast<long long>(d.skipped), d.skipped == 1 ? "file" : "files",
                        d.letter);
}

std::string watch_line(const reply::Status& s, bool terminal) {
    std::string line = narrow(s.summary);
    if (s.progress_message) line += "  " + narrow(*s.progress_message);
    if (terminal && s.file) line += "  " + narrow(*s.file);
    return line;
}

}  // namespace pm::cli
