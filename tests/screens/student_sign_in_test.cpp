/*
 * Takes a student through the login scene: the branch list fills three linked dropdowns, the
 * chosen branch's type decides which form opens, and ValidaCampos checks the entries and posts
 * them to the school. The fake service must have its branch reply before the scene opens and its
 * student reply before ValidaCampos. A reply with a name leads to the report download and the
 * menu; other replies leave the student on the screen. FindTipo and ValidaCampos read fields of
 * the login behaviour, which some tests set directly to reach states the lists cannot offer.
 */
#include "screen_fixture.h"

#include "screens/student_sign_in.h"

#include <nlohmann/json.hpp>

namespace tavrosk::test {
namespace {

using Options = std::vector<std::string>;

// A branch list row: five unused entries, then state, city, branch and type.
nlohmann::json row(
    const std::string& state, const std::string& city, const std::string& branch, const std::string& type)
{
    // Nine texts are the least a usable row has; the code under test reads them by position, state
    // at 5, city at 6, branch at 7 and type at 8.
    return nlohmann::json::array({ "1", "code", "street", "phone", "mail", state, city, branch, type });
}

// One row for each kind of branch: "Filial" asks for the number, "Franquia" and "OVRA" for the
// e-mail, and "Escola Parceira" has no form. The rows are out of order on purpose for the list
// checks: SP comes before PR, and Santos before Campinas.
const nlohmann::json example_rows = nlohmann::json::array({
    row("SP", "Santos", "Centro", "Filial"),
    row("SP", "Campinas", "Norte", "Franquia"),
    row("RJ", "Niteroi", "Icarai", "OVRA"),
    row("PR", "Curitiba", "Água Verde", "Escola Parceira"),
});

class StudentSignIn : public ScreenTest {
protected:
    // The scene asks for the list as it opens, so the reply is set first, and settle() returns
    // once the dropdowns have been filled. Calling this again opens the scene anew with new rows.
    void open_with(const nlohmann::json& rows)
    {
        m_school.set(branch_path, { 200, rows.dump() });
        open("login");
        ASSERT_TRUE(settle());
    }
    Dropdown& states() { return widget<Dropdown>("Canvas/tela_inicial/Grp_UF/DDUF"); }
    Dropdown& cities() { return widget<Dropdown>("Canvas/tela_inicial/Grp_Cidades/DDCidade"); }
    Dropdown& branches() { return widget<Dropdown>("Canvas/tela_inicial/Grp_Unidades/DDUnidade"); }
    // Picks the option with that text, as the student would.
    void choose(Dropdown& list, const std::string& text)
    {
        // The first option with the text wins. set_value also runs the dropdown's listeners, which
        // is what fills the next list. If no option matches, FAIL ends only this helper and the
        // test goes on.
        for (std::size_t k = 0; k < list.options.size(); ++k)
            if (list.options[k] == text)
                return list.set_value(static_cast<int>(k));
        FAIL() << "no option " << text;
    }
    // The order matters: each choice fills the list that the next one is looked up in.
    void pick(const std::string& state, const std::string& city, const std::string& branch)
    {
        choose(states(), state);
        choose(cities(), city);
        choose(branches(), branch);
    }
    // Found by position: child 0 is the number's form and child 1 the e-mail's.
    Object* form(int index) { return at("Canvas/tela2")->child(static_cast<std::size_t>(index)); }
    // Sets both fields, even the one on the hidden form, so no text from an earlier case is left
    // behind.
    void type(const std::string& number, const std::string& address)
    {
        widget<TextInput>("Canvas/tela2/FormMatricula/matricula").text = number;
        widget<TextInput>("Canvas/tela2/FormEmail/email").text = address;
    }
};

TEST_F(StudentSignIn, FillsTheCascadeFromTheBranchList)
{
    open_with(example_rows);
    EXPECT_TRUE(engine().log().contains("Espera o request..."));
    EXPECT_TRUE(engine().log().contains("WWW Ok!: "));
    // The placeholder comes first, then each state once in sorted order, then a single blank
    // entry. SP has two rows but is listed once.
    EXPECT_EQ(states().options, (Options { "Selecione uma UF", "PR", "RJ", "SP", " " }));
    EXPECT_EQ(states().value(), 0);
    EXPECT_FALSE(at("Loading")->shown());
    EXPECT_FALSE(at("Canvas/tela_inicial/Grp_Cidades")->shown());
    EXPECT_FALSE(at("Canvas/tela_inicial/Grp_Unidades")->shown());
    EXPECT_FALSE(at("Canvas/tela_inicial/OKButton")->shown());

    choose(states(), "SP");
    EXPECT_TRUE(at("Canvas/tela_inicial/Grp_Cidades")->shown());
    EXPECT_EQ(cities().options, (Options { "Selecione uma Cidade", "Campinas", "Santos", " " }));
    // One line for each city added, Campinas and Santos.
    EXPECT_EQ(log_count("Insere CIDADES ->>"), 2u);
    EXPECT_FALSE(at("Canvas/tela_inicial/Grp_Unidades")->shown()) << "the first city fill has no handler to run yet";

    choose(cities(), "Santos");
    EXPECT_EQ(branches().options, (Options { "Selecione uma Unidade", "Centro", " " }));
    choose(branches(), "Centro");
    EXPECT_TRUE(at("Canvas/tela_inicial/OKButton")->shown());
    EXPECT_EQ(behaviour<login>().Unidade, "Centro");

    ASSERT_TRUE(widget<Button>("Canvas/tela_inicial/OKButton").press());
    // The press searches the rows for the chosen state, city and branch and keeps the type of the
    // match, which then picks the number's form.
    EXPECT_EQ(behaviour<login>().Filial, "Filial");
    EXPECT_TRUE(engine().log().contains("ACHEI ==> Filial"));
    EXPECT_FALSE(at("Canvas/tela_inicial")->shown());
    EXPECT_TRUE(at("Canvas/tela2")->shown());
    EXPECT_TRUE(form(0)->shown());
    EXPECT_FALSE(form(1)->shown());
}

TEST_F(StudentSignIn, ListsEachTextOnceAndSkipsShortRowsWithOneLinePerFill)
{
    nlohmann::json rows = nlohmann::json::array();
    // Even k gives Campinas and odd k Santos, 50 rows each, so the city list must shrink 100
    // matches to two entries.
    for (int k = 0; k < 100; ++k)
        rows.push_back(row("SP", k % 2 ? "Santos" : "Campinas", "Centro", "Filial"));
    rows.push_back(row("", "Nowhere", "X", "Filial")); // empty state: never listed
    rows.push_back(nlohmann::json::array({ "1", "2", "3", "4", "5", "MG", "BH" })); // seven entries
    rows.push_back(nlohmann::json::array({ "1", "2", "3", "4", "5", "BA", 7, "x", "Filial" })); // a number
    rows.push_back(nlohmann::json::array({ "1", "2", "3", "4", "5", "GO", "Goiania", "x", 1 })); // a number as type
    rows.push_back("not a row");
    open_with(rows);
    EXPECT_EQ(states().options, (Options { "Selecione uma UF", "SP", " " }));
    EXPECT_EQ(log_count("linhas com menos de 9 textos"), 1u);
    // The four are the seven-entry row, the two rows with a number in them and the bare text. The
    // row with an empty state has nine texts, so it is not counted here, though its state is not
    // listed either.
    EXPECT_TRUE(engine().log().contains("<pelmar>Lista de filiais: 4 linhas com menos de 9 textos ignoradas"));

    choose(states(), "SP");
    EXPECT_EQ(cities().options, (Options { "Selecione uma Cidade", "Campinas", "Santos", " " }));
    // Filling the states logged the line once and filling the cities once more: one line per fill,
    // however many rows are skipped.
    EXPECT_EQ(log_count("linhas com menos de 9 textos"), 2u);
    EXPECT_EQ(behaviour<login>().cidade_array.size(), 100u) << "the work list keeps every matching row, sorted";
}

TEST_F(StudentSignIn, AnotherStateRebuildsTheLowerListsThroughTheirHandlers)
{
    open_with(example_rows);
    pick("SP", "Santos", "Centro");
    // By now the lower lists have their handlers, so refilling the cities also runs the city
    // handler, which refills the branches in turn.
    choose(states(), "RJ");
    login& screen = behaviour<login>();
    EXPECT_EQ(cities().options, (Options { "Selecione uma Cidade", "Niteroi", " " }));
    // The city handler ran for entry 1 and then for the placeholder: the branch list is empty.
    EXPECT_EQ(screen.Cidade, "Selecione uma Cidade");
    EXPECT_EQ(branches().options, (Options { "Selecione uma Unidade", " " }));
    EXPECT_EQ(screen.Unidade, "Selecione uma Unidade");
    EXPECT_TRUE(at("Canvas/tela_inicial/OKButton")->shown());
    // Still one listener after the refill; a second would run the handler twice for each choice.
    EXPECT_EQ(cities().on_value_changed.listener_count(), 1u);
    EXPECT_EQ(branches().on_value_changed.listener_count(), 1u);

    // The OK button stays on view with only placeholders chosen. No row has those texts, so the
    // search finds nothing and the student gets the message instead of a form.
    ASSERT_TRUE(widget<Button>("Canvas/tela_inicial/OKButton").press());
    EXPECT_EQ(message(), "Erro ao encontrar sua filial");
    EXPECT_TRUE(at("Canvas/tela_inicial")->shown());
}

TEST_F(StudentSignIn, FindTipoShowsTheFormOfTheBranchType)
{
    struct Case {
        std::string state, city, branch, earlier;
        bool entry_form_shown;
        int form; // -1: none
        std::string filial;
    } cases[] = {
        { "SP", "Santos", "Centro", "", true, 0, "Filial" }, { "SP", "Campinas", "Norte", "", true, 1, "Franquia" },
        { "RJ", "Niteroi", "Icarai", "", true, 1, "OVRA" },
        { "PR", "Curitiba", "Água Verde", "", false, -1, "Escola Parceira" },
        { "SP", "Santos", "Norte", "", false, -1, "" }, // no such row
        { "SP", "Santos", "Norte", "Franquia", true, 1, "Franquia" }, // an earlier search's type stays
        { "MG", "BH", "Savassi", "", false, -1, "" }, // its type is not a text: no such row
    };
    // The added row has nine entries, but its type is null and not a text, so the search must
    // treat it as absent.
    nlohmann::json rows = example_rows;
    rows.push_back(nlohmann::json::array({ "1", "code", "street", "phone", "mail", "MG", "BH", "Savassi", nullptr }));
    open_with(rows);
    login& screen = behaviour<login>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state + "/" + c.city + "/" + c.branch + " earlier " + c.earlier);
        // The cases share one open scene, so panels and popup are put back by hand before each.
        at("Canvas/tela_inicial")->set_shown(true);
        at("Canvas/tela2")->set_shown(false);
        at("Popup")->set_shown(false);
        // Setting the fields directly allows a choice the lists would never offer, such as Santos
        // with Norte. Filial matters as well, because a search without a match leaves it alone:
        // with "Franquia" from before, the e-mail form opens and no error shows.
        screen.Filial = c.earlier.empty() ? Text() : Text(c.earlier);
        screen.UF = c.state;
        screen.Cidade = c.city;
        screen.Unidade = c.branch;
        screen.FindTipo();
        EXPECT_EQ(screen.Filial.value_or(""), c.filial);
        EXPECT_EQ(at("Canvas/tela2")->shown(), c.entry_form_shown);
        EXPECT_EQ(at("Canvas/tela_inicial")->shown(), !c.entry_form_shown);
        if (c.form >= 0) {
            EXPECT_EQ(form(0)->shown(), c.form == 0);
            EXPECT_EQ(form(1)->shown(), c.form == 1);
            EXPECT_EQ(message(), "");
        } else {
            EXPECT_EQ(message(), "Erro ao encontrar sua filial");
        }
    }
}

