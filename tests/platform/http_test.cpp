#include "platform/io/curl_http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace tavrosk {
namespace {

using namespace std::chrono_literals;

// Each round waits at most 50 ms, so a bounded count bounds the test.
bool drive(HttpClient& client, const WebRequest& request, int rounds = 200)
{
    for (int i = 0; i < rounds && !request.done(); ++i)
        client.wait(50ms);
    return request.done();
}

std::string lowered(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A real HTTP server on a free loopback port, served from its own thread.
class LoopbackServer {
public:
    explicit LoopbackServer(
        std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(), std::string scheme = "http")
        : m_server(std::move(server))
        , m_scheme(std::move(scheme))
    {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    }
    ~LoopbackServer()
    {
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }
    httplib::Server& server() { return *m_server; }
    // Routes must be in place before the server runs.
    void start()
    {
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        for (int i = 0; i < 500 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return m_scheme + "://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    int m_port = 0;
    std::thread m_thread;
};

// A raw TCP socket on a free loopback port. Listening but never accepting, the kernel still
// completes the handshake, so a client connects and then hears nothing; not listening at all,
// connections are refused.
class RawSocket {
public:
    explicit RawSocket(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (listening)
            ::listen(m_fd, 8);
    }
    ~RawSocket()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

    // Accepts the waiting connection without blocking; true once one is held.
    bool try_accept()
    {
        if (m_peer < 0)
            m_peer = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK);
        return m_peer >= 0;
    }
    // Reads from the accepted connection, waiting at most 5 s: >0 bytes, 0 closed by the
    // client, -1 nothing arrived.
    long read_some()
    {
        timeval limit { 5, 0 };
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_peer, &set);
        if (::select(m_peer + 1, &set, nullptr, nullptr, &limit) <= 0)
            return -1;
        char buffer[4096];
        return static_cast<long>(::recv(m_peer, buffer, sizeof buffer, 0));
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    int m_port = 0;
};

TEST(FormUrlencode, EncodesNamesAndValuesInOrder)
{
    const struct {
        FormFields fields;
        std::string body;
    } cases[] = {
        { {}, "" },
        { { { "app_id", "10" } }, "app_id=10" },
        { { { "b", "2" }, { "a", "1" } }, "b=2&a=1" },
        { { { "empty", "" }, { "x", "y" } }, "empty=&x=y" },
        { { { "a b", "x+y&z=w" } }, "a%20b=x%2By%26z%3Dw" },
        { { { "nome", "Jo\xC3\xA3o" } }, "nome=Jo%C3%A3o" },
        { { { "keep", "-._~" }, { "pct", "100%" } }, "keep=-._~&pct=100%25" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(form_urlencode(c.fields), c.body);
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& server = m_server.server();
        server.Post("/form", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_body = request.body;
            m_content_type = request.get_header_value("Content-Type");
            m_params = request.params;
            response.set_content("\nrelat\xC3\xB3rio salvo!", "text/plain; charset=utf-8");
        });
        server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Tavrosk-Test", "abc");
            response.set_header("Set-Cookie", "a=1");
            response.set_content("ol\xC3\xA1", "text/plain; charset=utf-8");
        });
        server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            response.set_content("body of " + std::string(request.matches[1]), "text/plain");
        });
        server.Post(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            response.set_content("body of " + std::string(request.matches[1]), "text/plain");
        });
        server.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("a\xFF"
                                 "b\xC3",
                "text/plain");
        });
        server.Get(R"(/size/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "text/plain");
        });
        server.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 4096) {
                    sink.done();
                    return true;
                }
                const std::string piece(512, 'y');
                return sink.write(piece.data(), piece.size());
            });
        });
        const auto redirect = [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(m_server.url("/hello"));
        };
        server.Get("/redirect", redirect);
        server.Post("/redirect", redirect);
        server.Get("/loop", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(m_server.url("/loop"));
        });
        m_server.start();
    }

    LoopbackServer m_server;
    std::mutex m_mutex;
    std::string m_body;
    std::string m_content_type;
    httplib::Params m_params;
};

