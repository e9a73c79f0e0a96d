#include "server/admin/demo_seed.h"

#include "server/exchange/plausibility.h"

#include <algorithm>
#include <chrono>

namespace tavrosk::school {

std::vector<StudentInput> demo_students()
{
    // matricula, email, name, full_name, course_name
    return {
        { "20231001", "ana.souza@alunos.tavrosk.example", "Ana", "Ana Souza", "Kids 1", "101" },
        { "20231002", "bruno.lima@alunos.tavrosk.example", "Bruno", "Bruno Lima", "Kids 2", "101" },
        { "", "carla.dias@alunos.tavrosk.example", "Carla", "Carla Dias", "Teens 1", "102" },
        { "20231004", "", "Davi", "Davi Rocha", "Kids 1", "101" },
        { "", "joão.silva@alunos.tavrosk.example", "João", "João Silva", "Teens 2", std::nullopt },
    };
}

std::vector<Branch> demo_branches()
{
    // id, code, address, phone, e-mail, state, city, name, type
    return {
        Branch { "101", "SP-STS-01", "Rua XV de Novembro, 100", "(13) 3222-0101", "santos.centro@tavrosk.example", "SP",
            "Santos", "Centro", "Filial" },
        Branch { "102", "SP-CPS-01", "Av. Brasil, 2200", "(19) 3232-0102", "campinas.norte@tavrosk.example", "SP",
            "Campinas", "Norte", "Franquia" },
        Branch { "103", "RJ-NIT-01", "Rua Moreira César, 300", "(21) 2611-0103", "niteroi.icarai@tavrosk.example", "RJ",
            "Niteroi", "Icarai", "OVRA" },
        Branch { "104", "SP-SAO-01", "Av. Paulista, 1500", "(11) 3285-0104", "sp.paulista@tavrosk.example", "SP",
            "São Paulo", "Paulista", "Filial" },
        Branch { "105", "SP-SAO-02", "Rua dos Pinheiros, 800", "(11) 3081-0105", "sp.pinheiros@tavrosk.example", "SP",
            "São Paulo", "Pinheiros", "Franquia" },
        Branch { "106", "RJ-RIO-01", "Rua Conde de Bonfim, 400", "(21) 2568-0106", "rio.tijuca@tavrosk.example", "RJ",
            "Rio de Janeiro", "Tijuca", "Filial" },
        Branch { "107", "MG-BHZ-01", "Rua Pernambuco, 1000", "(31) 3261-0107", "bh.savassi@tavrosk.example", "MG",
            "Belo Horizonte", "Savassi", "Franquia" },
        Branch { "108", "MG-UDI-01", "Av. Afonso Pena, 500", "(34) 3214-0108", "uberlandia.centro@tavrosk.example",
            "MG", "Uberlândia", "Centro", "OVRA" },
        Branch { "109", "PR-CWB-01", "Rua Bispo Dom José, 2000", "(41) 3343-0109", "curitiba.batel@tavrosk.example",
            "PR", "Curitiba", "Batel", "Filial" },
        // A type the app does not know, for its error path.
        Branch { "110", "PR-CWB-02", "Av. República Argentina, 700", "(41) 3242-0110",
            "curitiba.aguaverde@tavrosk.example", "PR", "Curitiba", "Água Verde", "Escola Parceira" },
    };
}

std::vector<StaffInput> demo_staff()
{
    return {
        { "professora@tavrosk.example", "Paula Mendes", StaffRole::teacher, { "101" } },
        { "coordenacao@tavrosk.example", "Carlos Nunes", StaffRole::coordinator, {} },
    };
}

Report demo_week_report(std::size_t student, int week)
{
    // Week 0 is the first; every week adds some minutes and lifts the points a little, and each
    // student stops at other activities, so the pages have something to tell apart.
    Report report {};
    const auto fields = report_fields();
    int done[3] = { 0, 0, 0 };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& column = fields[i].column;
        const int area = column.starts_with("games") ? 0 : column.starts_with("ar") ? 1 : 2;
        const int letter = column.back() - 'a';
        // Letters no activity writes (camera A, quest T) stay empty, as the app leaves them.
        const bool unused = (area == 1 && letter == 0) || (area == 2 && letter == 'T' - 'A');
        const bool reached = !unused && letter <= static_cast<int>(student) + week * (area == 2 ? 3 : 1);
        if (column.find("_tempo_") != std::string::npos && reached) {
            report[i] = 90 + 60 * week + 17 * letter + 23 * static_cast<int>(student);
            done[area] += 1;
        } else if (const auto range = points_range(i); range && reached) {
            // A share of the most one run gives (of 100 where the game sets no most), in tens, so
            // a phone that downloads it sends back what the service takes.
            const int share = std::min(100, 35 + 9 * week + (letter * 13 + static_cast<int>(student) * 7) % 30);
            report[i] = std::min(range->most, 100) * share / 100 / 10 * 10;
        }
    }
    const int totals[3] = { 4, 3, 21 };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& column = fields[i].column;
        const int area = column.starts_with("games") ? 0 : column.starts_with("ar") ? 1 : 2;
        if (column.ends_with("_feitas")) {
            report[i] = done[area];
        } else if (column.ends_with("_total")) {
            report[i] = totals[area];
        }
    }
    return report;
}

void seed_demo(Storage& storage, int weeks_of_history)
{
    storage.upsert_branches(demo_branches());
    const auto students = demo_students();
    const StudentUpsertResult result = storage.upsert_students(students);
    if (!result.conflicts.empty()) {
        throw StorageError("demo students clash with stored ones: " + result.conflicts.front().second);
    }
    for (const StaffInput& staff : demo_staff()) {
        storage.upsert_staff(staff);
    }
    if (weeks_of_history <= 0) {
        return;
    }
    const auto now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr std::int64_t kWeek = 7 * 24 * 3600;
    std::vector<StoredReport> reports;
    // Davi has not started yet; Carla stopped a while ago.
    const std::size_t practising[] = { 0, 1, 2, 4 };
    for (const std::size_t index : practising) {
        const auto student = find_student(storage, students[index].matricula, students[index].email.value_or(""));
        if (!student || !storage.history(student->id).empty()) {
            continue; // seeded before
        }
        const int stopped = index == 2 ? 2 : 0;
        for (int week = 0; week < weeks_of_history - stopped; ++week) {
            const std::int64_t at
                = now - (weeks_of_history - 1 - week) * kWeek - static_cast<std::int64_t>(index) * 3600 - 600;
            reports.push_back({ student->id, demo_week_report(index, week), at });
        }
    }
    storage.store_reports(reports);
}

} // namespace tavrosk::school
