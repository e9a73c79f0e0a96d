#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrosk::school {

std::string escape_html(std::string_view text);
std::string url_encode(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
std::string decimal(double value); // one decimal, with a comma

// A page as it is built. Text goes in escaped: only markup typed in the code as a string literal
// goes in as it stands, so a student named "<script>" shows as text wherever a page puts the name,
// attributes included.
class Html {
public:
    template <std::size_t N> Html& operator<<(const char (&markup)[N])
    {
        m_text.append(markup, N - 1);
        return *this;
    }
    Html& operator<<(std::string_view text);
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Html& operator<<(T number)
    {
        m_text += std::to_string(number);
        return *this;
    }
    Html& operator<<(const Html& built);

    const std::string& text() const { return m_text; }
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
};

struct PageUser {
    std::string name; // empty on the sign-in page
    std::string role;
    std::string csrf; // of the sign-out form
    bool coordinator = false; // sees the staff's page
};

// A whole page: head, the signed-in bar with its sign-out form, and the body given.
std::string page_shell(std::string_view title, const PageUser& user, const Html& body,
    std::initializer_list<std::string_view> styles = {}, std::initializer_list<std::string_view> scripts = {});

} // namespace tavrosk::school