TEST_F(HttpClientTest, FormPostArrivesWithFieldsInOrderAndValuesIntact)
{
    const FormFields fields = {
        { "myform_hash", "AbC123dEf456" },
        { "app_id", "10" },
        { "Email", "ana.silva+aluna@escola.example" },
        { "Nome", "Jo\xC3\xA3o da Concei\xC3\xA7\xC3\xA3o" },
        { "expr", "a&b=c" },
        { "plus", "1+1 = 2" },
        { "empty", "" },
        { "Matr\xC3\xAD"
          "cula",
            "-42" },
        { "percent", "100% %41" },
        { "emoji", "\xF0\x9F\x98\x80" },
    };
    HttpClient client;
    const auto request = client.post_form(m_server.url("/form"), fields);
    ASSERT_TRUE(drive(client, *request));
    EXPECT_FALSE(request->failed()) << request->error();
    EXPECT_EQ(request->status(), 200);
    EXPECT_EQ(request->text(), "\nrelat\xC3\xB3rio salvo!");

    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_content_type, "application/x-www-form-urlencoded");
    // Order: decode the raw body pair by pair.
    FormFields received;
    httplib::detail::split(m_body.data(), m_body.data() + m_body.size(), '&', [&](const char* b, const char* e) {
        const std::string pair(b, e);
        const auto equals = pair.find('=');
        ASSERT_NE(equals, std::string::npos) << pair;
        received.emplace_back(httplib::detail::decode_url(pair.substr(0, equals), true),
            httplib::detail::decode_url(pair.substr(equals + 1), true));
    });
    EXPECT_EQ(received, fields);
    // And the server's own form parser reads the same values.
    for (const auto& [name, value] : fields) {
        const auto found = m_params.find(name);
        ASSERT_NE(found, m_params.end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
}

TEST_F(HttpClientTest, LargeFormPostIsNotHeldBackByExpectContinue)
{
    // The report upload sends 71 fields, well over the size at which curl would ask first.
    FormFields fields;
    for (int i = 0; i < 71; ++i)
        fields.emplace_back("Field_" + std::to_string(i), std::string(40, 'v'));
    HttpClient client;
    const auto request = client.post_form(m_server.url("/form"), fields);
    ASSERT_TRUE(drive(client, *request));
    EXPECT_FALSE(request->failed()) << request->error();
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_body, form_urlencode(fields));
}

