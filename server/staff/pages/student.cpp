#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/school_time.h"
#include "server/staff/session.h"

#include <nlohmann/json.hpp>

namespace tavrosk::school::pages {

namespace {

// The last report of each week, oldest first.
std::vector<HistoryEntry> weekly(const std::vector<HistoryEntry>& history)
{
    std::vector<HistoryEntry> weeks;
    std::int64_t current = -1;
    for (const HistoryEntry& entry : history) {
        const std::int64_t week = school_time::week_of(entry.at);
        if (weeks.empty() || week != current) {
            weeks.push_back(entry);
            current = week;
        } else {
            weeks.back() = entry;
        }
    }
    return weeks;
}

} // namespace

HttpReply student(const Visit& visit)
{
    const PageUser user = visit.user();
    const auto student = visit.visible_student();
    if (!student) {
        return forbidden(user);
    }
    const auto history = visit.storage.history(student->id);
    const std::string title = student->full_name.empty() ? student->name : student->full_name;
    Html body;
    body << "<h1>" << title << "</h1>\n<dl class=\"facts\"><dt>Matrícula</dt><dd>"
         << (student->matricula.empty() ? "—" : student->matricula) << "</dd><dt>E-mail</dt><dd>"
         << (student->email.empty() ? "—" : student->email) << "</dd><dt>Turma</dt><dd>" << student->course_name
         << "</dd><dt>Filial</dt><dd>";
    if (student->branch_id.empty()) {
        body << "sem filial";
    } else {
        body << "<a href=\"/painel/filial?id=" << url_encode(student->branch_id) << "\">" << student->branch_id
             << "</a>";
    }
    body << "</dd><dt>Último relatório</dt><dd>"
         << (history.empty() ? "nunca" : school_time::format_time(history.back().at)) << "</dd></dl>\n";
    if (history.empty()) {
        body << "<p>Este aluno ainda não enviou nenhum relatório.</p>\n";
        return staff_reply(200, page_shell(title, user, body));
    }
    body << "<section class=\"charts\" data-student=\"" << student->id
         << "\">\n<h2>Pontos por semana</h2>\n<div class=\"chart\" id=\"chart-points\" role=\"img\" "
            "aria-label=\"Gráfico "
            "de pontos por semana\"></div>\n<h2>Minutos por semana</h2>\n<div class=\"chart\" id=\"chart-minutes\" "
            "role=\"img\" aria-label=\"Gráfico de minutos por semana\"></div>\n</section>\n";
    const Report& report = history.back().values;
    for (const Area area : { Area::games, Area::camera, Area::quests }) {
        const bool with_points = area != Area::camera;
        body << "<h2>" << area_name(area)
             << "</h2>\n<div class=\"scroll\"><table>\n<thead><tr><th scope=\"col\">"
                "Atividade</th><th scope=\"col\">Tempo</th>";
        if (with_points) {
            body << "<th scope=\"col\">Pontos (última vez)</th>";
        }
        body << "</tr></thead>\n<tbody>\n";
        for (const CourseActivity& activity : course_activities()) {
            const std::int32_t seconds = report[activity.time_field];
            if (activity.area != area || (!activity.in_course && seconds == 0)) {
                continue;
            }
            body << "<tr";
            if (seconds <= 0) {
                body << " class=\"not-done\"";
            }
            body << "><th scope=\"row\">" << activity.name << "</th><td>"
                 << (seconds > 0 ? school_time::minutes_text(seconds) : "não fez") << "</td>";
            if (with_points) {
                body << "<td>" << (seconds > 0 ? std::to_string(report[*activity.points_field]) : "–") << "</td>";
            }
            body << "</tr>\n";
        }
        body << "</tbody></table></div>\n";
    }
    body << "<h2>Semana a semana</h2>\n<div class=\"scroll\"><table>\n<thead><tr><th scope=\"col\">Semana de</th>"
            "<th scope=\"col\">Pontos</th><th scope=\"col\">Minutos</th></tr></thead>\n<tbody>\n";
    for (const HistoryEntry& week : weekly(history)) {
        std::int64_t points = 0;
        std::int64_t seconds = 0;
        for (const AreaTotals& t : area_totals(week.values)) {
            points += t.points;
            seconds += t.seconds;
        }
        body << "<tr><th scope=\"row\">" << school_time::format_date(school_time::week_start(week.at)) << "</th><td>"
             << points << "</td><td>" << school_time::minutes(seconds) << "</td></tr>\n";
    }
    body << "</tbody></table></div>\n";
    return staff_reply(
        200, page_shell(title, user, body, { "uplot/uPlot.min.css" }, { "uplot/uPlot.iife.min.js", "painel.js" }));
}

HttpReply student_data(const Visit& visit)
{
    const auto student = visit.visible_student();
    if (!student) {
        return staff_reply(403, "acesso negado", kTextType, "forbidden");
    }
    nlohmann::json weeks = nlohmann::json::array();
    std::array<nlohmann::json, kAreaCount> points;
    std::array<nlohmann::json, kAreaCount> minutes;
    for (const HistoryEntry& week : weekly(visit.storage.history(student->id))) {
        weeks.push_back(school_time::week_start(week.at));
        const auto totals = area_totals(week.values);
        for (std::size_t a = 0; a < kAreaCount; ++a) {
            points[a].push_back(totals[a].points);
            minutes[a].push_back(school_time::minutes(totals[a].seconds));
        }
    }
    nlohmann::json data = { { "weeks", weeks }, { "areas", nlohmann::json::array() } };
    for (std::size_t a = 0; a < kAreaCount; ++a) {
        const Area area = static_cast<Area>(a);
        nlohmann::json entry = { { "name", area_name(area) },
            { "minutes", minutes[a].is_null() ? nlohmann::json::array() : minutes[a] } };
        if (area != Area::camera) {
            entry["points"] = points[a].is_null() ? nlohmann::json::array() : points[a];
        }
        data["areas"].push_back(entry);
    }
    return staff_reply(
        200, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json; charset=utf-8");
}

} // namespace tavrosk::school::pages
