#pragma once

#include "core/functions_class.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"

#include <string>
#include <vector>

namespace tavrosk {

// The profile picker: one button per profile found on the phone; pressing one loads that
// student's profile and opens the main menu.
class selectusers : public Behaviour {
public:
    static constexpr const char* kind = "selectusers";
    static void describe(Binder<selectusers>& b);

    static constexpr std::size_t max_entries = 100;
    static constexpr std::size_t label_chars = 25;

    Ref<FunctionsClass> Functions;
    ObjectRef loading;
    ObjectRef UserList;
    std::vector<ObjectRef> users = std::vector<ObjectRef>(max_entries);
    ObjectRef Modelo_user;
    int array_tamanho = 0;

    void start() override;

    void chamaUser(int i);
    void GotoLogin();
    void GotoMenu();

    // The list's content height for a number of profiles: a page per six entries.
    static float content_height(int profiles);
    // What an entry shows for an id: at most 25 characters, a longer id cut and ended by "...".
    static std::string entry_label(const std::string& id);
};

} // namespace tavrosk
