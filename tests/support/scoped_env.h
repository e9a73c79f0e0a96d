#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace tavrosk::test {

// Sets an environment variable (or unsets it, given nullptr) for the life of the object and then
// puts back what was there, unset included.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value)
        : m_name(std::move(name))
    {
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
        set(value);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* value)
    {
        if (value)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace tavrosk::test
