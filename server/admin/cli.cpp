/*
 * Runs one command of the school program: it reads the arguments, checks them, opens the database
 * and does the work, whether that is serving until a signal comes or a single change by an
 * administrator. run_school_cli picks the command and names the options it allows, parse_arguments
 * sorts the words into an Arguments value, and the command's function reads that value through
 * option, setting and number_option. Commands check their options before they open the storage, so
 * a mistyped call leaves the database untouched. Results go to out and problems to err; the exit
 * code is 0 for success, 1 for a failure and 2 for wrong usage.
 */
#include "server/admin/cli.h"

#include "server/admin/demo_seed.h"
#include "server/admin/importer.h"
#include "server/exchange/school_server.h"
#include "server/exchange/student_pin.h"
#include "server/staff/staff_auth.h"
#include "server/storage/storage.h"
#include "server/transport/text.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

namespace tavrosk::school {

namespace {

// A relative file name, so it depends on the working directory: the same command run from two
// directories works on two different databases unless --db is given.
constexpr const char* kDefaultDb = "sqlite:tavrosk-school.db";

// The defaults and limits in this text are typed by hand, not taken from the code, so a change to
// a default, to a range in serve or to the options listed in run_school_cli has to be repeated
// here. The raw string ends at the first closing parenthesis followed directly by a double quote,
// so the text must not contain that pair.
constexpr const char* kHelp = R"(tavrosk-school: the school web service of the Tavrosk app

usage:
  tavrosk-school serve [--db DB] [--listen HOST:PORT] [--report-token T] [--email-token T] [--threads N]
                       [--request-timeout S] [--idle-timeout S] [--max-connections N] [--session-idle M]
                       [--session-hours H] [--app DIR] [--credentials rollout|required]
                       [--misses-per-address N] [--misses-per-student N]
  tavrosk-school add-student [--db DB] --name N [--matricula M] [--email E] [--full-name F] [--course C]
                             [--branch BRANCH_ID]
  tavrosk-school add-staff [--db DB] --email E --name N --role teacher|coordinator [--branch BRANCH_ID]...
  tavrosk-school set-password [--db DB] --email E      (the password is read from standard input)
  tavrosk-school disable-staff [--db DB] --email E     (enable-staff lets the account in again)
  tavrosk-school branch-pin [--db DB] --branch BRANCH_ID on|off
  tavrosk-school set-student-pin [--db DB] (--matricula M | --email E)   (the PIN is read from standard input)
  tavrosk-school import-students [--db DB] FILE.csv
  tavrosk-school import-branches [--db DB] FILE.csv
  tavrosk-school seed-demo [--db DB] [--weeks N]
  tavrosk-school --help

DB is sqlite:FILE (created on first use) or a postgresql:// URL; default sqlite:tavrosk-school.db.
Admin commands may run while serve runs on the same database.

serve
  --listen HOST:PORT  address to listen on (default 127.0.0.1:8765); port 0 picks a free port.
                      Prints "listening on HOST:PORT" and "dashboard on http://HOST:PORT/painel/" once ready;
                      stops on SIGINT or SIGTERM.
  --report-token T    12-character token of upload, download and student check
                      (else $TAVROSK_REPORT_TOKEN, else the local demo service's value)
  --email-token T     10-character token of the e-mail check
                      (else $TAVROSK_EMAIL_TOKEN, else the local demo service's value)
  --threads N         threads for database work that may wait (default 64): PostgreSQL's
                      lookups and the staff pages; sign-ins, downloads and uploads wait for
                      their lookup and commit without a thread. On SQLite the event loops (one
                      per CPU) answer reads.
                      An upload waits at most 2 s for a database another process holds (an
                      import, say), then is refused ("erro ao gravar")
  --request-timeout S seconds from a request's first byte until its whole body is in (default 15);
                      a slower client is disconnected
  --idle-timeout S    seconds a kept-alive connection may wait for its next request (default 30)
  --max-connections N open connections at most (default 10000, and always below the open-file
                      limit); past it, the connection that has waited longest without being
                      answered (idle, or still sending its request) is closed for the new one
  --session-idle M    minutes a staff session may go unused before it ends (default 30)
  --session-hours H   hours after its sign-in a staff session ends however it is used (default 12)
  --app DIR           also serve the browser build of the app (tools/build-web.sh) at /, so a
                      phone opens the school's address and plays
  --credentials MODE  each sign-in gives the phone a credential that its downloads and uploads
                      then send; a student who holds one is refused without it. "rollout"
                      (default, else $TAVROSK_CREDENTIALS): a student who holds none yet (phones
                      signed in before credentials) is still served, and every request without
                      a credential is logged ("credential":"none"); "required": every download
                      and upload without a valid credential is refused
  --misses-per-address N
  --misses-per-student N
                      account checks that find nobody and downloads without a credential that
                      one client address (default 60) and that name one student (default 10)
                      may make in 10 minutes; past them they are answered as misses. Behind the
                      proxy of deploy/, the address is its X-Real-IP. Successful checks do not
                      count

add-student
  Adds a student or updates the one with the same matricula (else the same e-mail). Options left
  out keep their stored values. A student needs a matricula (at least 2 characters) or an e-mail.
  --branch names a known branch (import the branches first); --branch "" takes the student out of
  theirs.

add-staff
  Adds a staff account of the progress pages, or updates the one with the same e-mail. A teacher
  sees the students of the branches given (--branch again for each); a coordinator sees every
  branch. The account cannot sign in until set-password gives it a password.

set-password --email E
  Reads the new password from standard input (one line, at least 10 characters), hashes it
  (Argon2id) and ends the account's open sessions. It never takes a password from an option or
  the environment, so none lands in the shell history or the process list.

disable-staff --email E, enable-staff --email E
  A disabled account cannot sign in, and its open sessions end at once; its password is kept for
  when enable-staff lets it in again. A coordinator does the same on the page "Equipe".

branch-pin --branch BRANCH_ID on|off
  With on, the branch's students sign in with a PIN besides their number or e-mail: the app asks
  for it, no phone is signed in without it, and a wrong PIN counts as a miss under the limits of
  serve. A student of the branch without a PIN yet is asked to see the teacher. Off (the default
  of every branch) signs in as before.

set-student-pin (--matricula M | --email E)
  Sets or resets the student's PIN (4 to 6 digits), read from standard input as set-password
  reads a password; an empty line makes a random one of 6 digits and prints it, once. Only its
  hash (Argon2id) is kept. Coordinators and the student's teachers do the same on the student's
  page, which prints a card with it.

import-students FILE.csv
  RFC 4180 CSV (UTF-8). The first row is the header and must read
    matricula,email,name,full_name,course_name
  or, with each student's branch (empty for none),
    matricula,email,name,full_name,course_name,branch_id
  Every row adds or updates one student, as add-student does. All rows are checked first; on any
  bad row the errors are listed with their line numbers and nothing is imported.

import-branches FILE.csv
  RFC 4180 CSV (UTF-8), one branch a row, in the columns of the branch list. A header row IS
  expected and must read
    branch_id,code,address,phone,email,state,city,name,type
  or, with whether the branch's students sign in with a PIN (sim or 1, não or 0; empty keeps the
  branch's setting, which for a new branch is no PIN),
    branch_id,code,address,phone,email,state,city,name,type,student_pin
  A row whose branch_id is known updates that branch. state, city, name and type must not be
  empty; type is normally OVRA, Filial or Franquia. All-or-nothing, as import-students.

seed-demo
  Adds (or restores) the demo students, branches and staff (without passwords) and prints them.
  --weeks N gives the demo students who practise N weeks of weekly reports, up to now (once).
  Safe to run again.
)";

// The words after the command, sorted but not yet interpreted: numbers are still text here. Both
// maps are filled together, so a name found in one is found in the other, and a name missing from
// both was not given at all, which differs from one given with an empty value.
struct Arguments {
    std::map<std::string, std::string> options; // the last value of each
    std::map<std::string, std::vector<std::string>> every; // every value, for repeatable options
    std::vector<std::string> positional;
};

// Thrown for a mistake in the call itself. It does not derive from std::exception, so
// run_school_cli catches it on its own and exits with 2 and a pointer to --help, while other
// errors exit with 1.
struct UsageError {
    std::string message;
};

// Accepts both "--name value" and "--name=value". Parsing starts at index first, which the callers
// set to 1 to skip the command word. takes_file lets words without "--" through; branch-pin uses
// it too, for its on or off, and the command itself then checks how many there are.
Arguments parse_arguments(const std::vector<std::string>& args, std::size_t first,
    std::initializer_list<std::string_view> allowed, bool takes_file = false)
{
    Arguments parsed;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A word with a single dash, such as "-x", counts as positional too, so a command that
        // takes none reports it as an unexpected argument.
        if (!arg.starts_with("--")) {
            parsed.positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Checked after the split, so the name is compared without its value, and before the next
        // word is consumed, so an unknown option is reported as such even when it stands last.
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            throw UsageError { "unknown option --" + name };
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                throw UsageError { "--" + name + " needs a value" };
            }
            // Takes the next word whatever it looks like, even one that starts with "--", and
            // moves the index so that the loop does not read it again. "--name --db x" therefore
            // sets name to "--db" and leaves "x" as a positional.
            value = args[++i];
        }
        // Assignment lets a repeated option replace the earlier value, while the list keeps them
        // in the order given: "--branch 1 --branch 2" leaves "2" in options and both in every.
        parsed.options[name] = *value;
        parsed.every[name].push_back(*value);
    }
    // Checked after the loop, so an unknown option or a missing value anywhere in the line is
    // reported ahead of a stray word.
    if (!takes_file && !parsed.positional.empty()) {
        throw UsageError { "unexpected argument " + parsed.positional.front() };
    }
    return parsed;
}

// Gives nullopt only when the option is absent. Callers rely on the difference: add-student passes
// an absent option on as "keep what is stored" and an empty one as a value.
std::optional<std::string> option(const Arguments& args, const std::string& name)
{
    const auto it = args.options.find(name);
    if (it == args.options.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Looks at the option first, then the environment, then the fallback. An option given as empty
// still wins, so --report-token "" reaches the check for empty tokens in serve, whereas an empty
// environment variable counts as unset. env may be null for a setting without a variable.
std::string setting(const Arguments& args, const std::string& name, const char* env, const std::string& fallback)
{
    if (auto value = option(args, name)) {
        return *value;
    }
    if (const char* from_env = env ? std::getenv(env) : nullptr; from_env && *from_env) {
        return from_env;
    }
    return fallback;
}

// A whole number option within [low, high].
std::optional<int> number_option(const Arguments& args, const std::string& name, int low, int high)
{
    const auto text = option(args, name);
    if (!text) {
        return std::nullopt;
    }
    // from_chars takes no leading space or plus sign and reports overflow as an error. The end
    // test refuses trailing text: "30s" parses as 30 but stops before the "s", so it is rejected.
    // An absent option has already returned nullopt, which lets the caller keep its default.
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value < low || value > high) {
        throw UsageError { "--" + name + " needs a number from " + std::to_string(low) + " to "
            + std::to_string(high) };
    }
    return value;
}

// The caller owns the storage and must keep it alive for as long as anything refers to it, as
// serve does for its server. An unset --db falls back to kDefaultDb, but --db "" is passed on as
// it is.
std::unique_ptr<Storage> storage_for(const Arguments& args)
{
    return open_storage(option(args, "db").value_or(kDefaultDb));
}

// Holds the whole file in memory and in binary mode, so the importer sees the bytes and line ends
// as they are on disk. A file that cannot be opened throws a runtime_error, which ends as exit
// code 1 and not as wrong usage.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits HOST:PORT into its parts or throws a UsageError. Port 0 passes, since it asks for a free
// port; a missing host, a missing colon and a port outside 0 to 65535 do not.
std::pair<std::string, int> parse_listen(const std::string& listen)
{
    // The last colon is the separator, because an IPv6 address has colons of its own: "[::1]:8765"
    // splits into "[::1]" and 8765.
    const auto colon = listen.rfind(':');
    int port = -1;
    if (colon != std::string::npos) {
        const char* begin = listen.data() + colon + 1;
        const char* end = listen.data() + listen.size();
        const auto [ptr, ec] = std::from_chars(begin, end, port);
        // Marks text that is not entirely a number with -1, the same value that a missing colon
        // leaves, so that one test below catches both. "host:80a" parses 80 but stops early and so
        // becomes -1; "host:70000" parses whole and falls to the range test.
        if (ec != std::errc {} || ptr != end || begin == end) {
            port = -1;
        }
    }
    std::string host = colon == std::string::npos ? "" : listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2); // [::1]:8765
    }
    if (host.empty() || port < 0 || port > 65535) {
        throw UsageError { "--listen needs HOST:PORT, got \"" + listen + "\"" };
    }
    return { host, port };
}

