#include "server/transport/static_files.h"

#include "server/transport/text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tavrosk::school {

namespace fs = std::filesystem;

namespace {

// A file up to this size is read whole; a larger one is streamed by the transport.
constexpr std::uintmax_t kReadWhole = 64 * 1024;

struct FileType {
    const char* extension;
    const char* type;
};

// What the build holds; anything else goes as bytes.
constexpr FileType kTypes[] = {
    { ".html", "text/html; charset=utf-8" },
    { ".js", "text/javascript; charset=utf-8" },
    { ".wasm", "application/wasm" },
    { ".data", "application/octet-stream" },
    { ".webmanifest", "application/manifest+json" },
    { ".json", "application/json; charset=utf-8" },
    { ".css", "text/css; charset=utf-8" },
    { ".png", "image/png" },
    { ".jpg", "image/jpeg" },
    { ".svg", "image/svg+xml" },
    { ".ogg", "audio/ogg" },
    { ".wav", "audio/wav" },
    { ".ttf", "font/ttf" },
    { ".txt", "text/plain; charset=utf-8" },
};

const char* type_of(std::string_view path)
{
    for (const auto& t : kTypes) {
        const std::string_view ext = t.extension;
        if (path.size() > ext.size() && path.substr(path.size() - ext.size()) == ext) {
            return t.type;
        }
    }
    return "application/octet-stream";
}

// The path's segments, percent-decoded; nullopt for any that could name something outside the
// folder or that no file of ours has.
std::optional<std::string> safe_relative(std::string_view path)
{
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::string out;
    std::string segment;
    auto end_segment = [&]() -> bool {
        if (segment == "." || segment == ".." || (!segment.empty() && segment.front() == '.')) {
            return false; // no dot segments, and no hidden files (.git, .htaccess)
        }
        if (!segment.empty()) {
            if (!out.empty()) {
                out += '/';
            }
            out += segment;
        }
        segment.clear();
        return true;
    };
    for (std::size_t i = 1; i < path.size(); ++i) {
        char c = path[i];
        if (c == '/') {
            if (!end_segment()) {
                return std::nullopt;
            }
            continue;
        }
        if (c == '%') {
            const int hi = i + 2 < path.size() ? hex_value(path[i + 1]) : -1;
            const int lo = i + 2 < path.size() ? hex_value(path[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
            if (c == '/') {
                return std::nullopt; // an encoded slash would join segments the checks saw apart
            }
        }
        if (c == '\0' || c == '\\') {
            return std::nullopt;
        }
        segment += c;
    }
    if (!end_segment()) {
        return std::nullopt;
    }
    return out;
}

bool accepts_gzip(const HttpRequest& request)
{
    const std::string_view accepted = request.header("Accept-Encoding").value_or("");
    // Enough for what browsers send ("gzip, deflate, br"); a q=0 refusal of gzip is not seen.
    return accepted.find("gzip") != std::string_view::npos;
}

// The file's identity for caching: its size and modification time, and which encoding is sent.
std::string etag_of(std::uintmax_t size, fs::file_time_type modified, bool gzip)
{
    const auto ticks = modified.time_since_epoch().count();
    char text[64];
    std::snprintf(text, sizeof text, "\"%jx-%llx%s\"", size, static_cast<unsigned long long>(ticks), gzip ? "-gz" : "");
    return text;
}

bool matches(std::string_view if_none_match, std::string_view etag)
{
    if (if_none_match == "*") {
        return true;
    }
    std::size_t start = 0;
    while (start < if_none_match.size()) {
        std::size_t comma = if_none_match.find(',', start);
        std::string_view tag
            = if_none_match.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!tag.empty() && tag.front() == ' ') {
            tag.remove_prefix(1);
        }
        while (!tag.empty() && tag.back() == ' ') {
            tag.remove_suffix(1);
        }
        if (tag.starts_with("W/")) {
            tag.remove_prefix(2);
        }
        if (tag == etag) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return false;
}

} // namespace

StaticFiles::StaticFiles(const std::string& root)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonical, ec)) {
        throw std::runtime_error("the app folder " + root + " is not a folder");
    }
    m_root = canonical.string();
}

std::optional<HttpReply> StaticFiles::answer(const HttpRequest& request) const
{
    if (request.method != "GET" && request.method != "HEAD") {
        return std::nullopt;
    }
    std::optional<std::string> relative = safe_relative(request.path());
    if (!relative) {
        return std::nullopt;
    }
    if (relative->empty()) {
        *relative = "index.html";
    }
    std::error_code ec;
    const fs::path wanted = fs::path(m_root) / *relative;
    // Symbolic links are followed only as far as they stay inside the folder.
    const fs::path real = fs::canonical(wanted, ec);
    if (ec || !fs::is_regular_file(real, ec)) {
        return std::nullopt;
    }
    const std::string real_text = real.string();
    if (real_text.size() <= m_root.size() || real_text.compare(0, m_root.size(), m_root) != 0
        || real_text[m_root.size()] != '/') {
        return std::nullopt;
    }

    fs::path sent = real;
    bool gzip = false;
    if (accepts_gzip(request)) {
        fs::path packed = real;
        packed += ".gz";
        const fs::path packed_real = fs::canonical(packed, ec);
        if (!ec && fs::is_regular_file(packed_real, ec)
            && packed_real.string().compare(0, m_root.size() + 1, m_root + "/") == 0) {
            sent = packed_real;
            gzip = true;
        }
    }
    const std::uintmax_t size = fs::file_size(sent, ec);
    const fs::file_time_type modified = fs::last_write_time(sent, ec);
    if (ec) {
        return std::nullopt;
    }

    HttpReply reply;
    reply.content_type = type_of(real_text);
    reply.outcome = "file";
    const std::string etag = etag_of(size, modified, gzip);
    // Every use asks again, and an unchanged file costs a 304 and no body.
    reply.headers = { { "ETag", etag }, { "Cache-Control", "no-cache" }, { "Vary", "Accept-Encoding" },
        { "X-Content-Type-Options", "nosniff" },
        // The app runs in no other site's frame and loads no plugins; its own page keeps an inline
        // script, so scripts are not restricted here.
        { "Content-Security-Policy", "frame-ancestors 'none'; object-src 'none'; base-uri 'self'" },
        { "X-Frame-Options", "DENY" } };
    if (gzip) {
        reply.headers.emplace_back("Content-Encoding", "gzip");
    }
    if (const auto tags = request.header("If-None-Match"); tags && matches(*tags, etag)) {
        reply.status = 304;
        reply.outcome = "not_modified";
        return reply;
    }
    if (size > kReadWhole) {
        reply.file = sent.string();
        return reply;
    }
    std::ifstream in(sent, std::ios::binary);
    reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        return std::nullopt;
    }
    return reply;
}

} // namespace tavrosk::school