TEST_F(StudentSignIn, SelectItemMarksTheOptionAndOpensItsForm)
{
    open_with(example_rows);
    at("Canvas/tela1")->set_shown(true);
    at("Canvas/tela_inicial")->set_shown(false);
    ASSERT_TRUE(widget<Button>("Canvas/tela1/grp_options/Opcao2").press());
    EXPECT_EQ(model().localidade, 2);
    Object* options = at("Canvas/tela1/grp_options");
    // Each option has two pictures as children, 0 for unmarked and 1 for marked, and exactly one
    // of them shows. With Opcao2 pressed, only k = 2 shows its child 1.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(options->child(k)->child(0)->shown(), k != 2) << k;
        EXPECT_EQ(options->child(k)->child(1)->shown(), k == 2) << k;
    }
    EXPECT_FALSE(at("Canvas/tela1")->shown());
    EXPECT_TRUE(at("Canvas/tela2")->shown());
    EXPECT_TRUE(form(0)->shown());
    EXPECT_FALSE(form(1)->shown());
    // This path never learns a branch type, so the form has to follow from the option number kept
    // in localidade.
    EXPECT_EQ(behaviour<login>().Filial, std::nullopt);

    // Called directly because the panel with the buttons is hidden by now. The mark must move from
    // option 2 to option 5, and the form from number to e-mail.
    call("login", "SelectItem", OpArg::of(5));
    EXPECT_EQ(model().localidade, 5);
    EXPECT_FALSE(options->child(2)->child(1)->shown());
    EXPECT_TRUE(options->child(5)->child(1)->shown());
    EXPECT_FALSE(form(0)->shown());
    EXPECT_TRUE(form(1)->shown());

    // The e-mail form of the last option asks for the e-mail, not for the hidden number.
    m_school.set(student_check_path, { 200, R"({"name":""})" });
    type("", "carla.dias@alunos.tavrosk.example");
    call("login", "ValidaCampos");
    EXPECT_EQ(message(), "");
    ASSERT_TRUE(settle());
    // One request shows that the empty number was accepted; the reply's empty name keeps the
    // student on this screen.
    ASSERT_EQ(m_school.received(student_check_path).size(), 1u);
}