// Runs the service until a signal or the server itself ends it. The order matters: settings first,
// then the signal mask and the descriptor limit, then the storage and the server, which may start
// threads or open files that depend on both.
int serve(const Arguments& args, std::ostream& out, std::ostream& err)
{
    // Starts with the defaults of ServerSettings; each number option below overwrites its field
    // only when it was given, so those defaults stay in one place.
    ServerSettings settings;
    std::tie(settings.host, settings.port) = parse_listen(option(args, "listen").value_or("127.0.0.1:8765"));
    settings.report_token = setting(args, "report-token", "TAVROSK_REPORT_TOKEN", settings.report_token);
    settings.email_token = setting(args, "email-token", "TAVROSK_EMAIL_TOKEN", settings.email_token);
    if (const auto threads = number_option(args, "threads", 1, 4096)) {
        settings.threads = static_cast<std::size_t>(*threads);
    }
    if (const auto seconds = number_option(args, "request-timeout", 1, 3600)) {
        settings.request_timeout = std::chrono::seconds(*seconds);
    }
    if (const auto seconds = number_option(args, "idle-timeout", 1, 3600)) {
        settings.idle_timeout = std::chrono::seconds(*seconds);
    }
    if (const auto minutes = number_option(args, "session-idle", 1, 24 * 60)) {
        settings.session_idle = std::chrono::minutes(*minutes);
    }
    if (const auto hours = number_option(args, "session-hours", 1, 24 * 30)) {
        settings.session_lifetime = std::chrono::hours(*hours);
    }
    settings.app_dir = option(args, "app").value_or("");
    // Compared as exact text, wherever it came from: a misspelt TAVROSK_CREDENTIALS stops the
    // start just as a misspelt option does, instead of falling back to the laxer mode.
    const std::string credentials = setting(args, "credentials", "TAVROSK_CREDENTIALS", "rollout");
    if (credentials != "rollout" && credentials != "required") {
        throw UsageError { "--credentials needs rollout or required, got \"" + credentials + "\"" };
    }
    settings.require_credentials = credentials == "required";
    if (const auto misses = number_option(args, "misses-per-address", 1, 100'000'000)) {
        settings.limits.per_address = static_cast<std::size_t>(*misses);
    }
    if (const auto misses = number_option(args, "misses-per-student", 1, 100'000'000)) {
        settings.limits.per_student = static_cast<std::size_t>(*misses);
    }
    if (settings.report_token.empty() || settings.email_token.empty()) {
        throw UsageError { "the tokens must not be empty" };
    }
    // A fresh ServerSettings supplies the demo values to compare with, so the note also appears
    // when a demo token was passed explicitly. One demo token out of the two is enough to bring it
    // up, and serving goes on.
    if (settings.report_token == ServerSettings {}.report_token
        || settings.email_token == ServerSettings {}.email_token) {
        err << "note: serving with the local demo service's token(s); set TAVROSK_REPORT_TOKEN and "
               "TAVROSK_EMAIL_TOKEN for a real school\n";
    }

    // Signals are taken by one thread with sigwait; every other thread (started below) inherits
    // the blocked mask, so no handler runs in the middle of a request.
    sigset_t signals;
    // Has to come before any thread is started, since a thread takes its mask from the one that
    // creates it. A thread started earlier would keep the signals unblocked, and SIGTERM delivered
    // to it would end the process without a stop.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every waiting client holds a descriptor: take all the system allows this process.
    rlimit files {};
    // Raises the soft limit to the hard one, which needs no privilege. A failure is ignored on
    // purpose: the limit is read again below, so the cap is worked out from what is really in
    // force.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (const auto cap = number_option(args, "max-connections", 1, 10'000'000)) {
        settings.max_connections = static_cast<std::size_t>(*cap);
    }
    // A full descriptor table stops accepting; connections are shed before that, with room left
    // for the database's files (three per SQLite connection, one per thread) and the logs.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const std::size_t limit = files.rlim_cur;
        // With 64 threads the reserve is 3 * 66 + 64 = 262. A limit of 1024 is more than twice
        // that, so 1024 - 262 = 762 connections fit. A limit of 256 is not, and half of it, 128,
        // is used instead; this also keeps the unsigned subtraction from wrapping when the reserve
        // exceeds the limit.
        const std::size_t reserve = 3 * (settings.threads + 2) + 64;
        const std::size_t room = limit > 2 * reserve ? limit - reserve : limit / 2;
        if (settings.max_connections > room) {
            // The note is printed only when the caller asked for a number; a default that does not
            // fit is lowered without a word.
            if (option(args, "max-connections")) {
                err << "note: --max-connections lowered to " << room << ", below the open-file limit of " << limit
                    << '\n';
            }
            // Keeps at least one connection even where a tiny limit leaves no room: a limit of 1
            // gives 1 / 2 = 0.
            settings.max_connections = std::max<std::size_t>(room, 1);
        }
    }

    // Declared before the server, which works on it by reference, so it is destroyed after the
    // server.
    const auto storage = storage_for(args);
    SchoolServer server(*storage, settings);
    // Binding comes before the announcement, so the port printed is the real one even when port 0
    // was asked for, and a failure to bind that throws does so before the signal thread exists.
    const int port = server.bind();
    std::atomic<bool> finished { false };
    std::thread signal_thread([&] {
        int received = 0;
        // Sleeps until one of the two blocked signals is pending and takes it, so stop is called
        // from an ordinary thread, without the limits of a signal handler.
        sigwait(&signals, &received);
        // Tells a real request to stop from the wake-up that serve sends itself after run has
        // returned; in that case there is nothing left to stop.
        if (!finished) {
            server.stop();
        }
    });
    // Both lines in one write: a launcher that reads the first line and closes the pipe must not
    // make the second one a write to a closed pipe.
    out << "listening on " << settings.host << ":" << port << "\ndashboard on http://" << settings.host << ":" << port
        << "/painel/\n"
        << std::flush;
    server.run();
    // Must be set before the signal below is sent, or the woken thread would take it for a request
    // from outside and call stop.
    finished = true;
    // Wakes the signal thread when the server ended by itself; the signal stays blocked.
    kill(getpid(), SIGTERM);
    // The thread holds references to the server, the signal set and the flag, all locals of this
    // function, so it has to end before they go. If it had already taken a signal, it has finished
    // or is about to, and the join returns at once.
    signal_thread.join();
    out << "stopped" << std::endl;
    return 0;
}

