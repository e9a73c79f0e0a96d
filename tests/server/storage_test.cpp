// The storage contract, run against each engine (PostgreSQL only when TAVROSK_TEST_POSTGRES is set).
#include "server_test_support.h"

#include "server/admin/demo_seed.h"
#include "server/storage/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

// Runs one set of expectations about Storage on each engine in kEngines. The tests fill the
// database with seed_demo() or upsert_students(), write through store_reports() and
// upsert_branches(), and read back either directly by id, number or e-mail or through
// find_student() and find_report(), which apply the sign-in rule. Reports hang on student ids, so
// a student has to exist before a report can be stored. Several tests count on starting from an
// empty database, for instance where two added students or no branches are expected.
class StorageTest : public EachEngineTest {
protected:
    Storage& storage() { return *m_storage; }
};

// A number of usual length decides alone, even when it fails: 99999999 with Ana's address finds
// nobody. An empty or one-character number hands over to the e-mail, so "2" with Bruno's address
// finds Bruno. Quotes, wildcards and invalid bytes must simply match no one, without an error.
TEST_P(StorageTest, FindsDemoStudentsByTheSignInRule)
{
    seed_demo(storage());
    const struct {
        const char* matricula;
        const char* email;
        const char* name; // nullptr: nobody
    } cases[] = {
        { "20231001", "", "Ana" },
        { "20231004", "someone@else", "Davi" }, // the number decides
        { "", "carla.dias@alunos.tavrosk.example", "Carla" },
        { "", "CARLA.Dias@Alunos.Tavrosk.Example", "Carla" }, // e-mail case does not matter
        { "", "JOÃO.silva@alunos.tavrosk.example", "João" },
        { "2", "bruno.lima@alunos.tavrosk.example", "Bruno" }, // 1 character: by e-mail
        { "99999999", "ana.souza@alunos.tavrosk.example", nullptr }, // unknown number, no fallback
        { "", "", nullptr },
        { "", "nobody@alunos.tavrosk.example", nullptr },
        { "' OR '1'='1", "", nullptr },
        { "", "' OR ''='", nullptr },
        { "2023100%", "", nullptr }, // no LIKE patterns
        { "\xFF\xFE", "", nullptr },
        { "", "ana.souza@alunos.tavrosk.example\xFF", nullptr },
    };
    for (const auto& c : cases) {
        const auto student = find_student(storage(), c.matricula, c.email);
        if (c.name) {
            ASSERT_TRUE(student) << c.matricula << " / " << c.email;
            EXPECT_EQ(student->name, c.name);
        } else {
            EXPECT_FALSE(student) << c.matricula << " / " << c.email;
        }
    }
}

// Ana's id must survive the second seeding, since stored reports refer to students by id.
TEST_P(StorageTest, SeedingTwiceChangesNothing)
{
    seed_demo(storage());
    const auto ana = storage().student_by_matricula("20231001");
    seed_demo(storage());
    ASSERT_TRUE(ana);
    EXPECT_EQ(storage().student_by_matricula("20231001")->id, ana->id);
    EXPECT_EQ(storage().branches().size(), demo_branches().size());
    const auto davi = storage().student_by_matricula("20231004");
    ASSERT_TRUE(davi);
    EXPECT_EQ(davi->full_name, "Davi Rocha");
    EXPECT_EQ(davi->course_name, "Kids 1");
    // A student without an address reads back with an empty e-mail.
    EXPECT_EQ(davi->email, "");
}

