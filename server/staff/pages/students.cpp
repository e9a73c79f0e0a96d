/*
 * Shows one branch's students as a searchable, sortable list in pages of 100. The address holds
 * the whole state of the view (search, idle filter, column, direction, page), and the sort and
 * page links rebuild it with one part changed. The storage does the filtering, sorting and paging
 * and also gives the counts, so the page number can be checked only after a first query. The
 * column table serves the query, the headers and the cell labels at once.
 */
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/school_time.h"
#include "server/staff/session.h"
#include "server/transport/text.h"

#include <algorithm>

namespace tavrosk::school::pages {

namespace {

// Both the query's limit and the divisor for the page count; the two must stay equal or rows would
// be skipped or repeated.
constexpr std::size_t kRowsPerPage = 100;

// The sortable columns of the students' list.
struct SortColumn {
    // The value of `ordem` in the address, so changing a key breaks links already saved.
    std::string_view key;
    std::string_view label;
    StudentOrder order;
};

// The order matters: the first entry is the row's heading cell, and the others must match the
// order of `cells` in the page below, which takes its labels from here by position.
constexpr SortColumn kSortColumns[] = {
    { "nome", "Nome", StudentOrder::name },
    { "matricula", "Matrícula", StudentOrder::matricula },
    { "ultimo", "Último relatório", StudentOrder::last_report },
    { "jogos", "Jogos feitos", StudentOrder::games_done },
    { "jogos-pontos", "Pontos em jogos", StudentOrder::games_points },
    { "camera", "Câmera: feitas", StudentOrder::camera_done },
    { "missoes", "Missões feitas", StudentOrder::quests_done },
    { "missoes-pontos", "Pontos em missões", StudentOrder::quests_points },
};

} // namespace

HttpReply students(const Visit& visit)
{
    const PageUser user = visit.user();
    const auto branch = visit.visible_branch(visit.param("id"));
    if (!branch) {
        return forbidden(user);
    }
    const std::string search(visit.param("q"));
    StudentQuery query;
    query.branch_id = *branch;
    // Text that fails the check is left out of the query, so the list comes unfiltered, while the
    // box still shows what was typed.
    query.search = is_clean_text(search) ? search : std::string();
    query.only_idle = visit.param("parados") == "1";
    query.idle_since = visit.now - kIdleAfter;
    const std::string_view order = visit.param("ordem").empty() ? "nome" : visit.param("ordem");
    const bool descending = visit.param("dir") == "desc";
    const auto column = std::find_if(
        std::begin(kSortColumns), std::end(kSortColumns), [&](const SortColumn& c) { return c.key == order; });
    // An unknown key is no error: the list falls back to the order by name.
    query.order = column != std::end(kSortColumns) ? column->order : StudentOrder::name;
    query.descending = descending;
    const std::size_t requested = static_cast<std::size_t>(positive_number(visit.query.value("pagina")).value_or(1));
    query.limit = kRowsPerPage;
    // The cap bounds the offset: at most 99,999 × 100 = 9,999,900. The subtraction is unsigned and
    // needs a page number of at least 1, which the default of 1 also meets.
    query.offset = (std::min<std::size_t>(requested, 100'000) - 1) * kRowsPerPage;
    StudentPage result = visit.storage.student_page(query);
    const std::size_t matching = static_cast<std::size_t>(result.matching);
    // Rounds up: 250 matches give 349 / 100 = 3 pages. No matches give 99 / 100 = 0, raised to 1
    // so that the clamp below has a valid range.
    const std::size_t pages = std::max<std::size_t>(1, (matching + kRowsPerPage - 1) / kRowsPerPage);
    const std::size_t page = std::clamp<std::size_t>(requested, 1, pages);
    // Asking for page 9 of 3 runs a second query at offset 200 and shows page 3. A page within
    // range costs only the first query.
    if (page != requested) { // past the end: the last page
        query.offset = (page - 1) * kRowsPerPage;
        result = visit.storage.student_page(query);
    }
    const bool only_idle = query.only_idle;
    // Made only after the possible second query, so the rows are those of the page finally chosen.
    const std::vector<StudentRow> rows = student_rows(result.rows, visit.now);

    const std::string id_param = branch_param(*branch);
    const std::string branch_name = branch_title(visit.storage, *branch);
    // Keeps the branch, the search and the idle filter, so that sorting or turning a page does not
    // lose them.
    const auto link = [&](std::string_view sort, bool desc, std::size_t to_page) {
        return "/painel/filial?id=" + id_param + "&q=" + url_encode(search) + (only_idle ? "&parados=1" : "")
            + "&ordem=" + std::string(sort) + (desc ? "&dir=desc" : "") + "&pagina=" + std::to_string(to_page);
    };
    Html body;
    body << "<h1>" << branch_name << "</h1>\n<p><a href=\"/painel/atividades?filial=" << id_param
         << "\">Ver por atividade</a> · <a href=\"/painel/filial.csv?id=" << id_param
         << "\" download>Baixar CSV</a></p>\n"
            "<form class=\"search\" method=\"get\" action=\"/painel/filial\" role=\"search\">\n"
            "<input type=\"hidden\" name=\"id\" value=\""
         << id_param
         << "\">\n<label for=\"q\">Buscar aluno</label>\n<input id=\"q\" name=\"q\" type=\"search\" value=\"" << search
         << "\">\n<label class=\"inline\"><input type=\"checkbox\" name=\"parados\" value=\"1\"";
    if (only_idle) {
        body << " checked";
    }
    body << "> só quem não pratica há 7 dias</label>\n<button type=\"submit\">Buscar</button>\n</form>\n"
            "<p class=\"summary\">"
         << matching << " aluno(s); " << result.idle
         << " sem praticar há 7 dias.</p>\n<div class=\"scroll\"><table class=\"students cards\">\n<thead><tr>";
    for (const SortColumn& c : kSortColumns) {
        // With an unknown key no header is marked, although the rows come sorted by name.
        const bool current = column != std::end(kSortColumns) && column->key == c.key;
        const std::string_view sort_state = current ? (descending ? "descending" : "ascending") : "none";
        // The current column's link turns the direction around when it is ascending; other columns
        // start ascending. The links go to page 1, since a new order puts other rows on each page.
        body << "<th scope=\"col\" aria-sort=\"" << sort_state << "\"><a href=\""
             << link(c.key, current && !descending, 1) << "\">" << c.label
             << (current ? (descending ? " ▼" : " ▲") : "") << "</a></th>";
    }
    body << "<th scope=\"col\">Minutos</th><th scope=\"col\">Situação</th></tr></thead>\n<tbody>\n";
    for (const StudentRow& row : rows) {
        const Student& s = row.student();
        const AreaTotals& g = row.area(Area::games);
        const AreaTotals& c = row.area(Area::camera);
        const AreaTotals& q = row.area(Area::quests);
        body << "<tr";
        if (row.idle) {
            body << " class=\"idle\"";
        }
        body << "><th scope=\"row\"><a href=\"" << student_address(s.id) << "\">"
             << (s.full_name.empty() ? s.name : s.full_name) << "</a></th>";
        // In the columns' order; on a phone each cell shows its column's name (data-label).
        const std::string cells[] = {
            s.matricula.empty() ? s.email : s.matricula,
            row.totals->updated_at ? school_time::format_time(*row.totals->updated_at) : "nunca",
            std::to_string(g.done),
            std::to_string(g.points),
            std::to_string(c.done),
            std::to_string(q.done),
            std::to_string(q.points),
            std::to_string(school_time::minutes(g.seconds + c.seconds + q.seconds)),
        };
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            // Shifted by one because the name is the row's heading: i = 0 takes "Matrícula" and i
            // = 6 "Pontos em missões". At i = 7 the table is used up and the label is "Minutos",
            // the column that cannot be sorted.
            const std::string_view label = i + 1 < std::size(kSortColumns) ? kSortColumns[i + 1].label : "Minutos";
            body << "<td data-label=\"" << label << "\">" << cells[i] << "</td>";
        }
        body << "<td data-label=\"Situação\">";
        if (row.idle) {
            body << "<span class=\"badge\">sem praticar há 7 dias</span>";
        } else {
            body << "ativo";
        }
        body << "</td></tr>\n";
    }
    body << "</tbody></table></div>\n";
    if (pages > 1) {
        body << "<nav class=\"pages\" aria-label=\"Páginas\">";
        // An unknown key is replaced by "nome" here, so the page links carry the order really in
        // use.
        const std::string sort_key(column != std::end(kSortColumns) ? column->key : "nome");
        if (page > 1) {
            body << "<a href=\"" << link(sort_key, descending, page - 1) << "\">« anterior</a> ";
        }
        body << "página " << page << " de " << pages;
        if (page < pages) {
            body << " <a href=\"" << link(sort_key, descending, page + 1) << "\">próxima »</a>";
        }
        body << "</nav>\n";
    }
    return staff_reply(200, page_shell(branch_name, user, body));
}

} // namespace tavrosk::school::pages
