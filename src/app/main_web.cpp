// The browser build's start: the same app as the desktop's, on the web backends. The page has
// loaded the packed content into /content and the data folder from IndexedDB into /data
// before this runs.
#include "app/start.h"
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
    app::StartOptions start;
    // The school's service is the one that served the page, so no request crosses origins.
    if (char* origin = tvk_page_origin()) {
        start.settings.service_url = start.settings.branch_url = origin;
        std::free(origin);
    }
    // The browser says when the network is back (the player passes it on), so a failed report
    // waits for that rather than for a timer.
    start.resend_after_failure_s = 0;

    EngineConfig config;
    config.content_dir = "/content";
    config.data_dir = "/data";
    config.install_path = "/";
    static Engine engine(app::registry(), config);
    engine.set_content(std::make_unique<web::PackedContent>(config.content_dir));
    auto storage = std::make_unique<web::IdbStorage>();
    web::IdbStorage* idb = storage.get();
    engine.set_storage(std::move(storage));

    std::string error;
    if (!app::start(engine, start, error)) {
        std::cerr << "tavrosk: " << error << "\n";
        tvk_status(("error: " + error).c_str());
        return 1;
    }
    static web::WebPlayer player(engine, idb);
    player.on_network_back([] { app::network_back(engine); });
    tvk_status("running");
    player.start();
    return 0;
}
