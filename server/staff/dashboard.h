#pragma once

#include "server/staff/session.h"
#include "server/storage/storage.h"
#include "server/transport/http.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tavrosk::school {

// The staff's progress pages under /painel/: routes each request to its page (pages/), after the
// staff session has found its account. Every page and data endpoint checks the account's
// branches itself.
class Dashboard {
public:
    using Clock = std::function<std::int64_t()>; // seconds since the epoch

    // Told the student whose phone staff ended or whose record they put back, so what this
    // instance keeps of the student's phones is dropped at once.
    using StudentChanged = std::function<void(std::int64_t student_id)>;

    // A session ends unused for session_idle, and session_lifetime after it began however used.
    Dashboard(Storage& storage, std::chrono::minutes session_idle, Clock clock = {},
        std::chrono::hours session_lifetime = std::chrono::hours(12), StudentChanged student_changed = {});

    static constexpr std::string_view kPrefix = "/painel";
    static bool owns(std::string_view path)
    {
        return path == kPrefix || path.starts_with("/painel/") || path == "/favicon.ico";
    }

    using Respond = std::function<void(HttpReply)>;

    // Answers through `respond`, on this thread except for a sign-in, which is answered once its
    // password is checked. The request stays valid until answered.
    void handle(const HttpRequest& request, Respond respond);
    // The answer when it needs neither the database nor a wait (the static files, a sign-in the
    // password queue has no room for), for the caller to give on its own thread; else nullopt.
    std::optional<HttpReply> answer_at_once(const HttpRequest& request);
    // The same, waiting for the answer.
    HttpReply handle(const HttpRequest& request);

private:
    HttpReply asset(std::string_view name) const;
    // Every request but a sign-in's POST.
    HttpReply answer(Visit& visit);

    Storage& m_storage;
    StaffSession m_session;
    Clock m_clock;
    StudentChanged m_student_changed;
};

} // namespace tavrosk::school