TEST_P(StorageTest, StoresReportsAndReplacesThemWhole)
{
    seed_demo(storage());
    const auto ana = storage().student_by_matricula("20231001");
    const auto carla = storage().student_by_email("carla.dias@alunos.tavrosk.example");
    ASSERT_TRUE(ana && carla);
    // Seeding gives Ana no report, so the first one read below must come from store_reports().
    EXPECT_FALSE(storage().report(ana->id));

    const StoredReport first[] = { { ana->id, sample_report(1) }, { carla->id, sample_report(2) } };
    storage().store_reports(first);
    EXPECT_EQ(storage().report(ana->id), sample_report(1));
    EXPECT_EQ(storage().report(carla->id), sample_report(2));
    EXPECT_EQ(find_report(storage(), "20231001", ""), sample_report(1));
    EXPECT_EQ(find_report(storage(), "", "Carla.Dias@alunos.tavrosk.example"), sample_report(2));
    EXPECT_EQ(find_report(storage(), "20231001' OR '1'='1", ""), std::nullopt);
    EXPECT_EQ(find_report(storage(), "20231002", ""), std::nullopt); // Bruno has none

    // Names only Ana, so Carla's report must come through the second write untouched.
    const StoredReport second[] = { { ana->id, sample_report(3) } };
    storage().store_reports(second);
    EXPECT_EQ(storage().report(ana->id), sample_report(3));
    EXPECT_EQ(storage().report(carla->id), sample_report(2));
}

// The good row comes first on purpose: it has to be undone when the second row fails, which shows
// that a batch is written as a unit.
TEST_P(StorageTest, ABatchWithAnUnknownStudentStoresNothing)
{
    seed_demo(storage());
    const auto ana = storage().student_by_matricula("20231001");
    const StoredReport batch[] = { { ana->id, sample_report(1) }, { ana->id + 1000, sample_report(2) } };
    EXPECT_THROW(storage().store_reports(batch), StorageError);
    EXPECT_FALSE(storage().report(ana->id));
}

TEST_P(StorageTest, ReportsKeepExtremeValues)
{
    seed_demo(storage());
    const auto ana = storage().student_by_matricula("20231001");
    Report extremes {};
    extremes.fill(2147483647);
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // before the minus sign applies. With the other slots at the maximum, both ends of the range
    // go through the database.
    extremes[5] = -2147483647 - 1;
    const StoredReport batch[] = { { ana->id, extremes } };
    storage().store_reports(batch);
    EXPECT_EQ(storage().report(ana->id), extremes);
}

// Three rounds on the same table: two new students, two updates that leave some fields out, and a
// batch with clashes. Each round builds on the rows of the one before.
TEST_P(StorageTest, UpsertAddsUpdatesAndRefusesClashes)
{
    // An empty first field means no number, and std::nullopt means that a value is not given; on
    // an update that is different from clearing it.
    const StudentInput first[] = {
        { "55", std::string("Eva@x.example"), "Eva", std::string("Eva Alves"), std::string("Kids 1"), std::nullopt },
        { "", std::string("fabio@x.example"), "Fábio", std::nullopt, std::nullopt, std::nullopt },
    };
    auto result = storage().upsert_students(first);
    EXPECT_EQ(result.added, 2u);
    EXPECT_TRUE(result.conflicts.empty());

    // Only the name given: the rest stays; a student known by e-mail gets a number.
    const StudentInput second[] = {
        { "55", std::nullopt, "Eva B.", std::nullopt, std::nullopt, std::nullopt },
        { "66", std::string("FABIO@x.example"), "Fábio", std::string("Fábio Reis"), std::nullopt, std::nullopt },
    };
    // Both rows must match existing students: the first by number, the second by e-mail regardless
    // of case, because 66 is not known yet.
    result = storage().upsert_students(second);
    EXPECT_EQ(result.updated, 2u);
    const auto eva = storage().student_by_matricula("55");
    ASSERT_TRUE(eva);
    EXPECT_EQ(eva->name, "Eva B.");
    EXPECT_EQ(eva->email, "Eva@x.example");
    EXPECT_EQ(eva->full_name, "Eva Alves");
    const auto fabio = storage().student_by_matricula("66");
    ASSERT_TRUE(fabio);
    // The same id under the new number and the old address shows that the number was added to
    // Fábio's row and no second student was made.
    EXPECT_EQ(fabio->id, storage().student_by_email("fabio@x.example")->id);
    EXPECT_EQ(fabio->full_name, "Fábio Reis");

    // A clash anywhere writes nothing, not even the good rows.
    const StudentInput third[] = {
        { "77", std::string("gina@x.example"), "Gina", std::nullopt, std::nullopt, std::nullopt },
        { "55", std::string("fabio@x.example"), "Eva", std::nullopt, std::nullopt, std::nullopt },
        { "", std::nullopt, "Nobody", std::nullopt, std::nullopt, std::nullopt },
    };
    // Row 1 joins Eva's number with Fábio's address, which belong to two students. Row 2 has
    // neither number nor e-mail to be known by. The first member of each conflict is the row's
    // index in the batch, counted from 0.
    result = storage().upsert_students(third);
    ASSERT_EQ(result.conflicts.size(), 2u);
    EXPECT_EQ(result.conflicts[0].first, 1u);
    EXPECT_EQ(result.conflicts[1].first, 2u);
    EXPECT_FALSE(storage().student_by_matricula("77"));
    EXPECT_EQ(storage().student_by_matricula("55")->email, "Eva@x.example");
}