// Adds or updates one student through the same batch call that takes many, with a batch of one.
int add_student(const Arguments& args, std::ostream& out, std::ostream& err)
{
    StudentInput input;
    input.name = option(args, "name").value_or("");
    input.matricula = option(args, "matricula").value_or("");
    // These four stay optional so that the storage can tell an option left out from one given as
    // empty: without --branch the student's branch is kept, with --branch "" it is cleared. Name
    // and matricula become plain strings, where absent and empty are the same.
    input.email = option(args, "email");
    input.full_name = option(args, "full-name");
    input.course_name = option(args, "course");
    input.branch_id = option(args, "branch");
    if (input.name.empty()) {
        throw UsageError { "add-student needs --name" };
    }
    if (input.matricula.empty() && input.email.value_or("").empty()) {
        throw UsageError { "add-student needs --matricula or --email" };
    }
    // Applies only when a matricula was given, since an e-mail alone is enough. The length comes
    // from character_count and not from the string's size, which counts bytes.
    if (!input.matricula.empty() && character_count(input.matricula) < 2) {
        throw UsageError { "--matricula must have at least 2 characters" };
    }
    const auto storage = storage_for(args);
    const StudentInput inputs[] = { input };
    const StudentUpsertResult result = storage->upsert_students(inputs);
    // With a single input, the first conflict is the only one that matters; its second part is the
    // message. A conflict is a failure of the data and not of the call, hence 1 and not 2.
    if (!result.conflicts.empty()) {
        err << "student not saved: " << result.conflicts.front().second << '\n';
        return 1;
    }
    out << (result.added ? "added" : "updated") << " student " << input.name << '\n';
    return 0;
}

