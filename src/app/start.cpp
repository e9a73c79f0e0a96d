#include "app/start.h"

#include "app/app_registry.h"
#include "core/report_outbox.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/io/storage.h"

namespace tavrosk::app {

const Registry& registry()
{
    static Registry all;
    static const bool registered = (register_app_behaviours(all), true);
    (void)registered;
    return all;
}

bool start(Engine& engine, const StartOptions& options, std::string& error)
{
    app_settings() = options.settings;
    if (engine.build_list().empty() && !engine.load_build_list(error))
        return false;
    if (!engine.storage().make_dirs(engine.data_dir())) {
        error = "cannot create the data folder " + engine.data_dir();
        return false;
    }
    // Reports that an earlier run could not deliver go before anything else: a student who does
    // not come back must not leave the teacher with old progress.
    report_outbox().set_retry_after(options.resend_after_failure_s);
    report_outbox().resend_undelivered(engine);
    const std::string& first = options.first_scene.empty() ? engine.build_list().front() : options.first_scene;
    return engine.load_now(first, error);
}

void network_back(Engine& engine)
{
    engine.log().line("<pelmar>Rede de volta: reenviando relatórios pendentes");
    report_outbox().resend_undelivered(engine);
}

void finish(Engine& engine, std::chrono::milliseconds at_most) { report_outbox().finish(engine, at_most); }

} // namespace tavrosk::app
