#include "core/functions_class.h"
#include "core/profile_store.h"
#include "core/report_outbox.h"
#include "platform/io/files.h"
#include "service_fixture.h"
#include "support/dead_url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

using namespace tavrosk;

namespace {

constexpr const char* upload = "/vorna_app/pelmar/save_data_zb.php";
constexpr const char* download = "/vorna_app/pelmar/load_user2_zb.php";
// The leading line break belongs to the reply: the first character is skipped when the text is
// judged.
constexpr const char* stored = "\nrelatório salvo!";

// The platform's HTTP, writing down the posts the outbox leaves with it for later (what a
// browser's service worker sends with no page open): key -> the kept form's field, and the file
// it clears.
struct KeepingHttp final : HttpService {
    std::unique_ptr<HttpService> real = make_http_service(HttpSettings {});
    std::map<std::string, std::pair<std::string, std::string>> kept;
    std::string field;
    explicit KeepingHttp(std::string watched)
        : field(std::move(watched))
    {
    }
    WebRequestPtr post_form(const std::string& url, const FormFields& fields, std::function<void()> on_done) override
    {
        return real->post_form(url, fields, std::move(on_done));
    }
    WebRequestPtr get(const std::string& url) override { return real->get(url); }
    void keep_for_later(
        const std::string& key, const std::string&, const FormFields& fields, const std::string& clears) override
    {
        auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == field; });
        kept[key] = { it == fields.end() ? "<none>" : it->second, clears };
    }
    void drop_kept(const std::string& key) override { kept.erase(key); }
    void poll() override { real->poll(); }
    void wait(std::chrono::milliseconds at_most) override { real->wait(at_most); }
    std::size_t pending() const override { return real->pending(); }
};

// A service whose upload answers can be held back, as on a slow network, and that keeps every
// form it received in the order they arrived.
struct OutboxTest : test::ServiceFixture {
    test::LoopbackServer server;
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    int upload_status = 200;
    std::deque<int> next_statuses; // the statuses of the next uploads, before upload_status
    std::string upload_reply = stored;
    std::string download_reply = "[{}]";
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> received;

    void SetUp() override
    {
        ServiceFixture::SetUp();
        // "bare" has no service object, as the menus have none.
        write_content(dir, { { "here", scene }, { "menu", scene }, { "bare", R"({"objects": []})" } });
        server.server().Post(upload, [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex);
            record(req);
            // The form is recorded before the wait, so a test can see that an upload arrived while
            // its answer is held. Waiting gives up the mutex, which lets count() run meanwhile.
            // The status is picked only afterwards, so a test may set it while the upload hangs.
            released.wait(lock, [this] { return !hold; });
            res.status = upload_status;
            if (!next_statuses.empty()) {
                res.status = next_statuses.front();
                next_statuses.pop_front();
            }
            res.set_content(upload_reply, "text/plain; charset=utf-8");
        });
        server.server().Post(download, [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            record(req);
            res.set_content(download_reply, "text/plain; charset=utf-8");
        });
        app_settings().service_url = server.url();
        model().matricula = "20231001";
        model().email = "ana.souza@alunos.tavrosk.example";
    }
    void TearDown() override
    {
        // A handler still waiting here would never return, so it is let go before the rest is torn
        // down.
        set_hold(false);
        ServiceFixture::TearDown();
    }
    // The caller must hold the mutex already; locking it here again would deadlock. If a field is
    // repeated, its first value is kept.
    void record(const httplib::Request& req)
    {
        std::map<std::string, std::string> fields;
        for (const auto& [k, v] : req.params)
            fields.emplace(k, v);
        received.emplace_back(req.path, std::move(fields));
    }
    void set_hold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            hold = on;
        }
        released.notify_all();
    }
    std::size_t count(const std::string& path)
    {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& r : received)
            n += r.first == path;
        return n;
    }
    // The value of a field in each upload, in arrival order.
    std::vector<std::string> uploaded(const std::string& field)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& [path, fields] : received)
            if (path == upload)
                out.push_back(fields.count(field) ? fields.at(field) : "<none>");
        return out;
    }
    // Gives up after 1000 turns, about 5 s when each wait lasts its full 5 ms. The ASSERT ends
    // only this helper, so the calling test goes on after a failure here.
    void frames_until(const std::function<bool()>& done)
    {
        for (int k = 0; k < 1000 && !done(); ++k) {
            engine->http().wait(std::chrono::milliseconds(5));
            engine->run_frame(1.0 / 60);
        }
        ASSERT_TRUE(done());
    }
    std::string data(const std::string& name) { return dir.file("data/" + name); }
    bool marked(const std::string& id = "20231001") { return files::exists(data(ReportOutbox::marker_name(id))); }
};