// Saves the account without a password; set-password is the separate step that lets it sign in. An
// existing account keeps its hash in the result, and the hint below appears only when that is
// empty.
int add_staff(const Arguments& args, std::ostream& out)
{
    StaffInput input;
    input.email = option(args, "email").value_or("");
    input.name = option(args, "name").value_or("");
    const std::string role = option(args, "role").value_or("");
    if (input.email.empty() || input.name.empty()) {
        throw UsageError { "add-staff needs --email and --name" };
    }
    // Checked as text before it is mapped, so the conversion below can treat whatever is not
    // "coordinator" as a teacher.
    if (role != "teacher" && role != "coordinator") {
        throw UsageError { "--role must be teacher or coordinator" };
    }
    input.role = role == "coordinator" ? StaffRole::coordinator : StaffRole::teacher;
    // Reads every and not options, which would keep only the last --branch of several.
    if (const auto it = args.every.find("branch"); it != args.every.end()) {
        input.branch_ids = it->second;
    }
    // A teacher sees only the students of the given branches, so an account with none would see
    // nobody; a coordinator needs none.
    if (input.role == StaffRole::teacher && input.branch_ids.empty()) {
        throw UsageError { "a teacher needs at least one --branch" };
    }
    const auto storage = storage_for(args);
    const StaffAccount account = storage->upsert_staff(input);
    out << "saved " << role << " " << account.email;
    if (account.password_hash.empty()) {
        out << " (no password yet: run set-password)";
    }
    out << '\n';
    return 0;
}

