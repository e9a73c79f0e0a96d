// Hostile and unusual HTTP framing, sent byte for byte to the real service.
#include "raw_http.h"
#include "server_test_support.h"

#include "server/admin/demo_seed.h"

#include <gtest/gtest.h>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

using namespace std::chrono_literals;

// Raw requests are put together as strings, sent over a socket to a running service, and judged by
// the statuses, the bodies and whether the connection then closes. Small builders make the
// uploads, bad_requests() lays them out as a table, and one test walks that table against a single
// server, with a new connection for each row. Two more tests cover the log line of a refusal and
// the interim reply to Expect. The fixture seeds the demo data first, because the uploads count on
// it to be stored. This head stops before its blank line, so callers add their own framing headers
// and then the empty line.
const std::string kUploadHead = std::string("POST ") + kUploadPath
    + " HTTP/1.1\r\nHost: school\r\nContent-Type: application/x-www-form-urlencoded\r\n";

std::string upload_body() { return form_body(upload_form("20231001", "", sample_report(3))); }

// Frames data as one chunk: the size in hex, CRLF, the data, CRLF. Ten bytes give "a\r\n" before
// them, and 40000 bytes give "9c40\r\n". Empty data would give "0\r\n\r\n", which ends the whole
// body, so pass at least one byte.
std::string chunk(std::string_view data)
{
    char size[16];
    std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

// Splits the body after its tenth byte, so the service has to join two chunks to read the form.
// The body must be longer than 10 bytes: at exactly 10 the second chunk would be empty and end the
// body early, and below that substr throws.
std::string chunked_upload(const std::string& body)
{
    return kUploadHead + "Transfer-Encoding: chunked\r\n\r\n" + chunk(body.substr(0, 10)) + chunk(body.substr(10))
        + "0\r\n\r\n";
}

const std::string kHealth = "GET /healthz HTTP/1.1\r\nHost: school\r\n\r\n";

// Rows are filled by position, so reordering these fields breaks the table. The last two have
// defaults and may be left out.
struct BadRequest {
    const char* name;
    // A row written as one plain literal must hold no zero byte, since the conversion to
    // std::string stops at the first one.
    std::string bytes;
    // The statuses of the replies, in order; the connection must then close when `closes`, and
    // stay open otherwise.
    std::vector<int> statuses;
    bool closes;
    // Matched to the replies by index. The list may be shorter than statuses, and an empty string
    // demands an empty body.
    std::vector<std::string> bodies = {}; // checked where given
    bool head = false; // the replies answer HEAD: no body follows their Content-Length
};

// The upload as a form of another type, sent with that Content-Type.
std::string typed_upload(const std::string& type, const std::string& body)
{
    // The length is taken from the body itself, so the framing is right and only the type can
    // change the outcome.
    return std::string("POST ") + kUploadPath + " HTTP/1.1\r\nHost: school\r\nContent-Type: " + type
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Carries the same fields as upload_body(), one part each, closed by the boundary with two more
// dashes. Values go in unescaped, so no value may contain a line that starts with "--" and the
// boundary.
std::string multipart_upload_body(const std::string& boundary)
{
    std::string body;
    for (const auto& [name, value] : upload_form("20231001", "", sample_report(3))) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

std::vector<BadRequest> bad_requests()
{
    const std::string body = upload_body();
    // Ends in a single CRLF, so a row can add another header after it, or one more "\r\n" to
    // finish the head.
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // One byte past the limit: 65537. Only its size is sent, as a Content-Length; the text itself
    // never is.
    const std::string over_limit(64 * 1024 + 1, 'x');
    // Sizes are picked to cross a limit clearly. Two chunks of 40000 make 80000 bytes, so 65536 is
    // passed inside the second, and the third announces 40000 more but delivers four. The 17000
    // byte header passes 16384. In the pipelined row a 404 sits between two good requests and must
    // not end the connection.
    return {
        { "two different Content-Length values", kUploadHead + length + "Content-Length: 3\r\n\r\n" + body, { 400 },
            true },
        { "Content-Length that is not a number", kUploadHead + "Content-Length: 12abc\r\n\r\n" + body, { 400 }, true },
        { "negative Content-Length", kUploadHead + "Content-Length: -1\r\n\r\n" + body, { 400 }, true },
        { "Content-Length beside chunked",
            kUploadHead + length + "Transfer-Encoding: chunked\r\n\r\n" + chunk(body) + "0\r\n\r\n", { 400 }, true },
        { "a transfer coding that does not end in chunked", kUploadHead + "Transfer-Encoding: gzip\r\n\r\n" + body,
            { 400 }, true },
        // The body never ends: the 413 must come while the client is still sending.
        { "chunked body passing 64 KiB",
            kUploadHead + "Transfer-Encoding: chunked\r\n\r\n" + chunk(std::string(40000, 'x'))
                + chunk(std::string(40000, 'x')) + "9c40\r\nxxxx",
            { 413 }, true },
        { "Content-Length over 64 KiB, body not sent",
            kUploadHead + "Content-Length: " + std::to_string(over_limit.size()) + "\r\n\r\n", { 413 }, true },
        { "headers over 16 KiB",
            "GET /healthz HTTP/1.1\r\nHost: school\r\nX-Pad: " + std::string(17000, 'p') + "\r\n\r\n", { 431 }, true },
        { "not HTTP at all", "\x16\x03\x01\x02\xfc\x03\x03 hello\r\n\r\n", { 400 }, true },
        { "a chunked upload within the limit is stored", chunked_upload(body), { 200 }, false,
            { std::string(replies::kStored) } },
        { "pipelined requests are answered in order",
            kHealth + kUploadHead + length + "\r\n" + body + "GET /nowhere HTTP/1.1\r\nHost: school\r\n\r\n" + kHealth,
            { 200, 200, 404, 200 }, false, { "ok", std::string(replies::kStored), "", "ok" } },
        { "a request after Connection: close is not answered",
            "GET /healthz HTTP/1.1\r\nHost: school\r\nConnection: close\r\n\r\n" + kHealth, { 200 }, true },
        { "HTTP/1.0 closes after its reply", "GET /healthz HTTP/1.0\r\n\r\n", { 200 }, true },
        // The parser bounds the header, not a chunk's size line nor the trailer: both grew the
        // service's memory by what was sent.
        { "a chunk extension that never ends",
            kUploadHead + "Transfer-Encoding: chunked\r\n\r\n1;a=" + std::string(40000, 'a'), { 431 }, true },
        { "a trailer that never ends",
            kUploadHead + "Transfer-Encoding: chunked\r\n\r\n" + chunk(body) + "0\r\nX-T: " + std::string(40000, 'a'),
            { 431 }, true },
        // Read as urlencoded, as its header says, the multipart body holds no token.
        { "a trailer field does not decide how the body is read",
            std::string("POST ") + kUploadPath + " HTTP/1.1\r\nHost: school\r\nTransfer-Encoding: chunked\r\n\r\n"
                + chunk(multipart_upload_body("b")) + "0\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n",
            { 200 }, false, { std::string(replies::kNotStoredBadToken) } },
        { "a multipart upload stored when its header names the type",
            typed_upload("multipart/form-data; boundary=b", multipart_upload_body("b")), { 200 }, false,
            { std::string(replies::kStored) } },
        { "a form sent as JSON is no form", typed_upload("application/json", body), { 200 }, false,
            { std::string(replies::kNotStoredInvalidForm) } },
        { "a form sent as plain text is no form", typed_upload("text/plain", body), { 200 }, false,
            { std::string(replies::kNotStoredInvalidForm) } },
        { "a multipart boundary over 70 characters",
            typed_upload(
                "multipart/form-data; boundary=" + std::string(71, 'b'), multipart_upload_body(std::string(71, 'b'))),
            { 200 }, false, { std::string(replies::kNotStoredInvalidForm) } },
        { "HTTP/1.0 gets no interim reply to Expect: 100-continue",
            std::string("POST ") + kUploadPath + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                + "Expect: 100-continue\r\n" + length + "\r\n" + body,
            { 200 }, true, { std::string(replies::kStored) } },
        { "HEAD is answered as GET, without the body", "HEAD /healthz HTTP/1.1\r\nHost: school\r\n\r\n" + kHealth,
            { 200, 200 }, false, { "", "ok" }, true },
        { "HTTP/1.1 without Host", "GET /healthz HTTP/1.1\r\n\r\n", { 400 }, true },
        { "two Host fields", "GET /healthz HTTP/1.1\r\nHost: school\r\nHost: other\r\n\r\n", { 400 }, true },
        { "absolute-form targets name the same resources",
            "GET http://school/healthz HTTP/1.1\r\nHost: school\r\n\r\n" + std::string("POST HTTP://school")
                + kUploadPath + " HTTP/1.1\r\nHost: school\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                + length + "\r\n" + body,
            { 200, 200 }, false, { "ok", std::string(replies::kStored) } },
    };
}

class HttpFramingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_storage = m_db.open();
        // Seeding comes before the server starts, so the first request already finds the demo
        // records.
        seed_demo(*m_storage);
        m_server = std::make_unique<RunningServer>(*m_storage);
    }

    TestDatabase m_db { "sqlite" };
    std::unique_ptr<Storage> m_storage;
    // Declared last so that it is destroyed first: the server works on *m_storage, which must
    // outlive it.
    std::unique_ptr<RunningServer> m_server;
};

// The server is shared by the rows, so damage left by one shows up in those after it. A failed
// ASSERT ends the walk at that row.
TEST_F(HttpFramingTest, TableOfBadRequests)
{
    for (const BadRequest& row : bad_requests()) {
        SCOPED_TRACE(row.name);
        RawConnection connection(m_server->port());
        ASSERT_TRUE(connection.connected());
        connection.send(row.bytes);
        // A HEAD row's first reply answers HEAD; what follows it on the connection, GET.
        auto replies = connection.read_replies(row.head ? 1 : row.statuses.size(), 3s, row.head);
        // The size check keeps replies[0] valid when nothing came. The count is then wrong, and
        // the ASSERT below reports it.
        if (row.head && replies.size() == 1) {
            EXPECT_EQ(replies[0].content_length, 2u) << "the length of GET's \"ok\"";
            const auto rest = connection.read_replies(row.statuses.size() - 1, 3s);
            replies.insert(replies.end(), rest.begin(), rest.end());
        }
        // Must stay ahead of the loop, which indexes both lists by the same i, and of
        // replies.back(), which needs a reply to exist.
        ASSERT_EQ(replies.size(), row.statuses.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i].status, row.statuses[i]) << "reply " << i;
            if (i < row.bodies.size()) {
                EXPECT_EQ(replies[i].body, row.bodies[i]) << "reply " << i;
            }
        }
        // Catches a second answer, such as one to the request sent after Connection: close.
        EXPECT_TRUE(connection.read_replies(1, 200ms).empty()) << "a reply nobody asked for";
        if (row.bytes.find(" HTTP/1.0\r\n") == std::string::npos) {
            EXPECT_EQ(replies.back().says_close, row.closes); // HTTP/1.0 closes without saying so
        }
        // A close may take up to 3 s, while a connection meant to stay open is watched for only
        // 200 ms.
        EXPECT_EQ(connection.closed_within(row.closes ? 3s : 200ms), row.closes);
    }
    // The service still answers afterwards.
    RawConnection after(m_server->port());
    after.send(kHealth);
    const auto replies = after.read_replies(1, 3s);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "ok");
}

TEST_F(HttpFramingTest, RefusedRequestsAreLoggedWithoutTheirContent)
{
    RawConnection connection(m_server->port());
    // Two lengths that disagree, 5 and 6, force the 400. The bytes after the head carry a marker
    // that the log line must not repeat.
    connection.send(kUploadHead + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nmyform_hash=tvk-demo-r12");
    ASSERT_EQ(connection.read_replies(1, 3s).size(), 1u);
    const auto lines = m_server->log_lines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"status\":400"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"outcome\":\"bad_request\""), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("tvk-demo-r12"), std::string::npos) << lines[0];
}

// Only the head is sent at first. A service that waited for the body would send nothing, and the
// first read would come back empty after 3 s.
TEST_F(HttpFramingTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    const std::string body = upload_body();
    RawConnection connection(m_server->port());
    connection.send(
        kUploadHead + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    auto replies = connection.read_replies(1, 3s);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 100);
    connection.send(body);
    replies = connection.read_replies(1, 3s);
    ASSERT_EQ(replies.size(), 1u);
    // The local variable replies does not hide the scope in replies::kStored, because a name
    // before :: is looked up only among namespaces and types.
    EXPECT_EQ(replies[0].body, replies::kStored);
}

} // namespace
} // namespace tavrosk::test
