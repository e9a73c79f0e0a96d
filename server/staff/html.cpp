/*
 * Builds HTML pages so that text is escaped as it is added. The type of what is streamed into Html
 * decides: a string literal picks the header's template and goes in raw, a std::string or
 * string_view comes here and is escaped, and another Html is copied as it stands. page_shell()
 * relies on this for the values it inserts, then moves the finished text out.
 */
#include "server/staff/html.h"

#include <cstdio>

namespace tavrosk::school {

namespace {

// Appends to the caller's string, so streaming into a page needs no temporary. The bytes of
// multi-byte UTF-8 characters match no case and pass unchanged.
void append_escaped(std::string& out, std::string_view text)
{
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
}

} // namespace

std::string escape_html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

std::string url_encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Unsigned, so the shift and the mask each give an index from 0 to 15: a space, 0x20,
        // becomes %20.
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

// Only A to Z are folded; accented letters must match byte for byte.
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

std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    // With a dot as the decimal point, 12.34 is printed as 12.3 and the swap makes it 12,3.
    for (char& c : out) {
        c = c == '.' ? ',' : c;
    }
    return out;
}

Html& Html::operator<<(std::string_view text)
{
    append_escaped(m_text, text);
    return *this;
}

// The built part was escaped when its text went in; escaping it again would show its tags as text.
Html& Html::operator<<(const Html& built)
{
    m_text += built.m_text;
    return *this;
}

std::string page_shell(std::string_view title, const PageUser& user, const Html& body,
    std::initializer_list<std::string_view> styles, std::initializer_list<std::string_view> scripts)
{
    Html page;
    page << "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
         << title
         << " · Tavrosk</title>\n<link rel=\"stylesheet\" href=\"/painel/static/painel.css\">\n"
            "<link rel=\"icon\" href=\"/painel/static/icon-48.png\">\n";
    for (const std::string_view style : styles) {
        page << "<link rel=\"stylesheet\" href=\"/painel/static/" << style << "\">\n";
    }
    for (const std::string_view script : scripts) {
        page << "<script defer src=\"/painel/static/" << script << "\"></script>\n";
    }
    page << "</head>\n<body>\n<a class=\"skip\" href=\"#main\">Ir para o conteúdo</a>\n<header>\n"
            "<a class=\"brand\" href=\"/painel/\">Tavrosk · Progresso dos alunos</a>\n";
    // An empty name means nobody is signed in: no account links and no sign-out form.
    if (!user.name.empty()) {
        page << "<nav class=\"account\" aria-label=\"Conta\"><a href=\"/painel/sessoes\">Sessões</a>";
        if (user.coordinator) {
            page << " · <a href=\"/painel/equipe\">Equipe</a>";
        }
        page << "</nav>\n<form class=\"sign-out\" method=\"post\" action=\"/painel/sair\">\n<span>" << user.name
             << " · " << user.role << "</span>\n<input type=\"hidden\" name=\"csrf\" value=\"" << user.csrf
             << "\">\n<button type=\"submit\">Sair</button>\n</form>\n";
    }
    page << "</header>\n<main id=\"main\">\n" << body << "</main>\n</body>\n</html>\n";
    // take() moves the text out, so page must not be read after it.
    return page.take();
}

} // namespace tavrosk::school
