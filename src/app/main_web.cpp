// The browser build's start: the same app as the desktop's, on the web backends. The page has
// loaded the packed content into /content and the data folder from IndexedDB into /data
// before this runs.
#include "app/app_registry.h"
#include "core/settings.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/web/web_js.h"
#include "platform/web/web_player.h"
#include "platform/web/web_services.h"

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace tavrosk;

int main()
{
    // The school's service is the one that served the page, so no request crosses origins.
    if (char* origin = tvk_page_origin()) {
        app_settings().service_url = app_settings().branch_url = origin;
        std::free(origin);
    }
    static Registry registry;
    register_app_behaviours(registry);

    EngineConfig config;
    config.content_dir = "/content";
    config.data_dir = "/data";
    config.install_path = "/";
    static Engine engine(registry, config);
    engine.log().set_echo(tvk_log_to_console() != 0);
    engine.set_content(std::make_unique<web::PackedContent>(config.content_dir));
    auto storage = std::make_unique<web::IdbStorage>();
    web::IdbStorage* idb = storage.get();
    engine.set_storage(std::move(storage));

    std::string error;
    if (!engine.load_build_list(error) || !engine.load_now(engine.build_list().front(), error)) {
        std::cerr << "tavrosk: " << error << "\n";
        tvk_status(("error: " + error).c_str());
        return 1;
    }
    static web::WebPlayer player(engine, idb);
    tvk_status("running");
    player.start();
    return 0;
}