TEST_F(OutboxTest, AnUploadOutlivesTheSceneThatStartedIt)
{
    // Held from the start; otherwise the answer could arrive before the check that the marker is
    // there.
    set_hold(true);
    model().games_tempoH = 36;
    start();
    functions().Save("", true);
    // The student leaves at once, before the request has even gone out, for a scene with no
    // service object.
    engine->load_scene("bare");
    frames(1);
    ASSERT_EQ(engine->scene()->name(), "bare");
    frames_until([&] { return count(upload) == 1; });
    EXPECT_TRUE(marked()) << "not confirmed yet";
    set_hold(false);
    settle();
    EXPECT_EQ(uploaded("Games_TempoH"), std::vector<std::string> { "36" });
    EXPECT_FALSE(marked());
    EXPECT_TRUE(engine->log().contains("<pelmar>Relatório entregue: 20231001"));
    // Only the answer's handling went with the scene.
    EXPECT_FALSE(engine->log().contains("<pelmar>Relatorio Salvo OK!"));
}

TEST_F(OutboxTest, AReportNotDeliveredStaysMarkedUntilALaterOneIs)
{
    // Delivery needs both a good status and the success text: "refused" has only the first,
    // "server error" only the second. In each case the marker must stay, and the student sees a
    // popup.
    struct Case {
        const char* name;
        int status;
        std::string reply;
        bool no_network;
    } cases[] = {
        { "refused", 200, "\nrelatório não salvo: aluno desconhecido", false },
        { "server error", 500, stored, false },
        { "no network", 200, stored, true },
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.file("data"));
        upload_status = c.status;
        upload_reply = c.reply;
        app_settings().service_url = c.no_network ? test::dead_url() : server.url();
        start();
        functions().Save("", true);
        settle();
        EXPECT_TRUE(marked()) << c.name;
        EXPECT_TRUE(popup_shown()) << c.name << ": the student is still told";
        EXPECT_TRUE(engine->log().contains("<pelmar>Relatório não entregue, fica pendente: 20231001")) << c.name;

        // The next save sends the whole record again; once it is stored, nothing is pending.
        upload_status = 200;
        upload_reply = stored;
        app_settings().service_url = server.url();
        start();
        functions().Save("", true);
        settle();
        EXPECT_FALSE(marked()) << c.name;
    }
}

TEST_F(OutboxTest, SavesWhileAnUploadIsInFlightSendTheLatestAfterIt)
{
    struct Case {
        const char* name;
        int last_status;
        bool marked_after;
    } cases[] = {
        { "the latest is stored", 200, false },
        { "the latest fails", 500, true },
    };
    const std::string key = ReportOutbox::marker_name("20231001");
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.file("data"));
        {
            std::lock_guard lock(mutex);
            received.clear();
        }
        set_hold(true);
        start();
        auto owned = std::make_unique<KeepingHttp>("Games_TempoA");
        KeepingHttp& http = *owned;
        engine->set_http(std::move(owned));
        for (int seconds : { 10, 20, 30 }) {
            model().games_tempoA = seconds;
            functions().Save("", true);
        }
        frames_until([&] { return count(upload) == 1; });
        // What the platform would send by itself is the report in flight, not the ones waiting.
        EXPECT_EQ(http.kept[key].first, "10") << c.name;
        frames(5);
        EXPECT_EQ(count(upload), 1u) << c.name << ": one upload of a student at a time";
        // The first is stored; the latest goes only once the first has its answer.
        {
            std::lock_guard lock(mutex);
            next_statuses = { 200, c.last_status };
        }
        set_hold(false);
        settle();
        // A stored older report leaves the mark while the newer one is on its way.
        EXPECT_EQ(uploaded("Games_TempoA"), (std::vector<std::string> { "10", "30" })) << c.name;
        EXPECT_EQ(marked(), c.marked_after) << c.name;
        // Kept for later exactly while the school has not confirmed it: the newest, and its marker.
        if (c.marked_after) {
            ASSERT_TRUE(http.kept.count(key)) << c.name;
            EXPECT_EQ(http.kept[key], std::make_pair(std::string("30"), data(key))) << c.name;
        } else {
            EXPECT_FALSE(http.kept.count(key)) << c.name;
        }
    }
}

// A sign-in with a marker present first sends the pending report again, and downloads only if that
// is delivered. Here the service still answers 500, so the download is skipped and the profile on
// the phone is used. The model was wiped in between, so the second 120 must come from the saved
// file.
TEST_F(OutboxTest, ASignInWhoseUndeliveredReportFailsKeepsThePhonesProfile)
{
    model().games_tempoC = 120;
    upload_status = 500;
    start();
    functions().Save("", true);
    settle();
    ASSERT_TRUE(marked());

    // Logged out and signed in again; the school would answer with its older copy.
    model() = DataModel {};
    model().matricula = "20231001";
    model().email = "ana.souza@alunos.tavrosk.example";
    download_reply = R"([{"games_tempo_c":"5"}])";
    start();
    functions().LoadData_User();
    settle();
    EXPECT_EQ(model().games_tempoC, 120);
    EXPECT_EQ(count(download), 0u) << "nothing is fetched over the phone's newer progress";
    EXPECT_EQ(uploaded("Games_TempoC"), (std::vector<std::string> { "120", "120" }));
    EXPECT_TRUE(engine->log().contains("<pelmar>Relatório pendente não entregue: o perfil do telefone é mantido"));
    EXPECT_TRUE(marked());
    EXPECT_EQ(engine->current_scene_name(), "menu");
    auto bytes = files::read_all(data("userZB04_20231001.dat"));
    ASSERT_TRUE(bytes);
    DataModel on_disk;
    std::string error;
    ASSERT_TRUE(profile::decode_into(*bytes, on_disk, error)) << error;
    EXPECT_EQ(on_disk.games_tempoC, 120);

    // Without anything pending, a sign-in goes straight to the download.
    std::filesystem::remove(data(ReportOutbox::marker_name("20231001")));
    upload_status = 200;
    start();
    functions().LoadData_User();
    settle();
    EXPECT_EQ(count(download), 1u);
    EXPECT_EQ(count(upload), 2u);
    EXPECT_EQ(model().games_tempoC, 5);
}

