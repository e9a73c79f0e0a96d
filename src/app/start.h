#pragma once

#include "core/settings.h"

#include <chrono>
#include <string>

namespace tavrosk {

class Engine;
class Registry;

// The app's start, the same on every host (the window, the driver, the browser): a host builds
// its engine on app::registry(), puts its own services in (content, storage, cameras, sound),
// and calls app::start; what follows is the app's.
namespace app {

// Every behaviour class of the app, registered once for the run.
const Registry& registry();

struct StartOptions {
    AppSettings settings;
    // Empty: the first scene of the build list.
    std::string first_scene;
    // Seconds after a failed report send before it goes again (then twice as long each time);
    // 0 leaves it for the next save, start or return of the network.
    double resend_after_failure_s = 0;
};

// The settings, the data folder, the build list, the reports an earlier run left undelivered,
// then the first scene. False (with error) when the app cannot run.
bool start(Engine& engine, const StartOptions& options, std::string& error);
// The network is back: undelivered reports go now, without waiting for a save or a start.
void network_back(Engine& engine);
// Quitting: reports on their way get at_most to arrive; those left go at the next start.
void finish(Engine& engine, std::chrono::milliseconds at_most = std::chrono::seconds(3));

} // namespace app
} // namespace tavrosk
