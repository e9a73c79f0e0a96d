#pragma once

#include "server/transport/http.h"
#include "server/storage/storage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrosk::school {

// The staff's progress pages under /painel/: sign-in, sessions, and what each account may see.
// Every page and data endpoint checks the account's branches itself.
class Dashboard {
public:
    using Clock = std::function<std::int64_t()>; // seconds since the epoch

    Dashboard(Storage& storage, std::chrono::minutes session_idle, Clock clock = {});

    static constexpr std::string_view kPrefix = "/painel";
    static bool owns(std::string_view path) { return path == kPrefix || path.starts_with("/painel/"); }

    HttpReply handle(const HttpRequest& request);

private:
    struct Visit; // one request, with its account when signed in

    HttpReply sign_in_page(const Visit& visit, int status, std::string_view message);
    HttpReply sign_in(const Visit& visit);
    HttpReply sign_out(const Visit& visit);
    HttpReply branches_page(const Visit& visit);
    HttpReply students_page(const Visit& visit);
    HttpReply students_csv(const Visit& visit);
    HttpReply activities_page(const Visit& visit);
    HttpReply student_page(const Visit& visit);
    HttpReply student_data(const Visit& visit);

    // The branch the request names, when the account may see it.
    std::optional<std::string> visible_branch(const Visit& visit, std::string_view name);
    std::optional<Student> visible_student(const Visit& visit);

    const std::string& dummy_hash();

    Storage& m_storage;
    std::chrono::minutes m_session_idle;
    Clock m_clock;
    std::once_flag m_dummy_once;
    std::string m_dummy_hash; // checked for unknown e-mails, so they take as long as wrong passwords
};

} // namespace tavrosk::school