// One line from standard input, without echo when it is a terminal.
std::string read_password_line(std::istream& in, const char* prompt = "password: ")
{
    // Both tests are needed: a caller may pass another stream while standard input happens to be a
    // terminal, and that terminal must then be left alone. For a pipe or a file neither the prompt
    // nor the echo change happens.
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    termios saved {};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH throws away what was typed before the prompt, so keys pressed early do not
        // become part of the secret. The prompt goes to standard error, which keeps it out of
        // redirected output.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::cerr << prompt << std::flush;
    }
    std::string line;
    std::getline(in, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter that ended the line was not echoed, so the cursor is moved on by hand.
        std::cerr << '\n';
    }
    // getline removes only the newline, so input with CRLF line ends would otherwise leave a
    // carriage return as the last character of the password or PIN. End of input gives an empty
    // line, which set-student-pin reads as a wish for a random PIN.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Reads and judges the password before the storage is opened, so a refused one costs no database
// work.
int set_password(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    const std::string email = option(args, "email").value_or("");
    if (email.empty()) {
        throw UsageError { "set-password needs --email" };
    }
    std::string password = read_password_line(in);
    if (const auto problem = password_problem(password)) {
        err << "password not set: " << *problem << '\n';
        return 1;
    }
    const auto storage = storage_for(args);
    const std::string hash = hash_password(password);
    // Wiped as soon as the hash exists, ahead of the database call, so the plain text does not
    // stay in this buffer while that call waits.
    sodium_memzero(password.data(), password.size());
    if (!storage->set_staff_password(email, hash)) {
        err << "password not set: no staff account " << email << '\n';
        return 1;
    }
    out << "password set for " << email << '\n';
    return 0;
}

