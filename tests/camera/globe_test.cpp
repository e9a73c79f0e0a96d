// The country globe on a small scene of its shape: six globes with a body and a pin of two
// pieces, six panels with their questions and marks.
#include "games/small_scene.h"

#include "camera/globe.h"

#include <sstream>

namespace tavrosk::test {
namespace {

// Builds the scene text in two parallel lists, so globe i belongs to panel i. The buttons' object
// names serve as the answers: each panel has the right one in lower case and a wrong one, "Brazil"
// or "french". Only the first globe starts shown, and all panels start hidden, so whatever else
// appears was shown by the script.
std::string globe_scene()
{
    std::ostringstream globes, panels;
    const char* countries[] = { "brazil", "australia", "vietnam", "germany", "theusa", "theuk" };
    const char* people[] = { "brazilian", "australian", "vietnamese", "german", "american", "british" };
    for (int i = 0; i < 6; ++i) {
        globes << (i ? "," : "") << R"({"name": "G)" << i << R"(", "shown": )" << (i == 0 ? "true" : "false")
               << R"(, "children": [{"name": "Body", "animator": {}}, {"name": "Pin1", "shown": false},
                   {"name": "Pin2", "shown": false}]})";
        panels << (i ? "," : "") << R"({"name": "P)" << i << R"(", "shown": false, "children": [
            {"name": "Q1", "children": [
              {"name": ")"
               << countries[i] << R"(", "button": {"on_click": [{"call": "ar1_script.ClickResposta"}]}},
              {"name": "Brazil", "button": {"on_click": [{"call": "ar1_script.ClickResposta"}]}}]},
            {"name": "Q2", "shown": false, "children": [
              {"name": ")"
               << people[i] << R"(", "button": {"on_click": [{"call": "ar1_script.ClickResposta2"}]}},
              {"name": "french", "button": {"on_click": [{"call": "ar1_script.ClickResposta2"}]}}]},
            {"name": "Marks", "children": [{"name": "M1", "shown": false}, {"name": "M2", "shown": false}]}]})";
    }
    return R"({"objects": [
      {"name": "Loading", "shown": false}, {"name": "GRP", "children": [{"name": "x"}]},
      {"name": "Intro"}, {"name": "Start", "shown": false}, {"name": "Hand", "animator": {}},
      {"name": "R2", "shown": false}, {"name": "End", "shown": false},
      {"name": "Globe", "children": [)"
        + globes.str() + R"(]}, {"name": "Panels", "children": [)" + panels.str() + R"(]},
      {"name": "Script", "behaviours": [{"class": "ar1_script", "fields": {"loading": "Loading",
        "GRP_group": "GRP", "intro_group": "Intro", "btn_start": "Start", "mao": "Hand", "R2": "R2",
        "globo": "Globe", "CENAS": "Panels", "fim": "End"}}]}]})";
}

class Globe : public SmallSceneTest {
protected:
    void SetUp() override { open(globe_scene()); }
    ar1_script& script() { return get<ar1_script>("Script"); }
    // Gives back whether the button took the press, which is how a test sees that a button is
    // spent.
    bool press(const std::string& path) { return get<Button>(path).press(); }
    std::string panel(int i) { return "Panels/P" + std::to_string(i); }
};

TEST_F(Globe, TheIntroductionAnimatesTheHandThenShowsR2)
{
    // The scene leaves GRP shown, so the script's start must have hidden it.
    EXPECT_FALSE(at("GRP").shown());
    Animator& hand = get<Animator>("Hand");
    // The waits straddle each moment: the hand starts between 0.95 and 1.05 s, and R2 appears
    // between 4.15 and 4.25 s after the opening. Changing one wait shifts every later check.
    seconds(0.95);
    EXPECT_FALSE(hand.get_bool("anima"));
    seconds(0.1);
    EXPECT_TRUE(hand.get_bool("anima"));
    seconds(3.1);
    EXPECT_FALSE(at("R2").shown());
    seconds(0.1);
    EXPECT_TRUE(at("R2").shown());
    EXPECT_FALSE(at("Hand").shown());
    script().showGRP();
    EXPECT_FALSE(at("Intro").shown());
    EXPECT_TRUE(at("Start").shown());
}