TEST_F(HttpClientTest, GetReturnsBodyAndHeaders)
{
    HttpClient client;
    const auto request = client.get(m_server.url("/hello"));
    EXPECT_EQ(client.pending(), 1u);
    EXPECT_FALSE(request->done());
    ASSERT_TRUE(drive(client, *request));
    EXPECT_TRUE(client.idle());
    EXPECT_FALSE(request->failed());
    EXPECT_TRUE(request->error().empty());
    EXPECT_EQ(request->status(), 200);
    EXPECT_EQ(request->text(), "ol\xC3\xA1");
    EXPECT_EQ(request->header("X-Tavrosk-Test"), "abc");
    EXPECT_EQ(request->header("x-tavrosk-test"), "abc");
    EXPECT_EQ(request->header("SET-COOKIE"), "a=1");
    EXPECT_EQ(request->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(request->header("STATUS"), "HTTP/1.1 200 OK");
    EXPECT_EQ(request->header("X-Absent"), std::nullopt);
}

TEST_F(HttpClientTest, ErrorStatusFailsWithTheStatusLine)
{
    const struct {
        bool post;
        int status;
        const char* status_line;
        bool failed;
    } cases[] = {
        { false, 201, "HTTP/1.1 201 Created", false },
        { false, 399, "HTTP/1.1 399 Internal Server Error", false },
        { false, 400, "HTTP/1.1 400 Bad Request", true },
        { false, 404, "HTTP/1.1 404 Not Found", true },
        { true, 500, "HTTP/1.1 500 Internal Server Error", true },
        { true, 503, "HTTP/1.1 503 Service Unavailable", true },
    };
    HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string url = m_server.url("/status/" + std::to_string(c.status));
        const auto request = c.post ? client.post_form(url, { { "a", "b" } }) : client.get(url);
        ASSERT_TRUE(drive(client, *request));
        EXPECT_EQ(request->failed(), c.failed);
        EXPECT_EQ(request->status(), c.status);
        EXPECT_EQ(request->header("STATUS"), c.status_line);
        EXPECT_EQ(request->error(), c.failed ? c.status_line : "");
        // The body stays readable for the log.
        EXPECT_EQ(request->text(), "body of " + std::to_string(c.status));
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyByGet)
{
    HttpClient client;
    const auto get = client.get(m_server.url("/redirect"));
    const auto post = client.post_form(m_server.url("/redirect"), { { "myform_hash", "secret" } });
    const auto loop = client.get(m_server.url("/loop"));
    ASSERT_TRUE(drive(client, *get));
    ASSERT_TRUE(drive(client, *post));
    ASSERT_TRUE(drive(client, *loop));

    EXPECT_FALSE(get->failed());
    EXPECT_EQ(get->status(), 200);
    EXPECT_EQ(get->text(), "ol\xC3\xA1");
    EXPECT_EQ(get->header("X-Tavrosk-Test"), "abc"); // headers of the final reply

    EXPECT_FALSE(post->failed());
    EXPECT_EQ(post->status(), 302);
    EXPECT_TRUE(post->header("Location").has_value());

    EXPECT_TRUE(loop->failed());
    EXPECT_NE(lowered(loop->error()).find("redirect"), std::string::npos) << loop->error();
}

TEST_F(HttpClientTest, InvalidUtf8InTheBodyIsReplaced)
{
    HttpClient client;
    const auto request = client.get(m_server.url("/broken"));
    ASSERT_TRUE(drive(client, *request));
    EXPECT_FALSE(request->failed());
    EXPECT_EQ(request->text(),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD");
}

TEST_F(HttpClientTest, BodyOverTheCapFails)
{
    const struct {
        const char* path;
        bool failed;
    } cases[] = {
        { "/size/1024", false }, { "/size/1025", true },
        { "/chunked", true }, // no length announced: caught while reading
    };
    HttpSettings settings;
    settings.max_body_bytes = 1024;
    HttpClient client(settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto request = client.get(m_server.url(c.path));
        ASSERT_TRUE(drive(client, *request));
        EXPECT_EQ(request->failed(), c.failed);
        if (c.failed) {
            EXPECT_EQ(request->error(), "reply body larger than 1024 bytes");
            EXPECT_TRUE(request->text().empty());
        } else {
            EXPECT_EQ(request->text().size(), 1024u);
        }
    }
}

TEST_F(HttpClientTest, ConcurrentRequestsAllComplete)
{
    HttpClient client;
    std::vector<WebRequestPtr> requests;
    for (int i = 0; i < 6; ++i)
        requests.push_back(client.get(m_server.url("/size/" + std::to_string(1000 * i + 1))));
    EXPECT_EQ(client.pending(), 6u);
    for (int i = 0; i < 400 && !client.idle(); ++i)
        client.wait(50ms);
    EXPECT_TRUE(client.idle());
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(requests[i]->done());
        EXPECT_FALSE(requests[i]->failed()) << requests[i]->error();
        EXPECT_EQ(requests[i]->text(), std::string(1000 * i + 1, 'x'));
    }
}

TEST_F(HttpClientTest, ACompletionHandlerRunsOnceWhenThePostEndsAndMayStartAnother)
{
    HttpClient client;
    std::vector<std::string> seen;
    WebRequestPtr second;
    WebRequestPtr first = client.post_form(m_server.url("/status/500"), { { "a", "1" } }, [&] {
        seen.push_back("first " + std::to_string(first->status()));
        second = client.post_form(m_server.url("/form"), { { "b", "2" } },
            [&] { seen.push_back("second " + std::to_string(second->status())); });
    });
    for (int i = 0; i < 400 && (!second || !second->done()); ++i)
        client.wait(50ms);
    for (int i = 0; i < 5; ++i)
        client.poll();
    EXPECT_EQ(seen, (std::vector<std::string> { "first 500", "second 200" }));
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_body, "b=2");
}

// A self-signed certificate for 127.0.0.1 only (valid 2020-2120), made for this test alone.
constexpr const char* loopback_certificate = R"(-----BEGIN CERTIFICATE-----
MIIBXDCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMjAwMTAxMDAwMDAwWhgPMjEyMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABKAmB+pJCBDkyXtB
TjVn9MIjvgbafJaX/fMi4mymEe2Md0hUUscYGxWasCUyykaUB2MnhSknL3j2LIu8
aQBrtR2jQzBBMA8GA1UdEQQIMAaHBH8AAAEwDwYDVR0TAQH/BAUwAwEB/zAdBgNV
HQ4EFgQUKm6lrLeQmRnNkUGzPYvKjCW38wQwCgYIKoZIzj0EAwIDSAAwRQIgPdY5
zrK7nxNmnI7F7axe5XWfpcM9EMoqIEbIqDGI53wCIQDXp+lIM8ionovGGseu676j
JQKraHIwr3SZp5yPHkT5vQ==
-----END CERTIFICATE-----
)";
constexpr const char* loopback_key = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgSQTLRpf9oH3rjQ9z
GDG374Q/D7LpFaBoQtoQOSvDoO6hRANCAASgJgfqSQgQ5Ml7QU41Z/TCI74G2nyW
l/3zIuJsphHtjHdIVFLHGBsVmrAlMspGlAdjJ4UpJy949iyLvGkAa7Ud
-----END PRIVATE KEY-----
)";

