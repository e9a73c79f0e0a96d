// The service's request handling, given whole requests over a loopback connection to the real
// server in this process (a demo school on a fresh SQLite file). The first byte picks the form:
// even bytes send the rest as raw bytes on the connection (request line, headers and body as the
// fuzzer makes them, the sending side then closed); odd bytes send the rest as the form body of a
// well-framed POST to one of the service's routes, where every request must get a whole HTTP
// reply. A request that crashes the service, a well-framed one left unanswered, or an upload
// answered stored whose numbers are not what the database then holds for its student, fails it.
#include "server/admin/demo_seed.h"
#include "server/transport/form.h"
#include "server/exchange/report.h"
#include "server/exchange/school_server.h"
#include "server/storage/storage.h"
#include "server/transport/text.h"

#include "support/loopback_client.h"
#include "support/temp_content.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::array<const char*, 5> kRoutes = {
    "/vorna_app/pelmar/save_data_zb.php",
    "/vorna_app/pelmar/load_user2_zb.php",
    "/vorna_app/pelmar/check_user_new.php",
    "/vorna_app/pelmar/check_mavrel.php",
    "/filiais-qz/dadosc/get2",
};

struct Service {
    tavrosk::test::TempDir dir;
    std::unique_ptr<tavrosk::school::Storage> storage;
    std::unique_ptr<tavrosk::school::SchoolServer> server;
    std::thread thread;
    int port = 0;

    Service()
    {
        storage = tavrosk::school::open_storage("sqlite:" + dir.file("school.db"));
        tavrosk::school::seed_demo(*storage);
        tavrosk::school::ServerSettings settings;
        settings.port = 0;
        settings.threads = 8;
        server = std::make_unique<tavrosk::school::SchoolServer>(*storage, settings, [](std::string_view) {});
        port = server->bind();
        thread = std::thread([this] { server->run(); });
    }
    ~Service()
    {
        server->stop();
        thread.join();
        server.reset();
        storage.reset();
    }
};

Service& service()
{
    static Service instance;
    return instance;
}

// An upload answered "stored" must have stored exactly the numbers its form holds, for the
// student it names.
void check_stored(tavrosk::school::Storage& storage, std::string_view body)
{
    const auto form = tavrosk::school::Form::parse_urlencoded(body);
    if (!form) {
        std::fprintf(stderr, "a form the service cannot have read was answered stored\n");
        std::abort();
    }
    const auto stored = tavrosk::school::find_report(
        storage, form->value("Matricula").value_or(""), form->value("Email").value_or(""));
    const auto fields = tavrosk::school::report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto sent = tavrosk::school::parse_int32(form->value(fields[i].upload_name).value_or(""));
        if (!stored || !sent || (*stored)[i] != *sent) {
            std::fprintf(stderr, "answered stored, but %s is not what was sent\n", fields[i].upload_name.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    Service& s = service();
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        // Anything may come back, or nothing; the service must live on.
        tavrosk::test::loopback_exchange(s.port, rest, { .half_close = true });
        return 0;
    }
    const char* route = kRoutes[(data[0] / 2) % kRoutes.size()];
    std::string request = std::string(route == kRoutes.back() ? "GET " : "POST ") + route
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(rest.size()) + "\r\nConnection: close\r\n\r\n";
    request += rest;
    // Sent without half-closing: cpp-httplib drops its reply to a client that has.
    const auto reply = tavrosk::test::loopback_exchange(s.port, request);
    if (!reply) {
        std::fprintf(stderr, "no answer to a well-framed request within 5 s\n");
        std::abort();
    }
    if (!reply->starts_with("HTTP/1.1 ")) {
        std::fprintf(stderr, "not an HTTP reply: %.200s\n", reply->c_str());
        std::abort();
    }
    if (route == kRoutes.front() && reply->find("relatório salvo!") != std::string::npos) {
        check_stored(*s.storage, rest);
    }
    return 0;
}
