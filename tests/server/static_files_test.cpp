// The browser build served beside the exchange: what a phone's browser is sent for each path.
#include "server_test_support.h"

#include "server/admin/demo_seed.h"
#include "server/transport/static_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

// Checks StaticFiles in two ways: by handing built requests straight to answer(), and over HTTP
// through a RunningServer whose app_dir names the same kind of folder. Each test starts from its
// own AppFolder, which writes a small app tree and a second temporary folder with a secret that a
// link inside the app points to. The replies are then compared with the bytes written there. An
// empty result from answer() means that the path yields no file, and the running service turns
// that into a 404.
void write(const std::filesystem::path& file, const std::string& bytes)
{
    // An output stream does not create folders, and names such as app/content/sounds/fx/end.ogg
    // need several levels.
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes can be read as soon as
    // write() returns. Binary mode keeps them exact.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The two Here members are built from the folders' paths, and members are initialised in the order
// they are declared, so both TempDirs must stay above them.
struct AppFolder {
    TempDir outside_dir; // what no request may reach
    TempDir top;
    struct Here {
        const std::filesystem::path& at;
        // The qualified name is needed: inside Here, a plain write would find this two-argument
        // member and not the free function.
        void write(const std::string& name, const std::string& bytes) const { test::write(at / name, bytes); }
        std::string file(const std::string& name) const { return (at / name).string(); }
    } outside { outside_dir.path() }, dir { top.path() };
    AppFolder()
    {
        outside.write("secret.txt", "not for the web");
        dir.write("app/index.html", "<!doctype html>page");
        // Differs from the page's own text, so a body shows which copy was sent. No other file
        // here has a .gz beside it.
        dir.write("app/index.html.gz", "GZ-PAGE");
        // The explicit length keeps the leading zero byte; built from the literal alone, the
        // string would end there and be empty.
        dir.write("app/tavrosk.wasm", std::string("\0asm", 4));
        dir.write("app/tavrosk.js", "var Module;");
        dir.write("app/manifest.webmanifest", "{}");
        dir.write("app/content/pictures/cat.png", "PNG");
        dir.write("app/content/sounds/fx/end.ogg", "OGG");
        dir.write("app/.hidden", "dot file");
        // The two links differ in where they lead: this one out of the served folder, the next one
        // to a file inside it. Only the second may be answered.
        std::filesystem::create_symlink(outside.file("secret.txt"), dir.file("app/link-out.txt"));
        std::filesystem::create_symlink(dir.file("app/tavrosk.js"), dir.file("app/link-in.js"));
    }
    std::string root() const { return dir.file("app"); }
};

// The target goes in exactly as written, so percent escapes, queries and doubled slashes are left
// for answer() to handle.
HttpRequest get(std::string target, std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpRequest request;
    request.method = "GET";
    request.target = std::move(target);
    request.headers = std::move(headers);
    return request;
}

// Returns the first header with exactly this name, case included. A missing header gives an empty
// string, which the tests use to check that none was sent.
std::string header(const HttpReply& reply, const std::string& name)
{
    for (const auto& [n, v] : reply.headers)
        if (n == name)
            return v;
    return {};
}

TEST(StaticFilesTest, EachFileGoesWithItsTypeAndTheIndexAtTheRoot)
{
    AppFolder app;
    StaticFiles files(app.root());
    struct Case {
        const char* target;
        const char* type;
        const char* body;
    } cases[] = {
        { "/", "text/html; charset=utf-8", "<!doctype html>page" },
        { "/index.html?v=2", "text/html; charset=utf-8", "<!doctype html>page" },
        { "/tavrosk.wasm", "application/wasm", nullptr },
        { "/tavrosk.js", "text/javascript; charset=utf-8", "var Module;" },
        { "/manifest.webmanifest", "application/manifest+json", "{}" },
        { "/content/pictures/cat.png", "image/png", "PNG" },
        { "/content/sounds/fx/end.ogg", "audio/ogg", "OGG" },
        { "/content//pictures/cat.png", "image/png", "PNG" },
        { "/link-in.js", "text/javascript; charset=utf-8", "var Module;" },
    };
    for (const auto& c : cases) {
        auto reply = files.answer(get(c.target));
        ASSERT_TRUE(reply) << c.target;
        EXPECT_EQ(reply->status, 200) << c.target;
        EXPECT_STREQ(reply->content_type, c.type) << c.target;
        // The wasm row has no body here because a C string would stop at its first zero byte; its
        // four bytes are compared after the loop.
        if (c.body) {
            EXPECT_EQ(reply->body, c.body) << c.target;
        }
        EXPECT_EQ(header(*reply, "Content-Encoding"), "") << c.target << ": asked for no encoding";
        EXPECT_NE(header(*reply, "Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos)
            << c.target;
    }
    EXPECT_EQ(files.answer(get("/tavrosk.wasm"))->body, std::string("\0asm", 4));
}

TEST(StaticFilesTest, PathsThatCouldLeaveTheFolderFindNothing)
{
    AppFolder app;
    StaticFiles files(app.root());
    const char* targets[] = {
        "/../secret.txt", "/content/../../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2fsecret.txt",
        "/content%2f..%2f..%2fsecret.txt",
        "/link-out.txt", // a symbolic link to a file outside
        "/.hidden", "/index.html%00.png", "/content\\..\\..\\secret.txt", "/%zz", "relative.html", "/missing.js",
        "/content", // a folder
    };
    for (const char* target : targets)
        EXPECT_FALSE(files.answer(get(target))) << target;
    // Starts from a target that a GET does get a page for, so the refusal cannot come from the
    // path.
    HttpRequest post = get("/");
    post.method = "POST";
    post.body = "x";
    EXPECT_FALSE(files.answer(post)) << "only GET and HEAD read files";
    // A missing folder is reported when the object is built, before any request.
    EXPECT_THROW(StaticFiles(app.dir.file("no-such-folder")), std::runtime_error);
}

TEST(StaticFilesTest, GzipCopiesGoToClientsThatTakeThemAndUnchangedFilesCostA304)
{
    AppFolder app;
    StaticFiles files(app.root());
    auto plain = files.answer(get("/"));
    auto packed = files.answer(get("/", { { "Accept-Encoding", "gzip, deflate, br" } }));
    ASSERT_TRUE(plain && packed);
    EXPECT_EQ(packed->body, "GZ-PAGE");
    EXPECT_EQ(header(*packed, "Content-Encoding"), "gzip");
    EXPECT_EQ(header(*packed, "Vary"), "Accept-Encoding");
    EXPECT_STREQ(packed->content_type, "text/html; charset=utf-8") << "the type of what it decodes to";
    // A file without a .gz beside it goes as it is, whatever the client takes.
    auto js = files.answer(get("/tavrosk.js", { { "Accept-Encoding", "gzip" } }));
    EXPECT_EQ(header(*js, "Content-Encoding"), "");

    // The tag of the uncompressed page is the reference for the cases below, whose requests name
    // no encoding and so are judged against that copy.
    const std::string tag = header(*plain, "ETag");
    ASSERT_FALSE(tag.empty());
    EXPECT_NE(tag, header(*packed, "ETag")) << "the two encodings are different bytes";
    EXPECT_EQ(header(*plain, "Cache-Control"), "no-cache");
    struct Case {
        std::string if_none_match;
        int status;
    } cases[] = {
        { tag, 304 },
        { "\"other\", " + tag, 304 },
        { "W/" + tag, 304 },
        { "*", 304 },
        { "\"other\"", 200 },
        { header(*packed, "ETag"), 200 },
    };
    for (const auto& c : cases) {
        auto reply = files.answer(get("/", { { "If-None-Match", c.if_none_match } }));
        EXPECT_EQ(reply->status, c.status) << c.if_none_match;
        // One comparison covers both directions: a 304 must come without a body and a 200 must
        // have one.
        EXPECT_EQ(reply->body.empty(), c.status == 304) << c.if_none_match;
    }
    // A changed file is a new tag.
    std::filesystem::last_write_time(app.dir.file("app/index.html"),
        std::filesystem::last_write_time(app.dir.file("app/index.html")) + std::chrono::seconds(5));
    // The text is the same and only the file's time moved, by five seconds, so the tag has to
    // follow the modification time. The same StaticFiles object must notice it without being
    // rebuilt.
    EXPECT_NE(header(*files.answer(get("/")), "ETag"), tag);
}

TEST(StaticFilesTest, TheServiceAnswersItsExchangeAndTheAppOnOnePort)
{
    AppFolder app;
    TestDatabase db("sqlite");
    auto storage = db.open();
    seed_demo(*storage);
    ServerSettings settings;
    // Port 0 lets the system choose a free port, so runs side by side do not collide.
    settings.port = 0;
    settings.app_dir = app.root();
    RunningServer server(*storage, settings);
    auto client = server.client();
    client.set_decompress(false); // the fixture's .gz holds plain bytes
    auto page = client.Get("/", { { "Accept-Encoding", "gzip" } });
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto again = client.Get("/tavrosk.js", { { "If-None-Match", page->get_header_value("ETag") } });
    EXPECT_EQ(again->status, 200) << "another file's tag";
    auto same = client.Get("/tavrosk.js", { { "If-None-Match", again->get_header_value("ETag") } });
    EXPECT_EQ(same->status, 304);
    EXPECT_TRUE(same->body.empty());
    auto head = client.Head("/tavrosk.js");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // "var Module;" is 11 bytes long.
    EXPECT_EQ(head->get_header_value("Content-Length"), "11") << "the length of what a GET sends";
    EXPECT_TRUE(head->body.empty());
    // The app folder has no file of this name: the service's own answer still comes through beside
    // the files.
    EXPECT_EQ(client.Get("/healthz")->body, "ok");
    EXPECT_EQ(client.Get("/../secret.txt")->status, 404);
}

} // namespace
} // namespace tavrosk::test
