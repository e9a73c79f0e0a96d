#pragma once

#include "core/functions_class.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

namespace tavrosk {

// The first scene: shows for about a second, then loads the splash scene.
class initial : public Behaviour {
public:
    static constexpr const char* kind = "initial";
    static void describe(Binder<initial>& b);

    SceneName nextScene = "intro";
    bool obbisok = false;
    bool loading = false;
    bool replacefiles = false;

    void frame() override;
    void StartApp();

private:
    Routine start_up();
};

// The splash scene: scans for profile files and routes to the picker or the e-mail sign-in.
class intro : public Behaviour {
public:
    static constexpr const char* kind = "intro";
    static void describe(Binder<intro>& b);

    std::string nextScene = "YourSceneName";
    Ref<Picture> background;
    bool obbisok = false;
    std::string uriOfDatasetXMLInObb;
    std::string uriOfDatasetDATInObb;
    Ref<FunctionsClass> Functions;
    int array_tamanho = 0;

    void start() override;
    void gotoLogin();
    void gotoSelect();

private:
    Routine route();
};

} // namespace tavrosk
