#include "core/phone_credential.h"

#include "core/profile_store.h"
#include "platform/base/text.h"
#include "platform/engine/engine.h"
#include "platform/io/json_reply.h"
#include "platform/io/log.h"
#include "platform/io/storage.h"

#include <nlohmann/json.hpp>

namespace tavrosk::phone_credential {

namespace {

constexpr std::size_t max_length = 128;

std::string path_of(const Engine& engine, const std::string& id) { return engine.data_dir() + "/" + file_name(id); }

} // namespace

std::string file_name(const std::string& id) { return "credencial_" + id + ".key"; }

bool well_formed(std::string_view text)
{
    if (text.empty() || text.size() > max_length)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string held(Engine& engine, const std::string& id)
{
    if (!profile::safe_id(id))
        return {};
    const auto bytes = engine.storage().read_all(path_of(engine, id));
    if (!bytes)
        return {};
    std::string text(bytes->begin(), bytes->end());
    return well_formed(text) ? text : std::string();
}

bool keep_from_reply(Engine& engine, const std::string& id, const std::string& reply)
{
    if (!profile::safe_id(id))
        return false;
    const nlohmann::json parsed = json_reply::parse(reply);
    const auto member = parsed.is_object() ? parsed.find(field) : parsed.end();
    if (!parsed.is_object() || member == parsed.end()) {
        forget(engine, id);
        return true;
    }
    if (!member->is_string() || !well_formed(member->get<std::string>())) {
        engine.log().line("<pelmar>Credencial do aparelho recusada: formato inválido");
        forget(engine, id);
        return false;
    }
    const std::string credential = member->get<std::string>();
    std::string error;
    engine.storage().make_dirs(engine.data_dir());
    if (!engine.storage().write(
            path_of(engine, id), std::vector<std::uint8_t>(credential.begin(), credential.end()), error)) {
        engine.log().line("<pelmar>Erro ao guardar a credencial do aparelho: " + error);
        return false;
    }
    return true;
}

void forget(Engine& engine, const std::string& id)
{
    if (!profile::safe_id(id))
        return;
    const std::string path = path_of(engine, id);
    if (engine.storage().exists(path))
        engine.storage().remove(path);
}

void add_to(FormFields& form, Engine& engine, const std::string& id)
{
    if (std::string credential = held(engine, id); !credential.empty())
        form.emplace_back(field, std::move(credential));
}

} // namespace tavrosk::phone_credential