// Serves both disable-staff and enable-staff; the flag picks the stored state as well as the
// wording of the messages.
int set_staff_access(const Arguments& args, std::ostream& out, std::ostream& err, bool disabled)
{
    const std::string email = option(args, "email").value_or("");
    if (email.empty()) {
        throw UsageError { std::string(disabled ? "disable-staff" : "enable-staff") + " needs --email" };
    }
    if (!storage_for(args)->set_staff_disabled(email, disabled)) {
        err << "no staff account " << email << '\n';
        return 1;
    }
    out << (disabled ? "disabled " : "enabled ") << email << (disabled ? " (its sessions ended)\n" : "\n");
    return 0;
}

int branch_pin(const Arguments& args, std::ostream& out, std::ostream& err)
{
    const std::string branch = option(args, "branch").value_or("");
    // Wants exactly one word, and only "on" or "off" in lower case. Anything else is refused, so a
    // typing mistake cannot switch the PIN off for a branch.
    if (branch.empty() || args.positional.size() != 1
        || (args.positional.front() != "on" && args.positional.front() != "off")) {
        throw UsageError { "branch-pin needs --branch BRANCH_ID and on or off" };
    }
    const bool on = args.positional.front() == "on";
    if (!storage_for(args)->set_branch_pin(branch, on)) {
        err << "no branch " << branch << '\n';
        return 1;
    }
    out << "branch " << branch << (on ? ": students sign in with a PIN\n" : ": students sign in without a PIN\n");
    return 0;
}

