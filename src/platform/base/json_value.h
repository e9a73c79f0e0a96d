#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tavrosk {

// A JSON value that a header can hold as a member while naming only json_fwd.hpp; it copies as
// the value does. Starts as null.
class JsonValue {
public:
    JsonValue();
    JsonValue(const nlohmann::json& value);
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    nlohmann::json& operator*() { return *m_value; }
    const nlohmann::json& operator*() const { return *m_value; }
    nlohmann::json* operator->() { return m_value.get(); }
    const nlohmann::json* operator->() const { return m_value.get(); }

private:
    std::unique_ptr<nlohmann::json> m_value; // never null, a moved-from value included
};

} // namespace tavrosk