// The values carry quotes, a statement end, a comment mark, a parameter sign, a backslash and LIKE
// wildcards. Each must come back character for character and be findable by its exact text.
TEST_P(StorageTest, KeepsSqlMetacharactersAsPlainText)
{
    const std::string name = "Robert'); DROP TABLE students;--";
    const std::string matricula = "1' OR '1'='1";
    const StudentInput input[]
        = { { matricula, std::string("x\"y@z;--"), name, std::string("$1 \\ %_"), std::nullopt, std::nullopt } };
    ASSERT_TRUE(storage().upsert_students(input).conflicts.empty());
    const auto student = storage().student_by_matricula(matricula);
    ASSERT_TRUE(student);
    EXPECT_EQ(student->name, name);
    EXPECT_EQ(student->full_name, "$1 \\ %_");
    EXPECT_EQ(storage().student_by_email("x\"y@z;--")->id, student->id);
    // The stored number begins with 1 followed by a quote; a lookup of "1" must not match it.
    EXPECT_FALSE(storage().student_by_matricula("1"));
}

// The two writers refuse differently: upsert_students() lists the row as a conflict, while
// upsert_branches() throws. Byte FF never occurs in UTF-8, and E3 followed by a plain "o" is a
// broken sequence.
TEST_P(StorageTest, RefusesTextThatIsNotUtf8)
{
    const StudentInput input[] = { { "88", std::string("a@b"), "Bad\xFF", std::nullopt, std::nullopt, std::nullopt } };
    EXPECT_EQ(storage().upsert_students(input).conflicts.size(), 1u);
    EXPECT_FALSE(storage().student_by_matricula("88"));
    const Branch bad[] = { { "1", "", "", "", "", "SP", "S\xE3o", "X", "Filial" } };
    EXPECT_THROW(storage().upsert_branches(bad), StorageError);
    // This test seeds nothing, so an empty list proves that the refused branch was not written.
    EXPECT_TRUE(storage().branches().empty());
}

// b2 is stored before b1, so the expected order is that of insertion and not of the ids. The
// update of b2 must neither move it to the end nor add a third row.
TEST_P(StorageTest, BranchesKeepTheirOrderAndUpdateById)
{
    const Branch first[] = { { "b2", "c", "a", "p", "e", "SP", "Santos", "Centro", "Filial" },
        { "b1", "c", "a", "p", "e", "RJ", "Niteroi", "Icarai", "OVRA" } };
    storage().upsert_branches(first);
    const Branch update[] = { { "b2", "c2", "a2", "p2", "e2", "SP", "Santos", "Centro", "Franquia" } };
    storage().upsert_branches(update);
    const auto rows = storage().branches();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], update[0]);
    EXPECT_EQ(rows[1], first[1]);
}

