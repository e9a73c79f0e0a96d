/*
 * Holds what staff pages share: the refusal page, branch names and links, and the rows behind the
 * student list. An empty branch id stands for students without a branch, and the label, title and
 * link functions each handle it.
 */
#include "server/staff/pages/common.h"

#include "server/staff/reply.h"
#include "server/staff/session.h"
#include "server/transport/text.h"

namespace tavrosk::school::pages {

namespace {

std::string branch_label(std::string_view name, std::string_view city, std::string_view state)
{
    return std::string(name) + " (" + std::string(city) + " - " + std::string(state) + ")";
}

} // namespace

HttpReply forbidden(const PageUser& user)
{
    return staff_reply(403,
        page_shell("Acesso negado", user,
            Html() << "<p>Você não tem acesso a esta página. <a href=\"/painel/\">Voltar às filiais</a></p>"),
        kHtmlType, "forbidden");
}

std::string branch_label(const BranchSummary& branch)
{
    return branch.branch_id.empty() ? "Sem filial" : branch_label(branch.name, branch.city, branch.state);
}

std::string branch_title(StaffPageStorage& storage, const std::string& branch_id)
{
    if (branch_id.empty()) {
        return "Sem filial";
    }
    const auto branch = storage.branch_by_id(branch_id);
    // An id that storage does not find still gets a title, made from the id itself.
    return branch ? branch_label(branch->name, branch->city, branch->state) : "Filial " + branch_id;
}

std::string student_address(std::int64_t student_id) { return "/painel/aluno?id=" + std::to_string(student_id); }

std::string branch_param(std::string_view branch_id)
{
    return branch_id.empty() ? std::string(kNoBranch) : url_encode(branch_id);
}

// Each row points into students, so that vector must outlive the rows and not be resized
// meanwhile.
std::vector<StudentRow> student_rows(const std::vector<StudentTotals>& students, std::int64_t now)
{
    std::vector<StudentRow> rows;
    rows.reserve(students.size());
    for (const StudentTotals& totals : students) {
        // The key falls back to name when full_name is empty. Someone with no upload is idle; an
        // upload exactly kIdleAfter ago, 604800 seconds, is not yet.
        rows.push_back(
            { &totals, email_key(totals.student.full_name.empty() ? totals.student.name : totals.student.full_name),
                !totals.updated_at || *totals.updated_at < now - kIdleAfter });
    }
    return rows;
}

} // namespace tavrosk::school::pages