TEST_F(StudentSignIn, ValidaCamposRefusesMissingAndUnsafeEntriesBeforeSending)
{
    // A single character counts as missing. The field the type does not ask for may be empty, but
    // if it holds anything it is checked too: "Filial" with a good number still fails on "a\b@x",
    // and the message names the field at fault. With no type set, the number is the one asked for.
    struct Case {
        std::string type, number, address, message;
    } cases[] = {
        { "Filial", "1", "", "Você precisa inserir uma matrícula." },
        { "Filial", "", "ana@x", "Você precisa inserir uma matrícula." },
        { "Franquia", "", "a", "Você precisa inserir um email." },
        { "OVRA", "20231001", "", "Você precisa inserir um email." },
        { "Filial", "12/34", "", "Você precisa inserir uma matrícula." },
        { "Filial", "1234", "a\\b@x", "Você precisa inserir um email." },
        { "Franquia", "", "ana@x\n", "Você precisa inserir um email." },
        { "Franquia", "..\\12", "ana@x", "Você precisa inserir uma matrícula." },
        { "", "12\x7f", "", "Você precisa inserir uma matrícula." },
    };
    open_with(example_rows);
    login& screen = behaviour<login>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " [" + c.number + "] [" + c.address + "]");
        at("Popup")->set_shown(false);
        // An empty type in the table stands for no value at all, as before any branch search.
        screen.Filial = c.type.empty() ? Text() : Text(c.type);
        type(c.number, c.address);
        call("login", "ValidaCampos");
        EXPECT_EQ(message(), c.message);
        EXPECT_FALSE(at("Loading")->shown());
    }
    // Lets a request sent by mistake arrive before the count, which covers all the cases together.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_school.received(student_check_path).empty());
}