// Eight threads each write ten reports for the same student. A report is built from one seed, so
// rebuilding it from seed_of() shows whether the values read belong together; a mixture of two
// writes would not match.
TEST_P(StorageTest, ConcurrentWritersNeverLeaveATornReport)
{
    seed_demo(storage());
    const auto ana = storage().student_by_matricula("20231001");
    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Each write has its own seed: thread 3 at step 4 uses 304, which no other step
                // produces.
                const StoredReport one[] = { { ana->id, sample_report(t * 100 + i) } };
                storage().store_reports(one);
                const auto back = storage().report(ana->id);
                // Another thread may have written since; what is read must be one whole report.
                if (!back || *back != sample_report(seed_of(*back))) {
                    ++mismatches;
                }
            }
        });
    }
    // Joining first keeps the locals that the threads use by reference alive, and makes the count
    // final before it is checked.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(StorageTest, ManyLookupsAtOnceEachFindTheirOwnStudentAndReport)
{
    // Every fourth student signs in by e-mail only; the even ones have a report.
    constexpr int kStudents = 40;
    std::vector<StudentInput> inputs;
    for (int i = 0; i < kStudents; ++i) {
        StudentInput input;
        input.name = "Aluno " + std::to_string(i);
        // Picks 3, 7, 11 and so on up to 39, all odd, so the students with reports, the even ones,
        // all have a number.
        if (i % 4 == 3) {
            input.email = "aluno." + std::to_string(i) + "@alunos.tavrosk.example";
        } else {
            // Eight digits from 40000000 to 40000038, so the number decides at sign-in; 49999999
            // below lies outside the range.
            input.matricula = std::to_string(40000000 + i);
        }
        inputs.push_back(input);
    }
    ASSERT_TRUE(storage().upsert_students(inputs).conflicts.empty());
    std::vector<StoredReport> reports;
    for (int i = 0; i < kStudents; i += 2) {
        const auto& input = inputs[static_cast<std::size_t>(i)];
        // Reports need the id that the storage gave the student, so each is looked up again by its
        // sign-in data.
        const auto student = find_student(storage(), input.matricula, input.email.value_or(""));
        ASSERT_TRUE(student);
        reports.push_back({ student->id, sample_report(i) });
    }
    storage().store_reports(reports);

    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 60; ++k) {
                // Spreads the threads over 41 cases. Thread 1 at step 11 gets 7 + 33 = 40, which
                // is the nobody case; thread 2 at step 9 gets 14 + 27 = 41, which wraps to student
                // 0. As 3 and 41 share no factor, the 60 steps take each thread through every
                // case.
                const int i = (t * 7 + k * 3) % (kStudents + 1); // kStudents: nobody
                const std::string matricula = i == kStudents ? "49999999" : inputs[i].matricula;
                // E-mail lookups ignore case.
                std::string email = i == kStudents ? "" : inputs[i].email.value_or("");
                // Byte-wise upper case is enough, as the addresses built above are plain ASCII.
                std::transform(email.begin(), email.end(), email.begin(), ::toupper);
                const auto student = find_student(storage(), matricula, email);
                const auto report = find_report(storage(), matricula, email);
                // For nobody, both lookups must be empty. Otherwise the name must carry this very
                // index, and the report must be the one made from it for even students and absent
                // for odd ones, so an answer meant for another thread counts as a mismatch.
                const bool right = i == kStudents ? !student && !report
                                                  : student && student->name == "Aluno " + std::to_string(i)
                        && report == (i % 2 == 0 ? std::optional(sample_report(i)) : std::nullopt);
                if (!right) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(StorageTest, SecondOpenSeesTheSameData)
{
    seed_demo(storage());
    // Opened while the first storage is still open, so the data must be in the shared database and
    // not just in one object's memory.
    const auto again = m_db->open();
    EXPECT_TRUE(again->student_by_matricula("20231002"));
    EXPECT_EQ(again->branches().size(), demo_branches().size());
}

// Names each run after its engine, where the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, ::testing::ValuesIn(kEngines),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

} // namespace
} // namespace tavrosk::test
