/*
 * Shows one student's page and serves the numbers for its weekly charts as JSON. Both handlers
 * first ask the visit for the student it may see, then read the stored history and fold it into
 * weeks with the same helper, so the table and the JSON agree. The history has to come oldest
 * first: the folding walks forward in time, and the page takes the last entry as the current
 * record. The page leaves the chart boxes empty and builds its tables on the server.
 */
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/school_time.h"
#include "server/staff/session.h"

#include <nlohmann/json.hpp>

namespace tavrosk::school::pages {

namespace {

// One week of a student's history: what was done in it and where the totals stood at its end.
struct WeekWork {
    std::int64_t start = 0; // Monday 00:00, school time
    std::array<AreaTotals, kAreaCount> work {};
    std::array<AreaTotals, kAreaCount> total {};
};

// Reports hold running totals. A week's work is the difference between its last report and the
// week before's; a week without reports did nothing, so every week from the first to the last is
// there. An area whose time went down was reset (the profile lost, the app installed anew): that
// week's work is what its report holds.
std::vector<WeekWork> weekly_work(const std::vector<HistoryEntry>& history)
{
    // Holds one element per calendar week without gaps, so the week before the current one is
    // simply the element before it.
    std::vector<WeekWork> weeks;
    std::int64_t last_week = 0;
    for (const HistoryEntry& entry : history) {
        const std::int64_t week = school_time::week_of(entry.at);
        // The first report opens the first week; nothing is filled in before it.
        if (weeks.empty()) {
            weeks.push_back({ school_time::week_start(entry.at), {}, {} });
            last_week = week;
        }
        // Adds the weeks up to this entry's, each with no work and the previous total carried
        // over. With the last report in week 10 and this one in week 13 it adds 11, 12 and 13, and
        // the code below then overwrites week 13. A second report in the same week adds nothing.
        for (; last_week < week; ++last_week) {
            weeks.push_back({ weeks.back().start + school_time::kWeek, {}, weeks.back().total });
        }
        WeekWork& current = weeks.back();
        // The base is the end of the previous week, not the previous report, so a later report in
        // the same week replaces the result instead of adding to it. If last week ended at 600
        // seconds, reports of 700 and then 900 give work of 100 and then 300. The first week has
        // zeros as its base, so its whole total counts as its work.
        const std::array<AreaTotals, kAreaCount> before
            = weeks.size() > 1 ? weeks[weeks.size() - 2].total : std::array<AreaTotals, kAreaCount> {};
        current.total = area_totals(entry.values);
        for (std::size_t a = 0; a < kAreaCount; ++a) {
            const AreaTotals& now = current.total[a];
            // Decided for each area by itself and on the time alone. An area going from 900
            // seconds to 200 gets 200 as its work, while the other areas of the same report are
            // still subtracted.
            const bool reset = now.seconds < before[a].seconds;
            current.work[a] = reset ? now
                                    : AreaTotals { now.done - before[a].done, now.points - before[a].points,
                                          now.seconds - before[a].seconds };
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
        body << "<a href=\"/painel/filial?id=" << url_encode(student->branch_id) << "\">"
             << branch_title(visit.storage, student->branch_id) << "</a>";
    }
    body << "</dd><dt>Último relatório</dt><dd>"
         << (history.empty() ? "nunca" : school_time::format_time(history.back().at)) << "</dd></dl>\n";
    body << student_pin_section(visit, *student);
    body << phones_section(visit, *student);
    // Has to return before the charts and tables: the code below reads `history.back()`, which an
    // empty vector does not have.
    if (history.empty()) {
        body << "<p>Este aluno ainda não enviou nenhum relatório.</p>\n";
        return staff_reply(200, page_shell(title, user, body));
    }
    // The section carries the student's id and two empty boxes. The chart library and script are
    // requested in the final `page_shell` call, so the early return above sends a page without
    // them.
    body << "<section class=\"charts\" data-student=\"" << student->id
         << "\">\n<h2>Pontos por semana</h2>\n<div class=\"chart\" id=\"chart-points\" role=\"img\" "
            "aria-label=\"Gráfico "
            "de pontos por semana\"></div>\n<h2>Minutos por semana</h2>\n<div class=\"chart\" id=\"chart-minutes\" "
            "role=\"img\" aria-label=\"Gráfico de minutos por semana\"></div>\n</section>\n";
    // A reference into `history`, which must stay alive and unchanged while the tables are
    // written.
    const Report& report = history.back().values;
    for (const Area area : { Area::games, Area::camera, Area::quests }) {
        const bool with_points = area != Area::camera;
        body << "<h2>" << area_name(area)
             << "</h2>\n<div class=\"scroll\"><table class=\"cards\">\n<thead><tr><th scope=\"col\">"
                "Atividade</th><th scope=\"col\">Tempo</th>";
        if (with_points) {
            body << "<th scope=\"col\">Pontos (última vez)</th>";
        }
        body << "</tr></thead>\n<tbody>\n";
        for (const CourseActivity& activity : course_activities()) {
            const std::int32_t seconds = report[activity.time_field];
            // Activities of the course are listed even when not done, as "não fez"; one outside
            // the course appears only if the student has time recorded in it.
            if (activity.area != area || (!activity.in_course && seconds == 0)) {
                continue;
            }
            body << "<tr";
            if (seconds <= 0) {
                body << " class=\"not-done\"";
            }
            body << "><th scope=\"row\">" << activity.name << "</th><td data-label=\"Tempo\">"
                 << (seconds > 0 ? school_time::minutes_text(seconds) : "não fez") << "</td>";
            if (with_points) {
                // `points_field` is dereferenced without a test, so an activity in games or quests
                // must have one. Camera activities never get here because `with_points` is false
                // for them.
                body << "<td data-label=\"Pontos (última vez)\">"
                     << (seconds > 0 ? std::to_string(report[*activity.points_field]) : "–") << "</td>";
            }
            body << "</tr>\n";
        }
        body << "</tbody></table></div>\n";
    }
    body << "<h2>Semana a semana</h2>\n<div class=\"scroll\"><table class=\"weeks cards\">\n<thead><tr>"
            "<th scope=\"col\">Semana de</th><th scope=\"col\">Pontos na semana</th>"
            "<th scope=\"col\">Minutos na semana</th><th scope=\"col\">Pontos no total</th>"
            "<th scope=\"col\">Minutos no total</th></tr></thead>\n<tbody>\n";
    for (const WeekWork& week : weekly_work(history)) {
        // Weeks are kept per area; the table shows the sum over the areas, for the week's work and
        // for the totals alike.
        const AreaTotals work = all_areas(week.work);
        const AreaTotals total = all_areas(week.total);
        body << "<tr><th scope=\"row\">" << school_time::format_date(week.start)
             << "</th><td data-label=\"Pontos na semana\">" << work.points
             << "</td><td data-label=\"Minutos na semana\">" << school_time::minutes(work.seconds)
             << "</td><td data-label=\"Pontos no total\">" << total.points
             << "</td><td data-label=\"Minutos no total\">" << school_time::minutes(total.seconds) << "</td></tr>\n";
    }
    body << "</tbody></table></div>\n";
    body << history_section(visit, *student, history);
    return staff_reply(
        200, page_shell(title, user, body, { "uplot/uPlot.min.css" }, { "uplot/uPlot.iife.min.js", "painel.js" }));
}

// Answers with parallel arrays: position i in `weeks` is the start of the week that position i in
// each area's series belongs to. Each week must therefore push exactly one value to each series,
// as the weeks without work do with zeros. A student without reports gives empty arrays, not an
// error.
HttpReply student_data(const Visit& visit)
{
    const auto student = visit.visible_student();
    if (!student) {
        return staff_reply(403, "acesso negado", kTextType, "forbidden");
    }
    // Per area, a series a week of the work done in it and one of where the totals stood.
    nlohmann::json weeks = nlohmann::json::array();
    nlohmann::json areas = nlohmann::json::array();
    for (std::size_t a = 0; a < kAreaCount; ++a) {
        // The index doubles as the `Area` value, so the enum has to run from 0 in the order of the
        // totals arrays. The braces become a JSON object because each inner pair starts with a
        // string.
        areas.push_back({ { "name", area_name(static_cast<Area>(a)) }, { "minutes", nlohmann::json::array() },
            { "total_minutes", nlohmann::json::array() } });
        if (static_cast<Area>(a) != Area::camera) { // camera activities have no points
            areas[a]["points"] = nlohmann::json::array();
            areas[a]["total_points"] = nlohmann::json::array();
        }
    }
    for (const WeekWork& week : weekly_work(visit.storage.history(student->id))) {
        weeks.push_back(week.start);
        for (std::size_t a = 0; a < kAreaCount; ++a) {
            areas[a]["minutes"].push_back(school_time::minutes(week.work[a].seconds));
            areas[a]["total_minutes"].push_back(school_time::minutes(week.total[a].seconds));
            // The presence of the key made above decides, so the camera exception is stated in one
            // place only.
            if (areas[a].contains("points")) {
                areas[a]["points"].push_back(week.work[a].points);
                areas[a]["total_points"].push_back(week.total[a].points);
            }
        }
    }
    const nlohmann::json data = { { "weeks", std::move(weeks) }, { "areas", std::move(areas) } };
    // With `replace`, a string that is not valid UTF-8 gets replacement characters; the default
    // handler would throw and lose the whole reply. The -1 keeps the output on one line, and the
    // `false` leaves accented letters unescaped.
    return staff_reply(
        200, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json; charset=utf-8");
}

} // namespace tavrosk::school::pages
