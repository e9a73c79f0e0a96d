#include "platform/io/json_reply.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <string>

using namespace tavrosk;

namespace {

TEST(JsonReply, RefusesOnlyTextNestedBeyondTheLimit)
{
    struct Case {
        std::string text;
        bool too_deep;
    } cases[] = {
        { "[{\"a\":\"1\"}]", false },
        { "[[[\"x\"]]]", false }, // exactly the limit
        { "[[[[\"x\"]]]]", true },
        { "[{\"a\":{\"b\":[]}}]", true },
        { "[[],[],[],[],[]]", false }, // siblings do not add up
        { "[\"[[[[[[\", \"{{{{\"]", false }, // brackets inside texts do not count
        { "[\"\\\"[[[[\"]", false }, // nor after an escaped quote
        { "[\"\\\\\",[[[1]]]]", true }, // an escaped backslash ends before the quote that closes
        { std::string(100000, '[') + std::string(100000, ']'), true },
        { "]]]]][[[", false }, // stray closers never make room below zero
        { "not json", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_reply::too_deep(c.text, 3), c.too_deep) << c.text.substr(0, 40);
}

TEST(JsonReply, ParsesWhatIsWithinAndDiscardsTheRest)
{
    EXPECT_EQ(json_reply::parse("[{\"a\":\"1\"}]"), nlohmann::json::parse("[{\"a\":\"1\"}]"));
    EXPECT_TRUE(json_reply::parse(std::string(200000, '[') + std::string(200000, ']')).is_discarded());
    EXPECT_TRUE(json_reply::parse("[1,").is_discarded());
    EXPECT_TRUE(json_reply::parse("").is_discarded());
}

} // namespace
