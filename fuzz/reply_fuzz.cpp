// The app's handling of the service's replies, each as the app meets it. The first byte picks the
// reply; the rest is its text:
//   0: the report download, through the real service object on a headless engine, its request
//      answered by a loopback server with the text;
//   1: an account check reply (the "not found" length test and the member "name");
//   2: the branch list, filled into the state, city and branch pickers as the student sign-in
//      does, matching on the first usable row's entries.
#include "core/data_model.h"
#include "core/functions_class.h"
#include "core/settings.h"
#include "platform/engine/engine.h"
#include "platform/io/http.h"
#include "platform/io/log.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/widgets.h"
#include "screens/branch_list.h"
#include "screens/sign_in_common.h"
#include "support/service_scene.h"
#include "support/temp_content.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace tavrosk;

// A headless engine with one scene holding the service object, and the loopback service whose
// download reply is the current input.
struct App {
    test::TempDir dir;
    Registry registry;
    std::unique_ptr<Engine> engine;
    httplib::Server server;
    std::thread thread;
    std::mutex reply_mutex;
    std::string reply;

    App()
    {
        test::write_content(dir, { { "here", test::kServiceScene }, { "menu", test::kServiceScene } });
        std::filesystem::create_directories(dir.file("data"));
        registry.add<FunctionsClass>("FunctionsClass");

        server.set_keep_alive_max_count(1);
        server.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            const std::lock_guard lock(reply_mutex);
            res.set_content(reply, "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        app_settings().service_url = "http://127.0.0.1:" + std::to_string(port);

        EngineConfig config;
        config.content_dir = dir.path();
        config.data_dir = dir.file("data");
        config.connect_timeout_s = 5;
        config.total_timeout_s = 5;
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        if (!engine->load_build_list(error)) {
            std::abort();
        }
    }
    ~App()
    {
        engine.reset();
        server.stop();
        thread.join();
    }

    void download(std::string_view text)
    {
        {
            const std::lock_guard lock(reply_mutex);
            reply = text;
        }
        model() = DataModel {};
        model().matricula = "20231001";
        model().games_tempoB = 7;
        std::string error;
        if (!engine->load_now("here", error)) {
            std::abort();
        }
        engine->log().clear();
        auto& functions = static_cast<FunctionsClass&>(*engine->scene()->behaviours_of("FunctionsClass").at(0));
        functions.LoadData_User();
        // Up to the end of the exchange and the scene it loads.
        for (int frame = 0; frame < 2000; ++frame) {
            engine->http().wait(std::chrono::milliseconds(5));
            engine->run_frame(1.0 / 60);
            if (engine->http().idle() && frame > 2 && engine->current_scene_name() == "menu") {
                break;
            }
        }
        engine->run_frame(1.0 / 60);
    }
};

App& app()
{
    static App instance;
    return instance;
}

void check_reply(const std::string& text)
{
    if (!sign_in::account_not_found(text)) {
        const std::string name = sign_in::reply_name(text);
        if (name.size() > text.size()) {
            std::abort(); // a name longer than the reply it came from
        }
    }
}

void branch_list_reply(const std::string& text)
{
    nlohmann::json rows = nlohmann::json::parse(text, nullptr, false);
    if (!rows.is_array()) {
        return;
    }
    Dropdown list;
    std::vector<std::string> work;
    branch_list::fill_options(rows, {}, branch_list::state_entry, "Estado", list, work);
    for (const auto& row : rows) {
        if (!branch_list::usable_row(row)) {
            continue;
        }
        const branch_list::Match state[]
            = { { branch_list::state_entry, branch_list::entry_of(row, branch_list::state_entry) } };
        branch_list::fill_options(rows, state, branch_list::city_entry, "Cidade", list, work);
        const branch_list::Match city[]
            = { state[0], { branch_list::city_entry, branch_list::entry_of(row, branch_list::city_entry) } };
        const auto result = branch_list::fill_options(rows, city, branch_list::name_entry, "Unidade", list, work);
        // Placeholder, the names, the blank option; the row's own branch (unless empty) among them.
        const std::string& name = branch_list::entry_of(row, branch_list::name_entry);
        if (list.options.size() != result.added + 2
            || (!name.empty() && std::find(list.options.begin(), list.options.end(), name) == list.options.end())) {
            std::abort();
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        app().download(text);
        break;
    case 1:
        check_reply(text);
        break;
    default:
        branch_list_reply(text);
        break;
    }
    return 0;
}
