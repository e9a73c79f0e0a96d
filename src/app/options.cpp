/*
 * Builds the Options from three layers, each overriding the one before: the defaults already in
 * the struct or computed here, the environment, and the command line. parse_options reads the
 * environment first, then looks each argument up as a plain flag or in a table of setters, and
 * last checks the combination. The number parsers write their result only when the whole text is
 * valid. The first failure ends the parsing with a message in error, which main prints before it
 * exits.
 */
#include "app/options.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace tavrosk {

static std::string env(const char* name)
{
    // getenv gives null for an unset variable, which must not reach std::string. Unset and empty
    // become the same, so the callers treat an empty variable as not given.
    const char* v = std::getenv(name);
    return v ? v : "";
}

static std::string default_data_dir()
{
    std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty())
        return xdg + "/tavrosk";
    std::string home = env("HOME");
    // With HOME=/home/ana this gives /home/ana/.local/share/tavrosk; without HOME, ./tavrosk under
    // the current folder.
    return (home.empty() ? std::string(".") : home + "/.local/share") + "/tavrosk";
}

static bool parse_size(const std::string& s, int& w, int& h)
{
    auto x = s.find('x');
    if (x == std::string::npos)
        return false;
    try {
        std::size_t used = 0;
        int a = std::stoi(s.substr(0, x), &used);
        // stoi stops quietly at the first character it cannot use, so the count has to reach the
        // "x": "54ax960" stops at 2 instead of 3.
        if (used != x)
            return false;
        int b = std::stoi(s.substr(x + 1), &used);
        // For "540x960" the rest is 7 - 3 - 1 = 3 characters, all of which must be used;
        // "540x960x2" leaves 5 and fails.
        if (used != s.size() - x - 1 || a <= 0 || b <= 0 || a > 16384 || b > 16384)
            return false;
        // Set only after both halves have passed, so a bad size leaves the earlier one whole.
        w = a;
        h = b;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

static bool parse_seconds(const std::string& s, double& out, bool allow_zero)
{
    try {
        std::size_t used = 0;
        double v = std::stod(s, &used);
        // Written as !(v > 0 ...) so that "nan", which stod accepts, is refused too: every
        // comparison with it is false. The limit of 86400, one day in seconds, also stops "inf".
        if (used != s.size() || !(v > 0 || (allow_zero && v == 0)) || v > 86400)
            return false;
        out = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Expects o to hold its defaults on entry, as fields without a variable or argument keep what they
// have. On false, o may already be partly filled and is not meant to be used.
bool parse_options(const std::vector<std::string>& args, Options& o, std::string& error)
{
    o.data_dir = env("TAVROSK_DATA_DIR").empty() ? default_data_dir() : env("TAVROSK_DATA_DIR");
    // The fallback is the TAVROSK_CONTENT_DIR macro, set at build time, not the variable of the
    // same name.
    o.content_dir = env("TAVROSK_CONTENT_DIR").empty() ? TAVROSK_CONTENT_DIR : env("TAVROSK_CONTENT_DIR");
    o.virtual_camera = env("TAVROSK_VIRTUAL_CAMERA");
    // The service address also serves as the branch address, so this has to come before
    // TAVROSK_BRANCH_URL, which may then replace the second alone.
    if (auto v = env("TAVROSK_SERVICE_URL"); !v.empty())
        o.settings.service_url = o.settings.branch_url = v;
    if (auto v = env("TAVROSK_BRANCH_URL"); !v.empty())
        o.settings.branch_url = v;
    if (auto v = env("TAVROSK_REPORT_TOKEN"); !v.empty())
        o.settings.report_token = v;
    if (auto v = env("TAVROSK_EMAIL_TOKEN"); !v.empty())
        o.settings.email_token = v;
    if (auto v = env("TAVROSK_MAIL_DOMAIN"); !v.empty())
        o.settings.mail_domain = v;
    // An empty variable skips the parser and keeps the default timeout; a malformed one is an
    // error and does not fall back.
    if (auto v = env("TAVROSK_CONNECT_TIMEOUT"); !v.empty() && !parse_seconds(v, o.connect_timeout_s, false)) {
        error = "TAVROSK_CONNECT_TIMEOUT: expected seconds";
        return false;
    }
    if (auto v = env("TAVROSK_REQUEST_TIMEOUT"); !v.empty() && !parse_seconds(v, o.request_timeout_s, false)) {
        error = "TAVROSK_REQUEST_TIMEOUT: expected seconds";
        return false;
    }

    // Makes the order of the two address options irrelevant: after --branch-url A, a later
    // --service-url B changes only the service address.
    bool branch_given = false;
    using Setter = std::function<bool(const std::string&)>;
    // The setters hold references to o and branch_given, so the table must not outlive this call.
    // Each returns false for a bad value, and the loop below turns that into the message.
    const std::map<std::string, Setter> with_value {
        { "--script",
            [&](const std::string& v) {
                o.script = v;
                return true;
            } },
        { "--data-dir",
            [&](const std::string& v) {
                o.data_dir = v;
                return true;
            } },
        { "--content",
            [&](const std::string& v) {
                o.content_dir = v;
                return true;
            } },
        { "--log",
            [&](const std::string& v) {
                o.log_file = v;
                return true;
            } },
        { "--scene",
            [&](const std::string& v) {
                o.start_scene = v;
                return true;
            } },
        { "--virtual-camera",
            [&](const std::string& v) {
                o.virtual_camera = v;
                return true;
            } },
        { "--service-url",
            [&](const std::string& v) {
                o.settings.service_url = v;
                if (!branch_given)
                    o.settings.branch_url = v;
                return true;
            } },
        { "--branch-url",
            [&](const std::string& v) {
                o.settings.branch_url = v;
                branch_given = true;
                return true;
            } },
        { "--screen", [&](const std::string& v) { return parse_size(v, o.screen_width, o.screen_height); } },
        { "--window", [&](const std::string& v) { return parse_size(v, o.window_width, o.window_height); } },
        { "--dt", [&](const std::string& v) { return parse_seconds(v, o.dt, false) && o.dt <= 1; } },
        { "--connect-timeout", [&](const std::string& v) { return parse_seconds(v, o.connect_timeout_s, false); } },
        { "--request-timeout", [&](const std::string& v) { return parse_seconds(v, o.request_timeout_s, false); } },
        { "--seed",
            [&](const std::string& v) {
                try {
                    std::size_t used = 0;
                    unsigned long long s = std::stoull(v, &used);
                    if (used != v.size())
                        return false;
                    // o.seed is an optional, so even 0 marks the seed as given.
                    o.seed = s;
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            } },
    };
    // A branch address from the environment counts as explicit too; otherwise --service-url would
    // overwrite it. One that came only from TAVROSK_SERVICE_URL does not count, and --service-url
    // replaces both.
    if (!env("TAVROSK_BRANCH_URL").empty())
        branch_given = true;
    // Goes by index because an option with a value also consumes the next argument. --help and
    // --version only set a flag here, so a bad argument after them is still an error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless")
            o.headless = true;
        else if (a == "--check-content")
            o.check_content = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (auto it = with_value.find(a); it != with_value.end()) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            // The increment happens before the message is built, so args[i] there is the refused
            // value. The next argument is taken as the value even when it starts with "--".
            if (!it->second(args[++i])) {
                error = a + ": bad value \"" + args[i] + "\"";
                return false;
            }
        } else {
            error = "unknown argument \"" + a + "\" (see --help)";
            return false;
        }
    }
    // Checked after the loop so that --script and --headless may come in either order.
    if (!o.script.empty() && !o.headless) {
        error = "--script runs headless: add --headless";
        return false;
    }
    return true;
}

std::string usage()
{
    // This text is written by hand, not built from the setter table: a new option, variable or
    // default has to be entered here as well. The brackets give the variable and the default.
    return R"(Usage: tavrosk [options]
       tavrosk --headless --script FILE [options]
       tavrosk --check-content

Runs the Tavrosk app in a window, or headless under the scripted driver.

Options:
  --headless              run without a window (with --script: the scripted driver)
  --script FILE           the driver script to run (exit 0 ran, 1 an expect failed, 2 error)
  --check-content         load every scene of the build list and report every problem
  --data-dir DIR          persistent data folder          [TAVROSK_DATA_DIR, $XDG_DATA_HOME/tavrosk]
  --content DIR           scenes, assets and build list   [TAVROSK_CONTENT_DIR]
  --service-url URL       school web service              [TAVROSK_SERVICE_URL, http://127.0.0.1:8765]
  --branch-url URL        branch list service             [TAVROSK_BRANCH_URL, the service address]
  --screen WxH            headless screen size            [1080x1920]
  --window WxH            window size                     [540x960]
  --dt S                  headless frame step in seconds  [1/60]
  --seed N                seed of the random numbers
  --scene NAME            start at this scene of the build list instead of the first
  --log FILE              debug log to FILE instead of stderr
  --virtual-camera DIR    pictures that stand in for a camera [TAVROSK_VIRTUAL_CAMERA]
  --connect-timeout S     web request connect timeout     [TAVROSK_CONNECT_TIMEOUT, 10]
  --request-timeout S     web request total timeout       [TAVROSK_REQUEST_TIMEOUT, 30]
  --version, --help

Environment only:
  TAVROSK_REPORT_TOKEN    12-character app token of the report exchange and student check
  TAVROSK_EMAIL_TOKEN     10-character app token of the e-mail check
  TAVROSK_MAIL_DOMAIN     "@" and the school's mail domain
  (their defaults are the local demo service's values)
  TAVROSK_SCREENSHOT_AT   window: "SECONDS:FILE.png[,...]" screenshots at frame-clock times
  TAVROSK_QUIT_AFTER      window: close after SECONDS of frame clock
)";
}

} // namespace tavrosk
