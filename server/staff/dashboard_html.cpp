/*
 * Turns text, times and numbers into what pages show, and wraps a finished body in the shared page
 * frame. page_shell() escapes the title and the user's fields itself but takes the body as HTML,
 * so whoever builds the body must first pass its text through escape_html(). Both time formats go
 * through local(), which moves the time to UTC-3 before splitting it into fields.
 */
#include "server/staff/dashboard_html.h"

#include <cstdio>
#include <ctime>

namespace tavrosk::school {

// Works in one pass, so the ampersand of an entity just written isn't escaped again. Both quote
// marks are covered, which lets the result stand in an attribute value with either kind of quotes.
std::string escape_html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string url_encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes above 127 would be negative and index kHex out of range; as
        // unsigned, é in UTF-8 gives %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// Folds only ASCII letters, so É and é count as different.
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

namespace {

std::tm local(std::int64_t seconds)
{
    // Shifting first and then reading the result as UTC keeps the server's own time zone out of
    // it: 0 becomes 31/12/1969 21:00.
    const std::time_t shifted = static_cast<std::time_t>(seconds - 3 * 3600);
    std::tm tm {};
    gmtime_r(&shifted, &tm);
    return tm;
}

} // namespace

std::string format_time(std::int64_t seconds)
{
    const std::tm tm = local(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
        tm.tm_hour, tm.tm_min);
    return text;
}

// The date is the first ten characters of format_time(), so a change to that layout must keep the
// date in front.
std::string format_date(std::int64_t seconds) { return format_time(seconds).substr(0, 10); }

std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    for (char& c : out) {
        c = c == '.' ? ',' : c;
    }
    return out;
}

std::string page_shell(std::string_view title, const PageUser& user, std::string_view body,
    std::initializer_list<std::string_view> styles, std::initializer_list<std::string_view> scripts)
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        + escape_html(title) + " · Tavrosk</title>\n<link rel=\"stylesheet\" href=\"/painel/static/painel.css\">\n";
    for (const std::string_view style : styles) {
        page += "<link rel=\"stylesheet\" href=\"/painel/static/" + std::string(style) + "\">\n";
    }
    for (const std::string_view script : scripts) {
        page += "<script defer src=\"/painel/static/" + std::string(script) + "\"></script>\n";
    }
    page += "</head>\n<body>\n<a class=\"skip\" href=\"#main\">Ir para o conteúdo</a>\n<header>\n"
            "<a class=\"brand\" href=\"/painel/\">Tavrosk · Progresso dos alunos</a>\n";
    // An empty name means nobody is signed in, so there is no sign-out form.
    if (!user.name.empty()) {
        page += "<form class=\"sign-out\" method=\"post\" action=\"/painel/sair\">\n<span>" + escape_html(user.name)
            + " · " + escape_html(user.role) + "</span>\n<input type=\"hidden\" name=\"csrf\" value=\""
            + escape_html(user.csrf) + "\">\n<button type=\"submit\">Sair</button>\n</form>\n";
    }
    page += "</header>\n<main id=\"main\">\n";
    page += body;
    page += "</main>\n</body>\n</html>\n";
    return page;
}

} // namespace tavrosk::school