TEST_F(Globe, SixCountriesOneAfterTheOtherThenNothingMore)
{
    script().rola();
    EXPECT_FALSE(at("Start").shown());
    EXPECT_TRUE(at(panel(0)).shown());
    EXPECT_TRUE(get<Animator>("Globe/G0/Body").get_bool("anima"));
    // The line is logged once per country, when its turn begins and before the pin itself is
    // visible, so six are expected at the end.
    EXPECT_EQ(log_count("mostra PIN"), 1u);
    const char* countries[] = { "brazil", "australia", "vietnam", "germany", "theusa", "theuk" };
    const char* people[] = { "brazilian", "australian", "vietnamese", "german", "american", "british" };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        std::string g = "Globe/G" + std::to_string(i), p = panel(i);
        EXPECT_EQ(script().fase, i);
        EXPECT_TRUE(at(p).shown());
        // The order matters: the right country hides the first question and sets the first mark,
        // and only then is the second question pressed, which the scene starts hidden.
        ASSERT_TRUE(press(p + "/Q1/" + countries[i]));
        EXPECT_FALSE(at(p + "/Q1").shown());
        EXPECT_TRUE(at(p + "/Marks/M1").shown());
        ASSERT_TRUE(press(p + "/Q2/" + people[i]));
        EXPECT_TRUE(at(p + "/Marks/M2").shown());
        // The pin shows 3 seconds after the turn, the next country 4 seconds after the answer.
        seconds(3.05);
        EXPECT_TRUE(at(g + "/Pin1").shown() && at(g + "/Pin2").shown());
        // The closing line belongs to the end alone.
        EXPECT_FALSE(at("End").shown());
        // This brings the time since the answer to 4.05 s, just past the change of country. The
        // next pass therefore starts about 0.05 s into the new country's turn, and its own 3.05 s
        // wait still ends after that country's pin is due.
        seconds(1);
        EXPECT_FALSE(at(g).shown());
        EXPECT_FALSE(at(p).shown());
    }
    EXPECT_TRUE(at("End").shown());
    // fase stays on the last index, 5, instead of moving on to 6.
    EXPECT_EQ(script().fase, 5);
    EXPECT_EQ(log_count("mostra PIN"), 6u);
    // Longer than the 4 seconds between countries, so a further step that was still pending would
    // show.
    seconds(5);
    EXPECT_EQ(script().fase, 5);
}

TEST_F(Globe, OnlyTheExactNameIsRightAndARightButtonWorksOnce)
{
    script().rola();
    ASSERT_TRUE(press(panel(0) + "/Q1/Brazil")); // a capital B
    // respostabtn takes the name of the pressed button and resposta holds the expected one. They
    // differ here only in the case of one letter, which is enough to be wrong.
    EXPECT_EQ(script().respostabtn, "Brazil");
    EXPECT_EQ(script().resposta, "brazil");
    EXPECT_EQ(log_count("Errou"), 1u);
    EXPECT_TRUE(at(panel(0) + "/Q1").shown());
    EXPECT_FALSE(at(panel(0) + "/Marks/M1").shown());
    ASSERT_TRUE(press(panel(0) + "/Q1/brazil"));
    EXPECT_EQ(log_count("Acertou"), 1u);
    at(panel(0) + "/Q1").set_shown(true); // even shown again, the right button is spent
    EXPECT_FALSE(press(panel(0) + "/Q1/brazil"));
    ASSERT_TRUE(press(panel(0) + "/Q2/french"));
    EXPECT_EQ(log_count("Errou"), 2u);
    // After a right first answer and a wrong second one the wait that leads to the next country
    // must not have started.
    EXPECT_FALSE(script().routine_running("WaitAndGo"));
}

} // namespace
} // namespace tavrosk::test
