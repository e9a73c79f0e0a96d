/*
 * Shows, for one branch, how many students did each course activity and their average points and
 * minutes. One pass over the students' reports fills a tally per activity, then the tallies are
 * printed as one table per area. tallies[i] belongs to course_activities()[i], so filling and
 * printing must index the same list.
 */
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/session.h"

namespace tavrosk::school::pages {

HttpReply activities(const Visit& visit)
{
    const PageUser user = visit.user();
    // No branch here means refusal, before any student is read.
    const auto branch = visit.visible_branch(visit.param("filial"));
    if (!branch) {
        return forbidden(user);
    }
    const auto students = visit.storage.branch_students(*branch);
    struct Tally {
        std::int64_t students = 0;
        std::int64_t points = 0;
        std::int64_t seconds = 0;
    };
    std::vector<Tally> tallies(course_activities().size());
    for (const StudentProgress& progress : students) {
        // A student without a report is in the heading's count but in no tally.
        if (!progress.report) {
            continue;
        }
        for (std::size_t i = 0; i < course_activities().size(); ++i) {
            const CourseActivity& activity = course_activities()[i];
            const std::int32_t seconds = (*progress.report)[activity.time_field];
            // Time above zero is what counts as having done the activity, so points without time
            // are left out.
            if (seconds <= 0) {
                continue;
            }
            ++tallies[i].students;
            tallies[i].seconds += seconds;
            if (activity.points_field) {
                tallies[i].points += (*progress.report)[*activity.points_field];
            }
        }
    }
    // A count of zero gives a dash instead of a division by zero.
    const auto average = [](double sum, std::int64_t count) {
        return count ? decimal(sum / static_cast<double>(count)) : std::string("–");
    };
    const std::string title = "Por atividade: " + branch_title(visit.storage, *branch);
    Html body;
    body << "<h1>" << title << "</h1>\n<p>" << students.size()
         << " aluno(s). Médias entre quem fez a atividade; as mais baixas mostram o que está difícil.</p>\n";
    for (const Area area : { Area::games, Area::camera, Area::quests }) {
        // Decides both the heading and the cells of the points column, which must agree for the
        // table to line up.
        const bool with_points = area != Area::camera;
        body << "<h2>" << area_name(area)
             << "</h2>\n<div class=\"scroll\"><table class=\"activities cards\">\n"
                "<thead><tr><th scope=\"col\">Atividade</th><th scope=\"col\">Alunos que fizeram</th>";
        if (with_points) {
            body << "<th scope=\"col\">Média de pontos</th>";
        }
        body << "<th scope=\"col\">Média de minutos</th></tr></thead>\n<tbody>\n";
        for (std::size_t i = 0; i < course_activities().size(); ++i) {
            const CourseActivity& activity = course_activities()[i];
            const Tally& t = tallies[i];
            // A letter outside the course gets a row only when a student of this branch has time
            // in it.
            if (activity.area != area || (!activity.in_course && t.students == 0)) {
                continue;
            }
            body << "<tr><th scope=\"row\">" << activity.name << "</th><td data-label=\"Alunos que fizeram\">"
                 << t.students << "</td>";
            if (with_points) {
                body << "<td data-label=\"Média de pontos\">" << average(static_cast<double>(t.points), t.students)
                     << "</td>";
            }
            // Times of 120, 240 and 0 seconds make two students and 360 seconds: 6 minutes over 2
            // shows as 3,0.
            body << "<td data-label=\"Média de minutos\">" << average(static_cast<double>(t.seconds) / 60.0, t.students)
                 << "</td></tr>\n";
        }
        body << "</tbody></table></div>\n";
    }
    return staff_reply(200, page_shell(title, user, body));
}

} // namespace tavrosk::school::pages
