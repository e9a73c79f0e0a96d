// The transport alone, with a handler that answers from a thread of its own.
#include "raw_http.h"

#include "server/transport/http_listener.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

using namespace std::chrono_literals;

// A thread that answers may let go of its answer late (preempted, say) and after the listener
// is gone: the connection must not be ended from there, where its listener's list no longer is.
TEST(HttpListenerTest, AnAnswerLetGoOfAfterTheListenerIsGoneTouchesNothing)
{
    HttpListener::Respond kept;
    std::thread answering;
    {
        ListenerSettings settings;
        settings.port = 0;
        settings.io_threads = 1;
        HttpListener listener(
            settings,
            [&](const HttpRequest&, HttpListener::Respond respond) {
                answering = std::thread([&kept, respond = std::move(respond)]() mutable {
                    HttpReply reply;
                    reply.body = "ok";
                    respond(std::move(reply));
                    kept = std::move(respond);
                });
            },
            [](std::string_view, std::string_view, const HttpReply&, double) {});
        const int port = listener.bind();
        std::thread serving([&] { listener.run(); });
        {
            RawConnection client(port);
            ASSERT_TRUE(client.send("GET /healthz HTTP/1.1\r\nHost: school\r\n\r\n"));
            const auto replies = client.read_replies(1, 5s);
            ASSERT_EQ(replies.size(), 1U);
            EXPECT_EQ(replies[0].status, 200);
            EXPECT_EQ(replies[0].body, "ok");
        }
        answering.join();
        listener.stop();
        serving.join();
    }
    ASSERT_TRUE(kept);
    kept = nullptr; // under the sanitizers, a use of the freed listener fails here
}

} // namespace
} // namespace tavrosk::test
