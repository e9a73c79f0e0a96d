#include "screens/sign_in_common.h"

#include "core/functions_class.h"
#include "core/phone_credential.h"
#include "platform/io/json_reply.h"
#include "platform/io/log.h"
#include "platform/base/text.h"
#include "protocol/student_pin.h"

#include <nlohmann/json.hpp>

namespace tavrosk::sign_in {

bool entry_is_safe(std::string_view entry)
{
    // Bytes are taken as unsigned so that those of accented UTF-8 letters, 0x80 and up, cannot
    // turn negative and fall below 0x20. An empty entry passes.
    for (unsigned char c : entry)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool account_not_found(std::string_view reply) { return utf8_length(reply) == 25; }

namespace {
std::string text_member(const std::string& reply, const char* member)
{
    nlohmann::json parsed = json_reply::parse(reply);
    if (!parsed.is_object())
        return {};
    auto it = parsed.find(member);
    return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

std::string reply_name(const std::string& reply) { return text_member(reply, "name"); }

std::string reply_pin(const std::string& reply) { return text_member(reply, protocol::kPinMember); }

std::string loggable_reply(const std::string& reply)
{
    nlohmann::json parsed = json_reply::parse(reply);
    auto it = parsed.is_object() ? parsed.find(phone_credential::field) : parsed.end();
    if (!parsed.is_object() || it == parsed.end() || !it->is_string() || it->get<std::string>().empty())
        return reply;
    std::string shown = reply;
    const std::string secret = it->get<std::string>();
    for (auto at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at))
        shown.replace(at, secret.size(), "***");
    return shown;
}

void show_message(const Ref<FunctionsClass>& functions, Log& log, const std::string& msg)
{
    if (functions)
        functions->ShowMsg(msg);
    else
        log.line("<pelmar>Sem serviço para a mensagem: " + msg);
}

} // namespace tavrosk::sign_in