TEST_F(OutboxTest, StartUpSendsWhatAnEarlierRunLeftUndelivered)
{
    start();
    model().games_pontosB = -10;
    // With false nothing is uploaded, so the profile is on disk but the service has not seen it.
    // The markers written next play the part of an earlier run.
    functions().Save("menu", false);
    auto write_marker = [&](const std::string& id) {
        ASSERT_TRUE(files::write_atomic(data(ReportOutbox::marker_name(id)), { 'x' }));
    };
    write_marker("20231001");
    write_marker("gone@example.edu"); // its profile was removed by hand
    // Wiped so that the resent values can come only from the profile file that the marker's id
    // leads to.
    model() = DataModel {};
    start();
    report_outbox().resend_undelivered(*engine);
    settle();
    EXPECT_EQ(uploaded("Games_PontosB"), std::vector<std::string> { "-10" });
    EXPECT_EQ(uploaded("Matricula"), std::vector<std::string> { "20231001" });
    EXPECT_FALSE(marked());
    EXPECT_FALSE(marked("gone@example.edu")) << "nothing is left to send for it";
}

TEST_F(OutboxTest, AFailedSendGoesAgainAMinuteLaterThenTwiceAsLongUntilItArrives)
{
    start();
    report_outbox().set_retry_after(60);
    next_statuses = { 500, 500 };
    auto advance = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.5)
            engine->run_frame(0.5);
        settle();
    };
    functions().Save("", true);
    settle();
    ASSERT_EQ(count(upload), 1u);
    advance(59);
    EXPECT_EQ(count(upload), 1u) << "too early";
    advance(2);
    EXPECT_EQ(count(upload), 2u) << "a minute after the failure";
    EXPECT_TRUE(marked()) << "the second send failed too";
    advance(117);
    EXPECT_EQ(count(upload), 2u) << "twice as long after a second failure";
    advance(4);
    EXPECT_EQ(count(upload), 3u);
    EXPECT_FALSE(marked()) << "the third send arrived";
    advance(1000);
    EXPECT_EQ(count(upload), 3u) << "nothing is left to send";
    EXPECT_EQ(uploaded("Matricula"), std::vector<std::string>(3, "20231001"));
}

// finish runs out of time while the answer is held, and reports one undelivered report without
// dropping its marker. The upload is still in flight, so once the hold ends a second finish sees
// the same one delivered and the outbox idle.
TEST_F(OutboxTest, QuitWaitsABoundedTimeAndKeepsWhatDidNotArrive)
{
    set_hold(true);
    start();
    functions().Save("", true);
    frames_until([&] { return count(upload) == 1; });
    report_outbox().finish(*engine, std::chrono::milliseconds(300));
    EXPECT_FALSE(report_outbox().idle());
    EXPECT_TRUE(engine->log().contains("<pelmar>Saindo com 1 relatório(s) não entregue(s), ficam pendentes"));
    EXPECT_TRUE(marked());

    // Answered within the wait: delivered before the app goes.
    set_hold(false);
    report_outbox().finish(*engine, std::chrono::seconds(10));
    EXPECT_TRUE(report_outbox().idle());
    EXPECT_FALSE(marked());
}

// Markers live in the same folder as the profiles, so their names must not fit the scan's pattern
// whatever the id is. One real profile is written as well, which shows that the scan works and
// finds exactly that one.
TEST_F(OutboxTest, TheProfileScanNeverTakesAMarkerForAProfile)
{
    // Ids that hold the profile prefix or end as a profile file does.
    const std::vector<std::string> ids { "abc", "userZB04_x", "x.dat", "userZB04_y.dat", "" };
    start();
    ASSERT_TRUE(files::write_atomic(data("userZB04_abc.dat"), profile::encode(model())));
    for (const auto& id : ids)
        ASSERT_TRUE(files::write_atomic(data(ReportOutbox::marker_name(id)), { 'x' })) << id;
    functions().GetUsers();
    EXPECT_EQ(model().users[0], "abc");
    EXPECT_EQ(model().users[1], std::nullopt);
    EXPECT_EQ(functions().i, 1);
}

} // namespace