int set_student_pin(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    const std::string matricula = option(args, "matricula").value_or("");
    const std::string email = option(args, "email").value_or("");
    // Equal emptiness means that both were given or neither, and both cases are refused: with two
    // keys it would be unclear which student is meant.
    if (matricula.empty() == email.empty()) {
        throw UsageError { "set-student-pin needs --matricula or --email" };
    }
    std::string pin = read_password_line(in, "PIN (empty: a random one): ");
    // Remembered before pin is filled, because a PIN made here must be shown to the caller, while
    // one that was typed is not repeated on the screen.
    const bool made = pin.empty();
    if (made) {
        pin = random_pin();
    } else if (!is_pin(pin)) {
        // From here on each return path wipes the PIN first; a new early return should do the
        // same.
        sodium_memzero(pin.data(), pin.size());
        err << "PIN not set: a PIN has " << kMinPinDigits << " to " << kMaxPinDigits << " digits\n";
        return 1;
    }
    const auto storage = storage_for(args);
    // Exactly one of the two is filled at this point, so an empty matricula means that the e-mail
    // is the key.
    const auto student
        = matricula.empty() ? storage->student_by_email(email) : storage->student_by_matricula(matricula);
    if (!student) {
        sodium_memzero(pin.data(), pin.size());
        err << "PIN not set: no student " << (matricula.empty() ? email : matricula) << '\n';
        return 1;
    }
    const std::string hash = hash_password(pin);
    storage->set_student_pin(student->id, hash);
    out << "PIN set for " << student->name << (made ? ": " + pin : std::string()) << '\n';
    sodium_memzero(pin.data(), pin.size());
    // The PIN is stored either way, but the branch does not ask for it yet, so the caller is told
    // why nothing changes at sign-in. A student without a branch gets no note.
    if (!student->branch_id.empty() && !storage->branch_asks_pin(student->branch_id)) {
        err << "note: branch " << student->branch_id << " signs in without a PIN (branch-pin turns it on)\n";
    }
    return 0;
}

// Shared by both imports; the flag picks the importer and the summary. The file is read before the
// storage is opened, so a wrong path does not create or touch a database.
int import_file(const Arguments& args, std::ostream& out, std::ostream& err, bool students)
{
    if (args.positional.size() != 1) {
        throw UsageError { "give exactly one CSV file" };
    }
    const std::string& path = args.positional.front();
    const std::string text = read_file(path);
    const auto storage = storage_for(args);
    const ImportOutcome outcome = students ? import_students_csv(*storage, text) : import_branches_csv(*storage, text);
    // Each error is printed with the path in front, so that messages from several runs can be told
    // apart, and the closing line confirms that the good rows were not kept either.
    if (!outcome.ok()) {
        for (const std::string& error : outcome.errors) {
            err << path << ": " << error << '\n';
        }
        err << "nothing imported\n";
        return 1;
    }
    if (students) {
        out << "imported " << outcome.rows << " students (" << outcome.added << " added, " << outcome.updated
            << " updated)\n";
    } else {
        out << "imported " << outcome.rows << " branches\n";
    }
    return 0;
}

