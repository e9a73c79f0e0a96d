#pragma once

#include <string>

namespace tavrosk {

// Addresses and app-identity values of the school network. Built-in values are those of the
// local demo service; a school's deployment sets its own through flags or the environment.
struct AppSettings {
    std::string service_url = "http://127.0.0.1:8765";
    std::string branch_url = "http://127.0.0.1:8765";
    std::string report_token = "tvk-demo-r12"; // 12 characters: report upload, download, student check
    std::string email_token = "tvk-mail10"; // 10 characters: e-mail check
    std::string mail_domain = "@alunos.tavrosk.example";
};

// The process-wide settings, filled at start-up before any scene is loaded.
AppSettings& app_settings();

} // namespace tavrosk
