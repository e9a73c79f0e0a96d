/*
 * Holds a fixed set of demo students and branches and writes them to a storage. The two list
 * functions build fresh values on each call and touch no storage; seed_demo passes their results
 * to the storage's upserts, students first. A conflict among the students ends the seeding with an
 * exception before the branches are written.
 */
#include "server/demo_seed.h"

namespace tavrosk {

// The entries cover the ways a student can be identified: Ana and Bruno have both matricula and
// e-mail, Carla and João only an e-mail, Davi only a matricula. João's address also has a
// non-ASCII letter. Keep these differences when editing the list.
std::vector<StudentInput> demo_students()
{
    // matricula, email, name, full_name, course_name
    return {
        { "20231001", "ana.souza@alunos.tavrosk.example", "Ana", "Ana Souza", "Kids 1" },
        { "20231002", "bruno.lima@alunos.tavrosk.example", "Bruno", "Bruno Lima", "Kids 2" },
        { "", "carla.dias@alunos.tavrosk.example", "Carla", "Carla Dias", "Teens 1" },
        { "20231004", "", "Davi", "Davi Rocha", "Kids 1" },
        { "", "joão.silva@alunos.tavrosk.example", "João", "João Silva", "Teens 2" },
    };
}

// Ids run from 101 to 110 over four states: four branches in SP and two each in RJ, MG and PR. São
// Paulo and Curitiba appear twice, so a city alone does not identify a branch.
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

void seed_demo(Storage& storage)
{
    const auto students = demo_students();
    const StudentUpsertResult result = storage.upsert_students(students);
    // Only the first conflict's reason goes into the exception, even when several students clash.
    if (!result.conflicts.empty()) {
        throw StorageError("demo students clash with stored ones: " + result.conflicts.front().second);
    }
    storage.upsert_branches(demo_branches());
}

} // namespace tavrosk