// Writes the demo data first and then prints it from the same demo lists, not from the database,
// so what is shown is the seed and not later edits. Without --weeks it asks for 0 weeks of
// reports.
int seed(const Arguments& args, std::ostream& out)
{
    const int weeks = number_option(args, "weeks", 0, 520).value_or(0);
    const auto storage = storage_for(args);
    seed_demo(*storage, weeks);
    out << "demo students (matricula | email | name | full_name | course_name):\n";
    for (const StudentInput& s : demo_students()) {
        out << "  " << s.matricula << " | " << s.email.value_or("") << " | " << s.name << " | "
            << s.full_name.value_or("") << " | " << s.course_name.value_or("") << '\n';
    }
    out << "demo staff (e-mail | name | role | branches):\n";
    for (const StaffInput& staff : demo_staff()) {
        out << "  " << staff.email << " | " << staff.name << " | "
            << (staff.role == StaffRole::coordinator ? "coordinator" : "teacher") << " |";
        for (const std::string& branch : staff.branch_ids) {
            out << ' ' << branch;
        }
        out << '\n';
    }
    out << "demo branches (id | code | address | phone | email | state | city | name | type):\n";
    for (const Branch& b : demo_branches()) {
        out << " ";
        // Walks the branch's fields through pointers to members, so the order of the columns is
        // that of kBranchFields. The heading above is fixed text and has to be kept in step with
        // it.
        for (std::size_t i = 0; i < kBranchFields.size(); ++i) {
            out << (i ? " | " : " ") << b.*kBranchFields[i];
        }
        out << '\n';
    }
    return 0;
}

} // namespace

// Hands over std::cin itself, the one stream for which read_password_line turns off the terminal's
// echo.
int run_school_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    return run_school_cli(args, std::cin, out, err);
}

// Expects the words without the program's name, so args[0] is the command. The stream parameters
// let a caller feed a password and collect the output without a terminal.
int run_school_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    // Asking for help is a success and prints to out; giving no command at all is wrong usage, so
    // the same text goes to err with exit code 2.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? err : out) << kHelp;
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    // The parsing runs inside the try as well, so its usage errors and those of the commands end
    // in the same message and code.
    try {
        if (command == "serve") {
            return serve(parse_arguments(args, 1,
                             { "db", "listen", "report-token", "email-token", "threads", "request-timeout",
                                 "idle-timeout", "max-connections", "session-idle", "session-hours", "app",
                                 "credentials", "misses-per-address", "misses-per-student" }),
                out, err);
        }
        if (command == "add-student") {
            return add_student(
                parse_arguments(args, 1, { "db", "name", "matricula", "email", "full-name", "course", "branch" }), out,
                err);
        }
        if (command == "add-staff") {
            return add_staff(parse_arguments(args, 1, { "db", "email", "name", "role", "branch" }), out);
        }
        if (command == "set-password") {
            return set_password(parse_arguments(args, 1, { "db", "email" }), in, out, err);
        }
        if (command == "disable-staff" || command == "enable-staff") {
            return set_staff_access(parse_arguments(args, 1, { "db", "email" }), out, err, command == "disable-staff");
        }
        if (command == "branch-pin") {
            // The final true lets the words on and off through, which parse_arguments would
            // otherwise refuse as unexpected.
            return branch_pin(parse_arguments(args, 1, { "db", "branch" }, true), out, err);
        }
        if (command == "set-student-pin") {
            return set_student_pin(parse_arguments(args, 1, { "db", "matricula", "email" }), in, out, err);
        }
        if (command == "import-students" || command == "import-branches") {
            return import_file(parse_arguments(args, 1, { "db" }, true), out, err, command == "import-students");
        }
        if (command == "seed-demo") {
            return seed(parse_arguments(args, 1, { "db", "weeks" }), out);
        }
        throw UsageError { "unknown command " + command };
    } catch (const UsageError& usage) {
        err << "tavrosk-school: " << usage.message << " (see tavrosk-school --help)\n";
        return 2;
    } catch (const std::exception& error) {
        err << "tavrosk-school: " << error.what() << '\n';
        return 1;
    }
}

} // namespace tavrosk::school