std::string write_temp_file(const std::string& name, const char* content)
{
    const std::string path = ::testing::TempDir() + "tavrosk_http_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path) << content;
    return path;
}

TEST(HttpClientTls, CertificateAndHostAreVerified)
{
    const std::string cert = write_temp_file("cert.pem", loopback_certificate);
    const std::string key = write_temp_file("key.pem", loopback_key);
    LoopbackServer tls(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()), "https");
    ASSERT_TRUE(tls.server().is_valid());
    tls.server().Get("/hello",
        [](const httplib::Request&, httplib::Response& response) { response.set_content("seguro", "text/plain"); });
    tls.start();

    const struct {
        const char* name;
        std::string ca_file;
        std::string host;
        bool failed;
    } cases[] = {
        { "trusted certificate", cert, "127.0.0.1", false },
        { "system trust store does not know it", "", "127.0.0.1", true },
        { "name not in the certificate", cert, "localhost", true },
        { "missing trust file", cert + ".absent", "127.0.0.1", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSettings settings;
        settings.ca_file = c.ca_file;
        HttpClient client(settings);
        const auto request = client.get(tls.url("/hello", c.host));
        ASSERT_TRUE(drive(client, *request));
        EXPECT_EQ(request->failed(), c.failed) << request->error();
        EXPECT_EQ(request->text(), c.failed ? "" : "seguro");
        EXPECT_EQ(request->error().empty(), !c.failed);
    }
    std::remove(cert.c_str());
    std::remove(key.c_str());
}

TEST(HttpClientFailure, ConnectionRefusedFailsWithAnErrorText)
{
    RawSocket closed(false);
    HttpClient client;
    const auto request = client.get(closed.url());
    ASSERT_TRUE(drive(client, *request));
    EXPECT_TRUE(request->failed());
    EXPECT_FALSE(request->error().empty());
    EXPECT_EQ(request->status(), 0);
    EXPECT_EQ(request->header("STATUS"), std::nullopt);
    EXPECT_TRUE(request->text().empty());
}

TEST(HttpClientFailure, MalformedAddressFails)
{
    HttpClient client;
    for (const char* url : { "", "no scheme here", "ftp://127.0.0.1/file", "file:///etc/passwd" }) {
        SCOPED_TRACE(url);
        const auto request = client.get(url);
        ASSERT_TRUE(drive(client, *request));
        EXPECT_TRUE(request->failed());
        EXPECT_FALSE(request->error().empty());
        EXPECT_TRUE(request->text().empty());
    }
}

TEST(HttpClientFailure, ServerThatNeverAnswersTimesOut)
{
    RawSocket silent(true);
    HttpSettings settings;
    settings.total_timeout_s = 1;
    HttpClient client(settings);
    const auto request = client.post_form(silent.url(), { { "a", "b" } });
    // 100 rounds of at most 50 ms: ends well before the 30 s default would.
    ASSERT_TRUE(drive(client, *request, 100));
    EXPECT_TRUE(request->failed());
    EXPECT_NE(lowered(request->error()).find("timed out"), std::string::npos) << request->error();
    EXPECT_TRUE(client.idle());
}

TEST(HttpClientFailure, DroppingTheLastReferenceAbortsTheTransfer)
{
    RawSocket silent(true);
    HttpClient client;
    auto request = client.get(silent.url());
    bool accepted = false;
    for (int i = 0; i < 200 && !accepted; ++i) {
        client.wait(10ms);
        accepted = silent.try_accept();
    }
    ASSERT_TRUE(accepted);
    ASSERT_GT(silent.read_some(), 0); // the request line arrived
    client.poll();
    EXPECT_EQ(client.pending(), 1u); // still held: still running

    request.reset();
    client.poll();
    EXPECT_EQ(client.pending(), 0u);
    EXPECT_EQ(silent.read_some(), 0); // the client closed the connection
}

TEST(HttpClientFailure, DestroyingTheClientEndsPendingRequests)
{
    RawSocket silent(true);
    WebRequestPtr request;
    {
        HttpClient client;
        request = client.get(silent.url());
        client.poll();
    }
    EXPECT_TRUE(request->done());
    EXPECT_TRUE(request->failed());
    EXPECT_FALSE(request->error().empty());
}

} // namespace
} // namespace tavrosk
