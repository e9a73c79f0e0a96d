/*
 * Sends all students of one branch as a CSV download, without the list's search, filter or paging.
 * The rows come from the same `student_rows` step as that list, are sorted by name here, and are
 * put together as one string in memory. Header and rows are written separately, so a column added
 * to one needs its place in the other.
 */
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/csv.h"
#include "server/staff/reply.h"
#include "server/staff/school_time.h"
#include "server/staff/session.h"

#include <algorithm>

namespace tavrosk::school::pages {

HttpReply students_csv(const Visit& visit)
{
    const auto branch = visit.visible_branch(visit.param("id"));
    if (!branch) {
        return staff_reply(403, "acesso negado", kTextType, "forbidden");
    }
    const auto students = visit.storage.branch_student_totals(*branch);
    std::vector<StudentRow> rows = student_rows(students, visit.now);
    // Students with equal keys keep the order the storage gave them.
    std::stable_sort(
        rows.begin(), rows.end(), [](const StudentRow& x, const StudentRow& y) { return x.name_key < y.name_key; });
    // The byte order mark makes spreadsheet programs read the file as UTF-8.
    std::string csv = "\xEF\xBB\xBF"
                      "Nome,Nome completo,Matrícula,E-mail,Último relatório,Jogos feitos,Pontos em jogos,"
                      "Minutos em jogos,Atividades com câmera feitas,Minutos com câmera,Missões feitas,"
                      "Pontos em missões,Minutos em missões,Sem praticar há 7 dias\r\n";
    for (const StudentRow& row : rows) {
        const Student& s = row.student();
        // The free texts go through `csv_cell`, since a comma or quote in a name could otherwise
        // break the row. A student without a report gets an empty date cell.
        csv += csv_cell(s.name) + "," + csv_cell(s.full_name) + "," + csv_cell(s.matricula) + "," + csv_cell(s.email)
            + "," + (row.totals->updated_at ? school_time::format_time(*row.totals->updated_at) : "");
        for (const Area area : { Area::games, Area::camera, Area::quests }) {
            const AreaTotals& totals = row.area(area);
            csv += "," + std::to_string(totals.done);
            // Camera has two cells where the other areas have three, as in the header.
            if (area != Area::camera) {
                csv += "," + std::to_string(totals.points);
            }
            csv += "," + std::to_string(school_time::minutes(totals.seconds));
        }
        csv += row.idle ? ",sim\r\n" : ",não\r\n";
    }
    HttpReply r = staff_reply(200, std::move(csv), "text/csv; charset=utf-8", "csv");
    // An empty branch id stands for students without a branch, so the file name takes `kNoBranch`
    // instead.
    r.headers.emplace_back("Content-Disposition",
        "attachment; filename=\"alunos-" + (branch->empty() ? std::string(kNoBranch) : url_encode(*branch)) + ".csv\"");
    return r;
}

} // namespace tavrosk::school::pages