TEST_F(StudentSignIn, KnownStudentIsSignedInAndTheReportFetched)
{
    open_with(example_rows);
    m_school.set(
        student_check_path, { 200, R"({"name":"Ana","full_name":"Ana Souza","course_name":"Kids 1","email":""})" });
    pick("SP", "Santos", "Centro");
    // Does what the OK button does once a branch is chosen; without it Filial would have no value
    // and no form would open.
    call("login", "FindTipo");
    type("20231001", "");
    call("login", "ValidaCampos");
    EXPECT_TRUE(at("Loading")->shown());
    ASSERT_TRUE(reach("menu"));
    auto posted = m_school.received(student_check_path);
    ASSERT_EQ(posted.size(), 1u);
    // This check carries report_token, where the e-mail screen's check carries email_token.
    EXPECT_EQ(posted[0].field("myform_hash"), app_settings().report_token);
    EXPECT_EQ(posted[0].field("Matricula"), "20231001");
    EXPECT_EQ(posted[0].field("Email"), "");
    EXPECT_EQ(model().matricula, "20231001");
    EXPECT_EQ(model().email, "");
    EXPECT_TRUE(model().logado);
    ASSERT_EQ(m_school.received(download_path).size(), 1u);
    EXPECT_EQ(m_school.received(download_path)[0].field("matricula"), "20231001");
    EXPECT_TRUE(data_file_exists("userZB04_20231001.dat"));
}

