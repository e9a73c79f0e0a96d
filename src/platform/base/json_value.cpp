#include "platform/base/json_value.h"

#include <nlohmann/json.hpp>

namespace tavrosk {

JsonValue::JsonValue()
    : m_value(std::make_unique<nlohmann::json>())
{
}

JsonValue::JsonValue(const nlohmann::json& value)
    : m_value(std::make_unique<nlohmann::json>(value))
{
}

JsonValue::JsonValue(const JsonValue& other)
    : JsonValue(*other)
{
}

// The moved-from side keeps a value of its own (null), so it stays usable.
JsonValue::JsonValue(JsonValue&& other) noexcept
    : m_value(std::make_unique<nlohmann::json>(std::move(*other.m_value)))
{
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    *m_value = *other;
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    *m_value = std::move(*other.m_value);
    return *this;
}

JsonValue::~JsonValue() = default;

} // namespace tavrosk
