/*
 * Plays a test script against the engine and turns the first line that goes wrong into an exit
 * code. run_text cuts the script into lines, run_line gives a line its own Cursor over the words
 * and its own Runner, and the Runner finds the command's method by name in a table. Errors travel
 * up as a thrown ScriptError, which run_line catches, prints and returns. Frames are run just by
 * step(), which wait, frames and until use; other commands call into the engine directly or queue
 * work, so a script must let frames pass before it checks a queued effect.
 */
#include "platform/headless/driver.h"

#include "platform/behaviours/behaviour.h"
#include "platform/engine/engine.h"
#include "platform/io/storage.h"
#include "platform/io/http.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tavrosk {

using nlohmann::json;

// One command with its place in the script. run_text strips the blanks in front and passes no
// empty line or comment, so text holds at least one word; run_line relies on that when it reads
// the command.
struct ScriptDriver::Line {
    std::string source;
    int number = 0;
    std::string text;
};

namespace {

// A line that does not parse (exit 2) or an expectation that does not hold (exit 1).
struct ScriptError {
    // run_line returns this unchanged as the exit code, so it must not be 0, which run_text takes
    // as a line that went well.
    int code;
    std::string message;
};

// Being noreturn, these two may end a function that has to return a value, as in Cursor::quoted
// and Runner::condition. The choice between them is the choice of exit code: syntax for a line
// that is wrong in any state of the app, failed for one that does not hold now.
[[noreturn]] void syntax(const std::string& what) { throw ScriptError { 2, what }; }
[[noreturn]] void failed(const std::string& what) { throw ScriptError { 1, what }; }

// A word or a quoted text of a command line.
struct Token {
    std::string text;
    // Lets a command tell a bare keyword from the same word meant as text: null, true, false and
    // dismiss have their special meaning only without quotes.
    bool quoted = false;
};

// Reads a command line from left to right, one word at a time. It only views the text, so the Line
// behind it must outlive it. Commands finish with done() or rest(), so that left-over words are an
// error and not silently ignored.
class Cursor {
public:
    explicit Cursor(std::string_view s)
        : m_s(s)
    {
    }
    void skip_space()
    {
        while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\t'))
            ++m_pos;
    }
    bool at_end()
    {
        skip_space();
        return m_pos >= m_s.size();
    }
    // Quotes count only at the start of a word. name:"Big Door" would be cut at the blank into two
    // words, so a reference with a blank in it is quoted as a whole: "name:Big Door". At the end
    // of the line the result is empty, which callers use for optional words.
    std::optional<Token> token()
    {
        skip_space();
        if (m_pos >= m_s.size())
            return std::nullopt;
        if (m_s[m_pos] == '"')
            return quoted();
        std::size_t start = m_pos;
        while (m_pos < m_s.size() && m_s[m_pos] != ' ' && m_s[m_pos] != '\t')
            ++m_pos;
        return Token { std::string(m_s.substr(start, m_pos - start)), false };
    }
    Token need(const char* what)
    {
        auto t = token();
        if (!t)
            syntax(std::string("missing ") + what);
        return *t;
    }
    // A TEXT: quoted, or the rest of the line.
    Token rest()
    {
        skip_space();
        if (m_pos < m_s.size() && m_s[m_pos] == '"') {
            Token t = quoted();
            if (!at_end())
                syntax("unexpected text after the closing quote");
            return t;
        }
        // Without quotes the blanks at both ends are dropped and those inside are kept; a text
        // that must begin or end with a blank needs quotes. Nothing left on the line gives an
        // empty text, not an error, so a command that cannot take one checks for it itself.
        std::string_view r = m_s.substr(std::min(m_pos, m_s.size()));
        while (!r.empty() && (r.back() == ' ' || r.back() == '\t'))
            r.remove_suffix(1);
        m_pos = m_s.size();
        return Token { std::string(r), false };
    }
    void done()
    {
        if (!at_end())
            syntax("unexpected \"" + std::string(m_s.substr(m_pos)) + "\"");
    }

private:
    // Expects m_pos on the opening quote and leaves it just after the closing one.
    Token quoted()
    {
        ++m_pos;
        std::string out;
        while (m_pos < m_s.size()) {
            char c = m_s[m_pos++];
            if (c == '"')
                return Token { out, true };
            if (c == '\\' && m_pos < m_s.size() && (m_s[m_pos] == '"' || m_s[m_pos] == '\\')) {
                out += m_s[m_pos++];
                continue;
            }
            out += c;
        }
        syntax("a quoted text without its closing quote");
    }
    std::string_view m_s;
    std::size_t m_pos = 0;
};

// Accepts a whole decimal number and nothing else: "12a", "+5", " 5", an empty text and a value
// too large for long long all give no result. Runner::resolve depends on this strictness to tell a
// child's index from its name.
std::optional<long long> parse_int(std::string_view s)
{
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Takes a std::string because strtod needs the terminating zero. The end pointer must reach the
// end of the text, so "1.5s" is refused, and so are inf, nan and a number that overflows, such as
// 1e400.
std::optional<double> parse_number(const std::string& s)
{
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Texts of the model and the scene may hold bytes that are not UTF-8 (a profile file's name comes
// from the data folder as it is): they are shown replaced by U+FFFD, never thrown over.
std::string show(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Compares by the type of what was found: a text compares as text whatever VALUE looks like.
bool same(const json& actual, const Token& value)
{
    if (actual.is_null())
        return !value.quoted && value.text == "null";
    if (actual.is_string())
        return actual.get<std::string>() == value.text;
    if (actual.is_boolean())
        return !value.quoted && value.text == (actual.get<bool>() ? "true" : "false");
    // Must come before is_number, which is true for integers too. Integers compare exactly and
    // VALUE must be written as one: a found 3 matches 3 but not 3.0.
    if (actual.is_number_integer()) {
        auto n = parse_int(value.text);
        return n && *n == actual.get<long long>();
    }
    if (actual.is_number()) {
        auto n = parse_number(value.text);
        // The tolerance absorbs rounding: a found 0.5 matches 0.50005, which is 0.00005 away, but
        // not 0.501.
        return n && std::fabs(*n - actual.get<double>()) < 1e-4;
    }
    // Arrays and objects compare with their compact JSON text, so VALUE must be written without
    // blanks between elements: [1,2] matches, [1, 2] does not.
    return show(actual) == value.text;
}

} // namespace

// Keeps a reference to the engine, which must outlive the driver, and takes over its own copy of
// the model functions.
ScriptDriver::ScriptDriver(Engine& engine, ModelAccess model, double dt)
    : m_engine(engine)
    , m_model(std::move(model))
    , m_dt(dt)
{
    // expect log and until log read every line since the start of the run.
    m_engine.log().keep_all(true);
}

// Reads the whole script before the first command runs, so a command that changes the file cannot
// change the run. The path becomes the source name in messages.
int ScriptDriver::run_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << path << ": cannot read the script\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    return run_text(text.str(), path);
}

int ScriptDriver::run_text(const std::string& text, const std::string& source_name)
{
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // Counted before blank lines and comments are skipped, so that messages give the line as
        // an editor shows it.
        ++number;
        // getline cuts at the line feed only; without this a script with Windows line ends would
        // have a carriage return in the last word of its lines.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        std::size_t start = raw.find_first_not_of(" \t");
        // A # starts a comment only as the first character after the blanks. Later in a line it is
        // part of the command, as in Class#1.
        if (start == std::string::npos || raw[start] == '#')
            continue;
        Line line { source_name, number, raw.substr(start) };
        int code = run_line(line);
        if (code != 0)
            return code;
    }
    return 0;
}

namespace {

// The entry of a table of named steps that has this name, or null.
template <class Entry, std::size_t N> const Entry* named(const Entry (&table)[N], const std::string& name)
{
    for (const auto& e : table)
        if (name == e.name)
            return &e;
    return nullptr;
}

// Carries out one command. It is built anew for every line and holds references to the driver's
// engine and model, so nothing kept in it would reach the next line.
class Runner {
public:
    Runner(Engine& engine, const ModelAccess& model, double dt)
        : m_engine(engine)
        , m_model(model)
        , m_dt(dt)
    {
    }

    void frames(long long n)
    {
        for (long long i = 0; i < n; ++i)
            step();
    }

    void step()
    {
        // Real time for the network: the frame clock alone would never see a reply arrive.
        if (!m_engine.http().idle())
            m_engine.http().wait(std::chrono::milliseconds(20));
        // The frame clock advances by m_dt however long the wait above took, so frame counts in a
        // script do not depend on the speed of the network.
        m_engine.run_frame(m_dt);
    }

    // Rounds up, so that at least the asked time passes: 0.05 s at 0.02 s a frame is 2.5 and gives
    // 3 frames. The small subtraction keeps a division error from adding a frame: 50.0000000001
    // gives 50, not 51. Zero seconds gives no frame.
    long long frames_for(double seconds) const
    {
        double n = std::ceil(seconds / m_dt - 1e-9);
        return n < 0 ? 0 : static_cast<long long>(n);
    }

    // For commands that cannot do without a scene: it ends the line with exit code 1 and never
    // returns a null. Code that can live without one asks m_engine.scene() itself, as condition
    // and run_dump do.
    Scene& scene()
    {
        if (!m_engine.scene())
            failed("no scene is loaded");
        return *m_engine.scene();
    }

    // Finds the instance that Class or Class#N means. N counts from 0 and is taken as it is, shown
    // or not; past the end the result is null. Without N an instance that is shown wins: if the
    // first of two is hidden, Class is the second and Class#0 the first. When none is shown the
    // first one is used, so hidden behaviours can still be reached.
    Behaviour* behaviour(const std::string& spec)
    {
        std::string cls = spec;
        std::optional<long long> index;
        if (auto hash = spec.find('#'); hash != std::string::npos) {
            cls = spec.substr(0, hash);
            index = parse_int(spec.substr(hash + 1));
            if (!index || *index < 0)
                syntax("\"" + spec + "\": expected Class#N");
        }
        // Checked before the scene is asked for, so a misspelt class is exit code 2 even when no
        // scene is loaded.
        if (!m_engine.registry().find(cls))
            syntax("unknown behaviour class \"" + cls + "\"");
        auto all = scene().behaviours_of(cls);
        if (index)
            return static_cast<std::size_t>(*index) < all.size() ? all[static_cast<std::size_t>(*index)] : nullptr;
        for (auto* b : all)
            if (b->object().shown_in_hierarchy())
                return b;
        return all.empty() ? nullptr : all.front();
    }

    // Class.field (with Class#N) to the behaviour and the field description.
    std::pair<Behaviour*, const FieldInfo*> field(const std::string& spec)
    {
        auto dot = spec.find('.');
        if (dot == std::string::npos)
            syntax("\"" + spec + "\": expected Class.field");
        // This call has to come before the registry lookup below: it ends the line when the class
        // is unknown, so find(cls) cannot be null there. A missing instance is reported last,
        // after a wrong field name. Neither pointer of the returned pair is null.
        Behaviour* b = behaviour(spec.substr(0, dot));
        std::string name = spec.substr(dot + 1);
        std::string cls = spec.substr(0, spec.find_first_of("#."));
        const FieldInfo* f = m_engine.registry().find(cls)->field(name);
        if (!f)
            syntax(cls + " has no field \"" + name + "\"");
        if (!b)
            failed("no " + cls + " in scene \"" + scene().name() + "\"");
        return { b, f };
    }

    // REF: @Class.field, @Class.field[i], name:NAME, path:A/B/C; then /N or /NAME steps.
    Object* resolve(const std::string& ref, std::string& why)
    {
        Object* o = nullptr;
        std::string rest;
        if (ref.starts_with("@")) {
            auto slash = ref.find('/');
            std::string head = ref.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
            rest = slash == std::string::npos ? "" : ref.substr(slash);
            // Stays -1 when the reference has no [i]; the field's object function gets it either
            // way.
            int index = -1;
            if (auto open = head.find('['); open != std::string::npos) {
                if (head.back() != ']')
                    syntax("\"" + ref + "\": expected @Class.field[i]");
                auto n = parse_int(head.substr(open + 1, head.size() - open - 2));
                if (!n || *n < 0)
                    syntax("\"" + ref + "\": expected a number in [ ]");
                index = static_cast<int>(*n);
                head = head.substr(0, open);
            }
            auto [b, f] = field(head);
            o = f->object ? f->object(*b, index) : nullptr;
            if (!o) {
                why = head + (index >= 0 ? "[" + std::to_string(index) + "]" : "") + " holds no object";
                return nullptr;
            }
        } else if (ref.starts_with("name:")) {
            auto slash = ref.find('/', 5);
            std::string name = ref.substr(5, slash == std::string::npos ? std::string::npos : slash - 5);
            rest = slash == std::string::npos ? "" : ref.substr(slash);
            o = scene().find(name);
            if (!o) {
                why = "no object named \"" + name + "\" is shown";
                return nullptr;
            }
        } else if (ref.starts_with("path:")) {
            std::string path = ref.substr(5);
            auto slash = path.find('/');
            std::string root = path.substr(0, slash);
            rest = slash == std::string::npos ? "" : path.substr(slash);
            // The first root with the name wins; a later root of the same name cannot be reached
            // by path.
            for (auto& r : scene().roots())
                if (r->name() == root) {
                    o = r.get();
                    break;
                }
            if (!o) {
                why = "no root object \"" + root + "\"";
                return nullptr;
            }
        } else {
            syntax("\"" + ref + "\" is not a reference (@Class.field, name:NAME or path:A/B)");
        }
        std::size_t pos = 0;
        while (pos < rest.size()) {
            std::size_t next = rest.find('/', pos + 1);
            std::string part = rest.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            pos = next == std::string::npos ? rest.size() : next;
            // Skips the empty parts that a double slash or one at the end leaves, so A//B/ means
            // A/B.
            if (part.empty())
                continue;
            Object* child = nullptr;
            // A part that reads as an integer is always an index from 0, so a child whose name is
            // a number can only be reached by its position. A negative number finds no child.
            if (auto n = parse_int(part))
                child = *n >= 0 ? o->child(static_cast<std::size_t>(*n)) : nullptr;
            else
                child = o->find_child(part);
            if (!child) {
                why = "\"" + o->path() + "\" has no child \"" + part + "\"";
                return nullptr;
            }
            o = child;
        }
        return o;
    }

    // For commands that need the object now: what resolve could not find becomes a failed line,
    // with the reason in the message.
    Object& need(const std::string& ref)
    {
        std::string why;
        Object* o = resolve(ref, why);
        if (!o)
            failed(ref + " resolves to nothing: " + why);
        return *o;
    }

    // The text a user would read on an object: its own label, input or dropdown first, then the
    // first one found going depth first through the children. This is how a button gives the text
    // of the label inside it. An empty label still counts as found and ends the search; no result
    // means that there is no such widget at all.
    static std::optional<std::string> text_of(const Object& o)
    {
        if (auto* l = o.get<Label>())
            return l->text;
        if (auto* in = o.get<TextInput>())
            return in->text;
        if (auto* d = o.get<Dropdown>()) // the caption: the chosen option's text
            return d->caption();
        for (auto& c : o.children())
            if (auto t = text_of(*c))
                return t;
        return std::nullopt;
    }

    json tree(const Object& o)
    {
        json t { { "name", o.name() }, { "tag", o.tag() }, { "shown", o.shown() } };
        // Only these widgets get a text entry. Without the test every parent would repeat the
        // first text found somewhere below it.
        if (o.get<Label>() || o.get<TextInput>() || o.get<Button>() || o.get<Dropdown>())
            if (auto text = text_of(o))
                t["text"] = *text;
        // Made an array explicitly, so that an object without children shows [] and not null.
        json children = json::array();
        for (auto& c : o.children())
            children.push_back(tree(*c));
        t["children"] = children;
        return t;
    }

    // log_from: the first log line not yet read by this until, which reads each line once.
    bool condition(const std::string& kind, const Token& arg, std::size_t& log_from)
    {
        if (kind == "scene")
            return m_engine.current_scene_name() == arg.text;
        if (kind == "shown" || kind == "hidden") {
            // Between scenes neither shown nor hidden holds, and below an object that is not found
            // counts as neither too: until hidden waits for an object that exists and is hidden,
            // not for one that is gone.
            if (!m_engine.scene())
                return false;
            std::string why;
            Object* o = resolve(arg.text, why);
            return o && o->shown() == (kind == "shown");
        }
        if (kind == "log") {
            // Searches from the mark, then moves the mark to the end of the log, so that a long
            // until does not search the same lines again at every frame.
            bool has = m_engine.log().contains_since(arg.text, log_from);
            log_from = m_engine.log().written();
            return has;
        }
        if (kind == "idle")
            return m_engine.http().idle();
        syntax("unknown condition \"" + kind + "\" (scene, shown, hidden, log, idle)");
    }

    // Runs one script line: the command named, on the rest of the line.
    void run(const std::string& command, Cursor& c);

private:
    // A script command, and an expectation of "expect", by name.
    struct Command {
        const char* name;
        void (Runner::*run)(Cursor& c);
    };
    struct Expectation {
        const char* name;
        void (Runner::*check)(const std::string& what, Cursor& c);
    };
    void run_wait(Cursor& c);
    void run_frames(Cursor& c);
    void run_until(Cursor& c);
    void run_press(Cursor& c);
    void run_call(Cursor& c);
    void run_select(Cursor& c);
    void run_type(Cursor& c);
    void run_choose(Cursor& c);
    void run_load(Cursor& c);
    void run_back(Cursor& c);
    void run_key(Cursor& c);
    void run_tap(Cursor& c);
    void run_drag(Cursor& c);
    void run_dialog(Cursor& c);
    void run_dump(Cursor& c);
    void run_expect(Cursor& c);
    void expect_scene(const std::string& what, Cursor& c);
    void expect_shown(const std::string& what, Cursor& c);
    void expect_text(const std::string& what, Cursor& c);
    void expect_model(const std::string& what, Cursor& c);
    void expect_field(const std::string& what, Cursor& c);
    void expect_usable(const std::string& what, Cursor& c);
    void expect_rotation(const std::string& what, Cursor& c);
    void expect_log(const std::string& what, Cursor& c);
    void expect_played(const std::string& what, Cursor& c);
    void expect_file(const std::string& what, Cursor& c);

    Engine& m_engine;
    const ModelAccess& m_model;
    double m_dt;
};

void Runner::run(const std::string& command, Cursor& c)
{
    // A new command needs its method declared in the class and a row here; the name in the row is
    // the word used in scripts.
    static const Command commands[] = {
        { "wait", &Runner::run_wait },
        { "frames", &Runner::run_frames },
        { "until", &Runner::run_until },
        { "press", &Runner::run_press },
        { "call", &Runner::run_call },
        { "select", &Runner::run_select },
        { "type", &Runner::run_type },
        { "choose", &Runner::run_choose },
        { "load", &Runner::run_load },
        { "back", &Runner::run_back },
        { "key", &Runner::run_key },
        { "tap", &Runner::run_tap },
        { "drag", &Runner::run_drag },
        { "dialog", &Runner::run_dialog },
        { "dump", &Runner::run_dump },
        { "expect", &Runner::run_expect },
    };
    if (const Command* k = named(commands, command))
        return (this->*k->run)(c);
    syntax("unknown command \"" + command + "\"");
}

void Runner::run_wait(Cursor& c)
{
    auto s = parse_number(c.need("seconds").text);
    if (!s || *s < 0)
        syntax("wait expects seconds");
    c.done();
    frames(frames_for(*s));
}

void Runner::run_frames(Cursor& c)
{
    auto n = parse_int(c.need("a frame count").text);
    if (!n || *n < 0)
        syntax("frames expects a count");
    c.done();
    frames(*n);
}

void Runner::run_until(Cursor& c)
{
    std::string kind = c.need("a condition").text;
    Token arg;
    // idle is the one condition without an argument, so the word after it is already the time
    // limit. For the others an argument of several words needs quotes, or its second word would be
    // read as the limit.
    if (kind != "idle")
        arg = c.need("the condition's argument");
    double limit = 30;
    if (auto t = c.token()) {
        auto s = parse_number(t->text);
        if (!s || *s < 0)
            syntax("until: \"" + t->text + "\" is not a number of seconds");
        limit = *s;
    }
    c.done();
    // The limit is counted in frames, not in real time: the default 30 s at 0.02 s a frame is 1500
    // frames.
    long long budget = frames_for(limit);
    // Starts at the beginning of the log, so a matching line written before this command satisfies
    // it at once.
    std::size_t log_from = 0;
    for (long long i = 0;; ++i) {
        // Tested before the first frame and again after the last, so a condition that already
        // holds costs no frame and a limit of 0 tests once without running any.
        if (condition(kind, arg, log_from))
            return;
        if (i >= budget)
            break;
        step();
    }
    std::string found = kind == "scene" ? "the scene is \"" + m_engine.current_scene_name() + "\""
        : kind == "idle"                ? "web requests still pending"
                                        : "it did not hold";
    std::ostringstream seconds;
    seconds << limit;
    failed(
        "until " + kind + (arg.text.empty() ? "" : " " + arg.text) + ": not within " + seconds.str() + " s; " + found);
}

void Runner::run_press(Cursor& c)
{
    std::string ref = c.need("a reference").text;
    // The line is read to its end before the scene is touched, here and in the commands below, so
    // a superfluous word is reported as a script error and has no effect on the app.
    c.done();
    Object& o = need(ref);
    auto* b = o.get<Button>();
    if (!b)
        failed(ref + " (" + o.path() + ") is not a button");
    if (!o.shown_in_hierarchy())
        failed(ref + " (" + o.path() + ") is not shown");
    // A press that no pointer could give is refused, as it is to the keyboard.
    if (const Object* cover = layout::cover_of(o))
        failed(ref + " (" + o.path() + ") is under " + cover->path());
    if (!b->press())
        failed(ref + " (" + o.path() + ") is not interactable");
}

void Runner::run_call(Cursor& c)
{
    std::string spec = c.need("Class.operation").text;
    auto dot = spec.find('.');
    if (dot == std::string::npos)
        syntax("call expects Class.operation");
    std::string cls = spec.substr(0, spec.find_first_of("#."));
    const ClassInfo* info = m_engine.registry().find(cls);
    if (!info)
        syntax("unknown behaviour class \"" + cls + "\"");
    const OpInfo* op = info->op(spec.substr(dot + 1));
    if (!op)
        syntax(cls + " has no operation \"" + spec.substr(dot + 1) + "\"");
    Token arg = c.rest();
    OpArg value;
    // The argument is checked against the operation's kind before the instance is looked up, so a
    // badly written call gives exit code 2 in whatever scene it stands.
    if (op->arg == OpArg::Kind::Int) {
        auto n = parse_int(arg.text);
        if (!n)
            syntax(spec + " expects an integer argument");
        value = OpArg::of(static_cast<int>(*n));
    } else if (op->arg == OpArg::Kind::Text) {
        value = OpArg::of(arg.text);
    } else if (!arg.text.empty()) {
        syntax(spec + " takes no argument");
    }
    Behaviour* b = behaviour(spec.substr(0, dot));
    if (!b)
        failed("no " + cls + " in scene \"" + scene().name() + "\"");
    op->invoke(*b, value);
}

void Runner::run_select(Cursor& c)
{
    std::string ref = c.need("a reference or none").text;
    c.done();
    // The bare word none clears the selection; an object with that name is still reachable as
    // name:none.
    m_engine.select(ref == "none" ? nullptr : &need(ref));
}

void Runner::run_type(Cursor& c)
{
    std::string ref = c.need("a reference").text;
    Token text = c.rest();
    Object& o = need(ref);
    auto* in = o.get<TextInput>();
    if (!in)
        failed(ref + " (" + o.path() + ") is not a text input");
    // The text is set in one call, not key by key. With nothing after the reference it is set to
    // empty.
    in->set_text(text.text);
}

void Runner::run_choose(Cursor& c)
{
    std::string ref = c.need("a reference").text;
    auto n = parse_int(c.need("an option number").text);
    if (!n)
        syntax("choose expects an option number");
    c.done();
    Object& o = need(ref);
    auto* d = o.get<Dropdown>();
    if (!d)
        failed(ref + " (" + o.path() + ") is not a dropdown list");
    d->set_value(static_cast<int>(*n));
}

void Runner::run_load(Cursor& c)
{
    // As a button that opens a scene: it loads after the next frame.
    std::string name = c.need("a scene name").text;
    c.done();
    // An unknown name is caught here, on its own line, and not at a later frame. As the load waits
    // for a frame, expect scene directly after it still sees the old scene; until scene is the way
    // to wait.
    if (m_engine.build_index_of(name) < 0)
        failed("no scene \"" + name + "\" in the build list");
    m_engine.load_scene(name);
}

void Runner::run_back(Cursor& c)
{
    c.done();
    m_engine.input().queue_back();
}

void Runner::run_key(Cursor& c)
{
    // A key of a keyboard: an input state of the next frame, as back is.
    static const std::pair<const char*, int> keys[] = {
        { "tab", Input::KeyTab },
        { "enter", Input::KeyEnter },
        { "backspace", Input::KeyBackspace },
        { "delete", Input::KeyDelete },
        { "left", Input::KeyLeft },
        { "right", Input::KeyRight },
        { "home", Input::KeyHome },
        { "end", Input::KeyEnd },
    };
    std::string name = c.need("a key").text;
    c.done();
    auto it = std::find_if(std::begin(keys), std::end(keys), [&](const auto& k) { return name == k.first; });
    // The list in the message is written by hand and has to follow the table above.
    if (it == std::end(keys))
        syntax("unknown key \"" + name + "\" (tab, enter, backspace, delete, left, right, home, end)");
    m_engine.input().queue_key(it->second);
}

void Runner::run_tap(Cursor& c)
{
    // Two declarations and not two arguments of one call: the words are then sure to be read in
    // order, x before y.
    auto x = parse_number(c.need("x").text), y = parse_number(c.need("y").text);
    if (!x || !y)
        syntax("tap expects X Y");
    c.done();
    Vec2 p { float(*x), float(*y) };
    // Both phases are queued at the same point and in this order, down before up, with no frame
    // run between them by this command.
    m_engine.input().queue_pointer(Input::PointerPhase::Down, p);
    m_engine.input().queue_pointer(Input::PointerPhase::Up, p);
}

void Runner::run_drag(Cursor& c)
{
    std::string ref = c.need("a reference").text;
    auto x = parse_number(c.need("x").text), y = parse_number(c.need("y").text);
    if (!x || !y)
        syntax("drag expects REF X Y [onto REF2]");
    std::optional<std::string> onto;
    if (auto t = c.token()) {
        if (t->text != "onto")
            syntax("drag: expected \"onto\"");
        onto = c.need("the drop target").text;
    }
    c.done();
    Object& from = need(ref);
    // Both references are resolved before the drag starts, so a missing drop target fails the line
    // without a drag having begun. Without onto the target is null and only the point is passed.
    Object* target = onto ? &need(*onto) : nullptr;
    m_engine.events().drag(m_engine, from, { float(*x), float(*y) }, target);
}

void Runner::run_dialog(Cursor& c)
{
    Token label = c.rest();
    if (label.text.empty())
        syntax("dialog expects a button label or dismiss");
    DialogService* dialogs = m_engine.dialogs();
    if (!dialogs || !dialogs->open_dialog())
        failed("no confirmation dialog is open");
    // Quotes make the difference: dismiss closes the dialog without naming a button, while
    // "dismiss" in quotes asks for a button with that label.
    bool dismiss = !label.quoted && label.text == "dismiss";
    if (!dialogs->answer(dismiss ? "" : label.text))
        failed("the open dialog has no button \"" + label.text + "\"");
}

void Runner::run_dump(Cursor& c)
{
    c.done();
    json objects = json::array();
    if (m_engine.scene())
        for (auto& r : m_engine.scene()->roots())
            objects.push_back(tree(*r));
    // Without a scene objects is an empty array, and without a dump function model is an empty
    // object, so the keys are the same in every dump.
    json out { { "scene", m_engine.current_scene_name() }, { "index", m_engine.scene_index() },
        { "model", m_model.dump ? m_model.dump() : json::object() }, { "objects", objects } };
    std::cout << show(out) << std::endl;
}

// Tests once, at the moment the line runs, and never waits; until is for what needs time. Opposite
// words such as shown and hidden share one method, which gets the word in what to know which of
// them to test.
void Runner::run_expect(Cursor& c)
{
    static const Expectation expectations[] = {
        { "scene", &Runner::expect_scene },
        { "shown", &Runner::expect_shown },
        { "hidden", &Runner::expect_shown },
        { "text", &Runner::expect_text },
        { "model", &Runner::expect_model },
        { "field", &Runner::expect_field },
        { "usable", &Runner::expect_usable },
        { "unusable", &Runner::expect_usable },
        { "rotation", &Runner::expect_rotation },
        { "scale", &Runner::expect_rotation },
        { "log", &Runner::expect_log },
        { "nolog", &Runner::expect_log },
        { "played", &Runner::expect_played },
        { "file", &Runner::expect_file },
        { "nofile", &Runner::expect_file },
    };
    std::string what = c.need("what to expect").text;
    if (const Expectation* e = named(expectations, what))
        return (this->*e->check)(what, c);
    syntax("unknown expectation \"" + what + "\"");
}

void Runner::expect_scene(const std::string&, Cursor& c)
{
    std::string name = c.rest().text;
    if (m_engine.current_scene_name() != name)
        failed("expected scene \"" + name + "\", found \"" + m_engine.current_scene_name() + "\"");
}

void Runner::expect_shown(const std::string& what, Cursor& c)
{
    std::string ref = c.need("a reference").text;
    c.done();
    Object& o = need(ref);
    // Asks shown(), as until and dump do, whereas press asks shown_in_hierarchy(). An object that
    // is not found fails for hidden as well.
    if (o.shown() != (what == "shown"))
        failed("expected " + ref + " (" + o.path() + ") " + what + ", found it " + (o.shown() ? "shown" : "hidden"));
}

void Runner::expect_text(const std::string&, Cursor& c)
{
    std::string ref = c.need("a reference").text;
    Token want = c.rest();
    Object& o = need(ref);
    auto text = text_of(o);
    if (!text)
        failed(ref + " (" + o.path() + ") has no label or text input");
    // The whole text must match exactly, including case and inner blanks. The message prints both
    // as JSON strings, which makes blanks at the ends and line breaks visible.
    if (*text != want.text)
        failed("expected text " + show(want.text) + " on " + ref + ", found " + show(*text));
}

void Runner::expect_model(const std::string&, Cursor& c)
{
    std::string name = c.need("a model field").text;
    Token want = c.rest();
    auto value = m_model.value ? m_model.value(name) : std::nullopt;
    // No result means that the model does not know the name, which is an error in the script. A
    // field that exists but is null comes back as a JSON null and compares with the word null.
    if (!value)
        syntax("unknown model field \"" + name + "\"");
    if (!same(*value, want))
        failed("expected model " + name + " " + want.text + ", found " + show(*value));
}

void Runner::expect_field(const std::string&, Cursor& c)
{
    std::string spec = c.need("Class.field").text;
    Token want = c.rest();
    auto [b, f] = field(spec);
    json value = f->get(*b);
    if (!same(value, want))
        failed("expected " + spec + " " + want.text + ", found " + show(value));
}

void Runner::expect_usable(const std::string& what, Cursor& c)
{
    std::string ref = c.need("a reference").text;
    c.done();
    Object& o = need(ref);
    auto usable = control_usable(o);
    // No result means that the object is not a control; that fails for unusable too, so a wrong
    // reference cannot pass as a disabled control.
    if (!usable)
        failed(ref + " (" + o.path() + ") is no control");
    if (*usable != (what == "usable"))
        failed("expected " + ref + " (" + o.path() + ") " + what + ", found it " + (*usable ? "usable" : "unusable"));
}

void Runner::expect_rotation(const std::string& what, Cursor& c)
{
    std::string ref = c.need("a reference").text;
    float want[3];
    for (float& v : want) {
        std::string n = c.need("X Y Z").text;
        char* end = nullptr;
        v = std::strtof(n.c_str(), &end);
        // The word must be a number to its last character, so 90x is refused.
        if (!end || *end)
            syntax("expect " + what + " expects REF X Y Z");
    }
    c.done();
    Object& o = need(ref);
    Vec3 v = what == "rotation" ? o.local_rotation() : o.local_scale();
    // Each component has its own tolerance: 90.0005 passes for 90, 90.002 does not. Values are
    // compared as plain numbers with no wrap-around, so a rotation of 360 does not match 0.
    if (std::fabs(v.x - want[0]) > 1e-3f || std::fabs(v.y - want[1]) > 1e-3f || std::fabs(v.z - want[2]) > 1e-3f)
        failed("expected local " + what + " " + std::to_string(want[0]) + " " + std::to_string(want[1]) + " "
            + std::to_string(want[2]) + " on " + ref + ", found " + std::to_string(v.x) + " " + std::to_string(v.y)
            + " " + std::to_string(v.z));
}

void Runner::expect_log(const std::string& what, Cursor& c)
{
    Token text = c.rest();
    // Searches everything logged since the start of the run, so nolog fails for a line from long
    // before this command as well.
    bool has = m_engine.log().contains(text.text);
    if (what == "log" && !has)
        failed("no log line contains " + show(text.text));
    if (what == "nolog" && has)
        failed("a log line contains " + show(text.text));
}

void Runner::expect_played(const std::string&, Cursor& c)
{
    std::string ref = c.need("a reference").text;
    c.done();
    Object& o = need(ref);
    auto* s = o.get<SoundSource>();
    if (!s)
        failed(ref + " (" + o.path() + ") has no sound source");
    // Any play counted so far is enough; the expectation does not ask when it was or how many
    // there were.
    if (s->play_count() == 0)
        failed(ref + " (" + o.path() + ") has not played");
}

void Runner::expect_file(const std::string& what, Cursor& c)
{
    std::string name = c.rest().text;
    if (name.empty())
        syntax("expect " + what + " needs a file name");
    // The name is the rest of the line, so it may hold blanks, and it is looked up below the data
    // folder through the engine's storage.
    bool has = m_engine.storage().exists(m_engine.data_dir() + "/" + name);
    if (what == "file" && !has)
        failed("no file \"" + name + "\" in the data folder");
    if (what == "nofile" && has)
        failed("the data folder holds \"" + name + "\"");
}

} // namespace

int ScriptDriver::run_line(const Line& line)
{
    Cursor c(line.text);
    try {
        auto command = c.token();
        Runner runner(m_engine, m_model, m_dt);
        runner.run(command->text, c);
        return 0;
    } catch (const ScriptError& e) {
        // Two lines go to the error stream, the command as written and then the reason, both led
        // by source and number: "script:12: expect scene A" and "script:12: failed: expected scene
        // ...". The word error instead of failed marks exit code 2.
        std::cerr << line.source << ":" << line.number << ": " << line.text << "\n"
                  << line.source << ":" << line.number << ": " << (e.code == 2 ? "error: " : "failed: ") << e.message
                  << std::endl;
        return e.code;
    }
}

} // namespace tavrosk