TEST_F(StudentSignIn, FranchiseStudentWithoutNumberIsKnownByEmail)
{
    open_with(example_rows);
    // The reply holds only a name; the other details may be missing without stopping the sign-in.
    m_school.set(student_check_path, { 200, R"({"name":"Carla"})" });
    pick("SP", "Campinas", "Norte");
    call("login", "FindTipo");
    type("", "carla.dias@alunos.tavrosk.example");
    call("login", "ValidaCampos");
    ASSERT_TRUE(reach("menu"));
    EXPECT_EQ(m_school.received(student_check_path)[0].field("Matricula"), "");
    EXPECT_EQ(model().matricula, "");
    EXPECT_EQ(model().email, "carla.dias@alunos.tavrosk.example");
    // With an empty number, the profile's file is named by the address.
    EXPECT_TRUE(data_file_exists("userZB04_carla.dias@alunos.tavrosk.example.dat"));
}

TEST_F(StudentSignIn, ABranchThatAsksForAPinGetsItBeforeTheReportIsFetched)
{
    open_with(example_rows);
    // The start of a reply, left open inside the pin value; adding required"} completes the JSON.
    const std::string asks = R"({"name":"","full_name":"","course_name":"","email":"","pin":")";
    m_school.set(student_check_path, { 200, asks + "required\"}" });
    pick("SP", "Campinas", "Norte");
    call("login", "FindTipo");
    type("", "carla.dias@alunos.tavrosk.example");
    call("login", "ValidaCampos");
    ASSERT_TRUE(settle());
    // The e-mail form gives way to the PIN's, a digit field as the number's is.
    EXPECT_TRUE(at("Canvas/tela2/FormPin")->shown());
    EXPECT_FALSE(form(0)->shown());
    EXPECT_FALSE(form(1)->shown());
    EXPECT_EQ(widget<TextInput>("Canvas/tela2/FormPin/pin").content, TextInput::Content::Number);
    EXPECT_EQ(message(), "");
    EXPECT_FALSE(at("Loading")->shown());
    EXPECT_EQ(m_school.received(student_check_path)[0].field("PIN"), "<none>");

    m_school.set(student_check_path, { 200, R"({"name":"Carla"})" });
    // The leading zeros must reach the service: read as a number, 0042 would be sent as 42.
    widget<TextInput>("Canvas/tela2/FormPin/pin").text = "0042";
    call("login", "ValidaCampos");
    ASSERT_TRUE(reach("menu"));
    const auto posted = m_school.received(student_check_path);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].field("PIN"), "0042");
    // The address typed earlier goes out again although its form is now hidden, so the student
    // enters only the PIN.
    EXPECT_EQ(posted[1].field("Email"), "carla.dias@alunos.tavrosk.example");
    EXPECT_EQ(model().email, "carla.dias@alunos.tavrosk.example");
    // One download for two checks: the report waits until the PIN has been accepted.
    EXPECT_EQ(m_school.received(download_path).size(), 1u);
    EXPECT_FALSE(engine().log().contains("0042"));
}

