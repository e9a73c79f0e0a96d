#include "screens/profile_picker.h"

#include "core/data_model.h"
#include "core/profile_store.h"
#include "platform/engine/engine.h"
#include "platform/io/storage.h"
#include "platform/scene/scene.h"
#include "platform/base/text.h"
#include "platform/ui/widgets.h"
#include "screens/sign_in_common.h"

namespace tavrosk {

namespace {
// The engine has no layout group, so the picker stacks its entries itself, from the top.
constexpr float entry_top_margin = 40;
constexpr float entry_gap = 30;
} // namespace

void selectusers::describe(Binder<selectusers>& b)
{
    b.field("Functions", &selectusers::Functions)
        .field("loading", &selectusers::loading)
        .field("UserList", &selectusers::UserList)
        .field("users", &selectusers::users)
        .field("Modelo_user", &selectusers::Modelo_user)
        .field("array_tamanho", &selectusers::array_tamanho)
        .op("chamaUser", &selectusers::chamaUser)
        .op("GotoLogin", &selectusers::GotoLogin)
        .op("GotoMenu", &selectusers::GotoMenu)
        .loads("login_intro")
        .loads("menu");
}

// The division is on integers, so the height grows in steps: 0 to 5 profiles give 1224, 6 to 11
// give 3272, and 12 give 5320.
float selectusers::content_height(int profiles) { return 2048.0f * float(profiles / 6) + 1024.0f + 200.0f; }

std::string selectusers::entry_label(const std::string& id)
{
    if (utf8_length(id) > label_chars) {
        // A cut that ends at a dot of the address would read as four dots.
        std::string cut = utf8_substr(id, 0, label_chars);
        while (!cut.empty() && cut.back() == '.')
            cut.pop_back();
        return cut + "...";
    }
    return sanitize_utf8(id);
}

void selectusers::start()
{
    const DataModel& m = model();
    Log& log = engine().log();
    for (std::size_t index = 0; index < m.users.size(); ++index) {
        const Text& user = m.users[index];
        if (!user)
            continue;
        log.line("<pelmar>user " + std::to_string(index) + " tamanho " + std::to_string(utf8_length(*user)));
        if (!user->empty())
            ++array_tamanho;
    }
    log.line("Temos: " + std::to_string(array_tamanho));

    Object* list = UserList.get();
    Object* content = list ? list->child(0) : nullptr;
    if (content)
        content->rect().size.y = content_height(array_tamanho);
    if (auto* scroll = list ? list->get<ScrollList>() : nullptr)
        scroll->scroll_to_top();

    const Object* model_entry = Modelo_user.get();
    Object* btns = scene().find("btns");
    if (!model_entry || !btns) {
        log.line("<pelmar>Lista de perfis sem modelo ou sem \"btns\"");
        return;
    }
    Vec2 screen = engine().screen_size();
    // Starting place for a clone, (560, 480) on a 1080 by 1920 screen; an entry with a rect is
    // placed again below.
    Vec3 at { float(int(screen.x) / 2 + 20), float(int(screen.y) / 4), 0 };
    float entry_height = model_entry->has_rect() ? model_entry->rect_if()->size.y : 0;
    // Capped at max_entries, the size users is created with, because users[i] is written
    // unchecked. Reading slots 0 to count - 1 relies on the filled ones coming first.
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(array_tamanho), max_entries);
    for (std::size_t i = 0; i < count; ++i) {
        Object& entry = scene().instantiate(*model_entry, nullptr, at, Vec3 {});
        users[i] = entry.ref();
        entry.set_parent(btns);
        entry.set_name("user" + std::to_string(i));
        if (entry.has_rect()) {
            RectLayout& r = entry.rect();
            r.anchor_min = r.anchor_max = { 0.5f, 1 };
            r.pivot = { 0.5f, 1 };
            // Entries hang from the top centre, so offsets are negative: for a height of 100 they
            // are -40, -170 and -300.
            r.anchored_position = { 0, -(entry_top_margin + float(i) * (entry_height + entry_gap)) };
        }
        const Text& id = m.users[i];
        if (!id)
            continue;
        if (Object* label_object = entry.child(0))
            if (auto* label = label_object->get<Label>())
                label->text = entry_label(*id);
        entry.set_local_scale({ 1, 1, 1 });
        if (auto* button = entry.get<Button>()) {
            // The listener looks the picker up through a Ref at press time and does nothing if it
            // is gone; the index is copied, as i moves on.
            Ref<selectusers> self = object().ref_to<selectusers>();
            int index = static_cast<int>(i);
            button->on_click.add_listener([self, index] {
                if (selectusers* picker = self.get())
                    picker->chamaUser(index);
            });
        }
    }
}

void selectusers::chamaUser(int i)
{
    DataModel& m = model();
    if (i < 0 || static_cast<std::size_t>(i) >= m.users.size() || !m.users[static_cast<std::size_t>(i)]) {
        engine().log().line("<pelmar>Perfil inexistente: " + std::to_string(i));
        return;
    }
    std::string id = *m.users[static_cast<std::size_t>(i)];
    Log& log = engine().log();
    log.line("cliquei no user >" + id);
    // An "@" is what tells an address from a student number, and only the matching field is
    // written.
    if (id.find('@') != std::string::npos)
        m.email = id;
    else
        m.matricula = id;
    log.line("USER SALVO: " + m.email.value_or("") + " || " + m.matricula.value_or(""));
    if (!Functions) {
        log.line("<pelmar>Sem serviço para carregar o perfil");
        return;
    }
    // The picker is reached with a cleared model, so a profile that reads well is the one thing
    // that sets logado: a file that is there but still leaves it unset could not be read.
    std::string path = profile::path_of(engine().data_dir(), m, profile::id_of(m));
    // Taken before Load so that it tells what was on disk beforehand. A profile with no file still
    // goes on to the menu; an existing file that leaves logado unset keeps the picker open.
    bool had_file = engine().storage().exists(path);
    Functions->Load();
    if (had_file && !m.logado) {
        log.line("<pelmar>Perfil não pôde ser lido: " + path);
        return;
    }
    engine().load_scene("menu", loading);
}

void selectusers::GotoLogin() { engine().load_scene("login_intro", loading); }

void selectusers::GotoMenu() { engine().load_scene("menu", loading); }

} // namespace tavrosk