TEST_F(StudentSignIn, ThePinFormGoesWhenAnotherBranchIsPicked)
{
    open_with(example_rows);
    m_school.set(student_check_path, { 200, R"({"name":"","pin":"required"})" });
    pick("SP", "Santos", "Centro");
    call("login", "FindTipo");
    type("20231001", "");
    call("login", "ValidaCampos");
    ASSERT_TRUE(settle());
    ASSERT_TRUE(at("Canvas/tela2/FormPin")->shown());
    // The new search is what puts the PIN form away and brings the number's form back, even when
    // it finds the same branch.
    call("login", "FindTipo");
    EXPECT_FALSE(at("Canvas/tela2/FormPin")->shown());
    EXPECT_TRUE(form(0)->shown());
    // The number alone is asked again, with no PIN.
    call("login", "ValidaCampos");
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_school.received(student_check_path).back().field("PIN"), "<none>");
}

TEST_F(StudentSignIn, CheckFailuresKeepTheStudentOnTheScreen)
{
    // Two replies of 25 characters are refused with a message. Unreadable text of another length,
    // such as the 17 characters of the html case, ends like a reply without a name: a log line and
    // no popup. The 150000 nested brackets must end the same way and not bring the app down.
    struct Case {
        std::string name;
        bool dead; // no service listens
        FakeSchool::Reply reply;
        std::string message, log;
    } cases[] = {
        { "unknown", false, { 200, "Usuário não encontrado!!!" }, "Login Failed!", "<pelmar>ERRO" },
        { "25 of anything", false, { 200, "0123456789012345678901234" }, "Login Failed!", "<pelmar>ERRO" },
        { "no name", false, { 200, R"({"name":""})" }, "", "<pelmar>Nenhum anterior..." },
        { "not json", false, { 200, "<html>oops</html>" }, "", "<pelmar>Nenhum anterior..." },
        { "150000 levels", false, { 200, std::string(150000, '[') + std::string(150000, ']') }, "",
            "<pelmar>Nenhum anterior..." },
        { "service fails", false, { 500, "broken" }, "Erro de acesso ao sistema!", "ERRO AQUI!!! " },
        { "service down", true, {}, "Erro de acesso ao sistema!", "ERRO AQUI!!! Failed to connect" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model() = DataModel {};
        open_with(example_rows);
        // Opening the scene logs its own lines about the branch list; they are dropped so that
        // only the student check is matched.
        engine().log().clear();
        m_school.set(student_check_path, c.reply);
        // The address is changed on the screen already open, so the branch list still loads and
        // only the student check finds no service.
        if (c.dead)
            behaviour<login>().AccountURL = dead_url() + student_check_path;
        // ValidaCampos needs only the type, so the lists are not gone through.
        behaviour<login>().Filial = "Filial";
        type("20231001", "");
        call("login", "ValidaCampos");
        ASSERT_TRUE(settle());
        EXPECT_EQ(message(), c.message);
        EXPECT_TRUE(engine().log().contains(c.log));
        EXPECT_FALSE(at("Loading")->shown());
        EXPECT_EQ(scene_name(), "login");
        EXPECT_FALSE(model().logado);
        // The typed number must not stay in the model when the check fails.
        EXPECT_EQ(model().matricula, "");
    }
    EXPECT_TRUE(m_school.received(download_path).empty());
}

TEST_F(StudentSignIn, BranchListDownLeavesTheListsEmpty)
{
    struct Case {
        std::string name;
        bool dead;
        FakeSchool::Reply reply;
        std::string log;
    } cases[] = {
        { "status 500", false, { 500, "down" }, "WWW Error: " },
        { "no service", true, {}, "WWW Error: " },
        { "not an array", false, { 200, R"({"rows":[]})" }, "<pelmar>Lista de filiais inválida" },
        { "150000 levels", false, { 200, std::string(150000, '[') + std::string(150000, ']') },
            "<pelmar>Lista de filiais inválida" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before open(), because the scene sends its request while opening.
        app_settings().branch_url = c.dead ? dead_url() : m_school.url();
        m_school.set(branch_path, c.reply);
        engine().log().clear(); // each case reads only its own lines
        open("login");
        ASSERT_TRUE(settle());
        EXPECT_TRUE(engine().log().contains(c.log));
        EXPECT_FALSE(at("Loading")->shown());
        // A failed request leaves the dropdown with no options. A 200 reply that is no usable list
        // still runs the fill, which with no states gives two options, the placeholder and the
        // blank last entry.
        EXPECT_EQ(states().options.size(), c.dead || c.reply.status != 200 ? 0u : 2u);
        EXPECT_FALSE(at("Canvas/tela_inicial/Grp_Cidades")->shown());
    }
}

} // namespace
} // namespace tavrosk::test

namespace tavrosk::test {
namespace {

TEST_F(StudentSignIn, TheIssuedCredentialIsKeptBesideTheProfileSentAndNeverLogged)
{
    // Two different values of 64 characters, so a check can tell which one was sent.
    const std::string credential(64, 'c');
    const std::string renewed(64, 'd');
    // The rows build on each other and must run in this order: what one sign-in issues is what the
    // next sends back. Hence nothing, then the c's, then the d's, then nothing again.
    const struct {
        const char* what;
        std::string issued; // the check reply's credential; empty: a service that issues none
        std::string sent_back; // what the check carries: the credential the phone held
    } sign_ins[] = {
        { "first sign-in", credential, "<none>" },
        { "again on this phone", renewed, credential },
        { "a service that issues none", "", renewed },
        { "after it", "", "<none>" },
    };
    for (std::size_t k = 0; k < std::size(sign_ins); ++k) {
        const auto& s = sign_ins[k];
        SCOPED_TRACE(s.what);
        nlohmann::json reply = { { "name", "Ana" }, { "full_name", "" }, { "course_name", "" }, { "email", "" } };
        // For a service that issues none the key is left out of the reply, not sent empty.
        if (!s.issued.empty())
            reply["credencial"] = s.issued;
        m_school.set(student_check_path, { 200, reply.dump() });
        // With the model emptied, the credential sent next can come only from the file kept on the
        // phone.
        model() = DataModel {};
        open_with(example_rows);
        pick("SP", "Santos", "Centro");
        call("login", "FindTipo");
        type("20231001", "");
        call("login", "ValidaCampos");
        ASSERT_TRUE(reach("menu"));
        // Requests add up over the rounds, one check and one download in each, so entry k belongs
        // to this round; at() throws if one is missing.
        EXPECT_EQ(m_school.received(student_check_path).at(k).field("credencial"), s.sent_back);
        // The download already carries the credential just issued, not the one the check was sent
        // with.
        EXPECT_EQ(m_school.received(download_path).at(k).field("credencial"), s.issued.empty() ? "<none>" : s.issued);
        // A reply without a credential also removes the stored file. In the third round the d's
        // are still sent, the file goes, and the fourth round has nothing to send.
        EXPECT_EQ(data_file_exists("credencial_20231001.key"), !s.issued.empty());
        EXPECT_FALSE(engine().log().contains(credential));
        EXPECT_FALSE(engine().log().contains(renewed));
    }
}

} // namespace
} // namespace tavrosk::test
