// The word levels on a small scene: two levels of five collected words (three right, two wrong)
// and one word hidden when its level is created, with the level events wired to a probe.
#include "games/small_scene.h"

#include "games/word_selection.h"

#include <string>
#include <vector>

namespace tavrosk::test {
namespace {

// Writes down each level event with the score at that moment.
class EventProbe : public Behaviour {
public:
    // SmallSceneTest::get() puts this name in its message when the object has no such behaviour.
    static constexpr const char* kind = "EventProbe";
    // The scene's event bindings can call only what is named here, as in "EventProbe.AddRight".
    static void describe(Binder<EventProbe>& b)
    {
        b.op("AddRight", &EventProbe::AddRight)
            .op("AddWrong", &EventProbe::AddWrong)
            .op("EndLevel", &EventProbe::EndLevel);
    }
    // One entry for each event in the order raised, such as "AddRight 10".
    std::vector<std::string> seen;
    void AddRight() { note("AddRight"); }
    void AddWrong() { note("AddWrong"); }
    void EndLevel() { note("EndLevel"); }

private:
    void note(const std::string& what)
    {
        // The score is read while the event is being raised, which tells whether the event came
        // before or after the score changed. The controller is found by its tag, so the scene
        // needs a shown object tagged "Highscore".
        auto* h = scene().find_with_tag("Highscore")->get<HighscoreController>();
        seen.push_back(what + " " + std::to_string(h->score));
    }
};

// Side by side, each word where a pointer can reach it.
std::string word(const std::string& name, bool right, int column, bool shown = true)
{
    // Column 0 is centred at x -360 and column 5 at 240. Steps of 120 leave 20 units between words
    // 100 wide, so no word covers another, which would make its button refuse the press. The shake
    // of a wrong word takes 0.5 s and ends in EndAnimation, and a fade takes 0.25 s, so 0.8 s of
    // frames is enough for both in a row.
    return R"({"name": ")" + name + R"(", "shown": )" + (shown ? "true" : "false") + R"(, "rect": {"pos": [)"
        + std::to_string(-360 + 120 * column) + R"(, 0], "size": [100, 50]},
        "button": {"on_click": [{"call": "WordButtonBehaviour.Click", "on": "."}]},
        "animator": {"states": [{"name": "Wrong", "when": "trigger:Wrong", "effect": "shake", "duration": 0.5,
            "on_end": [{"call": "WordButtonBehaviour.EndAnimation", "on": "."}]}]},
        "behaviours": [{"class": "WordButtonBehaviour", "fields": {"buttonText": "./T", "answerText": "./A",
            "isRightAnswer": )"
        + (right ? "true" : "false") + R"(, "fadeTime": 0.25}}],
        "children": [{"name": "T", "rect": {}, "label": {"text": ")"
        + name + R"("}}, {"name": "A", "rect": {}, "label": {"text": "yes"}}]})";
}

std::string level(const std::string& name)
{
    // Two right or two wrong words end the level, although three right words are there: a level
    // can finish with right words unpressed, which the reveal test needs. The word H starts hidden
    // and must not be collected by WordSelectionManager.
    return R"({"name": ")" + name + R"(", "rect": {"fill": true},
        "behaviours": [{"class": "Level", "fields": {"rightsToNextLevel": 2, "wrongsToNextLevel": 2,
            "rightAudio": "Canvas/Game/Right", "wrongAudio": "Canvas/Game/Wrong",
            "OnAddRight": [{"call": "EventProbe.AddRight", "on": "Canvas/Probe"}],
            "OnAddWrong": [{"call": "EventProbe.AddWrong", "on": "Canvas/Probe"}],
            "OnEndLevel": [{"call": "EventProbe.EndLevel", "on": "Canvas/Probe"}]}},
            {"class": "WordSelectionManager"}],
        "children": [)"
        + word("R1", true, 0) + "," + word("R2", true, 1) + "," + word("R3", true, 2) + "," + word("W1", false, 3) + ","
        + word("W2", false, 4) + "," + word("H", true, 5, false) + "]}";
}

std::string popup(const std::string& name)
{
    // The animation runs while "anima" is 1. At its end it puts the value back to 0 and hides its
    // own object, so the popup is ready to be shown again by the next change of score.
    return R"({"name": ")" + name + R"(", "shown": false, "rect": {}, "animator": {"states": [{"name": "s",
        "when": "int:anima=1", "effect": "bounce", "duration": 0.5,
        "on_end": [{"set_int": ".", "param": "anima", "value": 0}, {"hide": "."}]}]}})";
}

std::string scene_json()
{
    // LevelsManager sits on "Game", above both levels and the three sounds. The next button names
    // no object for its call, so the operation is found by its class alone. "Probe" takes the
    // events of both levels.
    return R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Score", "tag": "Highscore", "rect": {"pos": [300, 700], "size": [200, 100]},
         "behaviours": [{"class": "HighscoreController", "fields": {"plus": "Canvas/Score/Plus",
             "minus": "Canvas/Score/Minus", "scoreText": "Canvas/Score/Text"}}],
         "children": [{"name": "Text", "rect": {"fill": true}, "label": {"text": "0"}}, )"
        + popup("Plus") + "," + popup("Minus") + R"(]},
        {"name": "Game", "rect": {"fill": true}, "behaviours": [{"class": "LevelsManager", "fields": {
            "levels": ["Canvas/Game/L1", "Canvas/Game/L2"], "nextButton": "Canvas/Next",
            "endLevel": "Canvas/Game/End"}}],
         "children": [{"name": "End", "sound": {}}, {"name": "Right", "sound": {}}, {"name": "Wrong", "sound": {}}, )"
        + level("L1") + "," + level("L2") + R"(]},
        {"name": "Next", "shown": false, "rect": {}, "button": {"on_click": [{"call": "LevelsManager.GoToNextLevel"}]}},
        {"name": "Probe", "behaviours": [{"class": "EventProbe"}]}]}]})";
}

class WordLevels : public SmallSceneTest {
protected:
    // The probe class must be registered before open(), because a scene that names an unknown
    // class does not load.
    WordLevels() { m_registry.add<EventProbe>("EventProbe"); }
    // An odd width makes the halving of the screen visible: 1081 / 2 gives 540 in whole numbers
    // and 540.5 otherwise.
    void SetUp() override { open(scene_json(), 1081); }

    void press(const std::string& word)
    {
        // press() returns false when the button does not take the press, so a blocked word fails
        // here rather than in a later check.
        ASSERT_TRUE(get<Button>("Canvas/Game/L1/" + word).press()) << word << " is not pressable";
    }
    bool usable(const std::string& word) { return get<Button>("Canvas/Game/L1/" + word).interactable; }
    WordButtonBehaviour& button(const std::string& word) { return get<WordButtonBehaviour>("Canvas/Game/L1/" + word); }
    float alpha(const std::string& label) { return get<Label>("Canvas/Game/L1/" + label).color.a; }
    std::string score() { return get<Label>("Canvas/Score/Text").text; }
    LevelsManager& levels() { return get<LevelsManager>("Canvas/Game"); }
    EventProbe& probe() { return get<EventProbe>("Canvas/Probe"); }
};

TEST_F(WordLevels, TheLastPressEndsTheLevelInTheOrderOfItsEvents)
{
    // Each expected entry holds the score before the press that raised it. The second right press
    // therefore notes 10 for both of its events, though the score ends at 20.
    struct Case {
        const char* name;
        std::vector<std::string> presses;
        std::vector<std::string> events;
        const char* score;
        const char* sound;
    } cases[] = {
        // A right press raises its event before the end; the score changes after both.
        { "rights", { "R1", "R2" }, { "AddRight 0", "AddRight 10", "EndLevel 10" }, "20", "Canvas/Game/Right" },
        // A wrong press ends the level before its event.
        { "wrongs", { "W1", "W2" }, { "AddWrong 0", "EndLevel -10", "AddWrong -10" }, "-20", "Canvas/Game/Wrong" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening again replaces the scene from SetUp(), so each case starts with score 0 and an
        // empty probe.
        open(scene_json());
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            // Checked before each press, this shows that the first press alone does not end the
            // level.
            EXPECT_FALSE(at("Canvas/Next").shown());
            press(c.presses[i]);
            if (i == 0) {
                EXPECT_EQ(score(), c.presses[0][0] == 'R' ? "10" : "-10");
            }
            seconds(0.8); // the fade or the shake, then the words are released
        }
        EXPECT_EQ(probe().seen, c.events);
        EXPECT_EQ(score(), c.score);
        EXPECT_TRUE(at("Canvas/Next").shown());
        // Both presses play the sound, the one that ends the level included.
        EXPECT_EQ(get<SoundSource>(c.sound).play_count(), 2);
    }
}

TEST_F(WordLevels, ScorePopupsShowAndTheirAnimationsHideThem)
{
    press("R1");
    EXPECT_TRUE(at("Canvas/Score/Plus").shown());
    EXPECT_EQ(get<Animator>("Canvas/Score/Plus").get_int("anima"), 1);
    // The popup's animation lasts 0.5 s, so by 0.8 s it has ended and hidden its object.
    seconds(0.8);
    EXPECT_FALSE(at("Canvas/Score/Plus").shown());
    press("W1");
    EXPECT_TRUE(at("Canvas/Score/Minus").shown());
    // 10 for the right word and -10 for the wrong one bring the score back to 0.
    EXPECT_EQ(score(), "0");
}

TEST_F(WordLevels, APressedWordStaysBlockedWhenTheOthersAreReleased)
{
    EXPECT_EQ(get<WordSelectionManager>("Canvas/Game/L1").buttons.size(), 5u) << "the hidden word is not collected";
    press("W1");
    // During the shake no word can be pressed, so a second press cannot come in before the first
    // is finished.
    for (const char* w : { "R1", "R2", "R3", "W1", "W2" })
        EXPECT_FALSE(usable(w)) << w << " during the shake";
    // The pressed word is marked as blocked in addition to being unusable. The release afterwards
    // passes over blocked words, which keeps W1 out of play while the other four come back.
    EXPECT_TRUE(button("W1").blocked);
    seconds(0.8);
    EXPECT_FALSE(usable("W1"));
    for (const char* w : { "R1", "R2", "R3", "W2" })
        EXPECT_TRUE(usable(w)) << w << " after the shake";
    EXPECT_FLOAT_EQ(alpha("W1/T"), 0) << "a wrong word fades away after its shake";

    // A word blocked from the scene is not released either, until it is reset.
    button("R3").BlockButton();
    press("R1");
    seconds(0.8);
    // A right word swaps its labels: the word fades out and its answer fades in.
    EXPECT_FLOAT_EQ(alpha("R1/T"), 0);
    EXPECT_FLOAT_EQ(alpha("R1/A"), 1);
    EXPECT_FALSE(usable("R1"));
    // R3 was not pressed; its block alone keeps the release from reaching it.
    EXPECT_FALSE(usable("R3"));
    EXPECT_TRUE(usable("R2"));
    // A reset clears the block and makes the word usable at once, with no press or frame in
    // between.
    button("R3").ResetButton();
    EXPECT_TRUE(usable("R3"));
}

TEST_F(WordLevels, AFinishedLevelRevealsTheRightWordsAndReleasesThem)
{
    press("W1");
    seconds(0.8);
    // The words must have been released after W1, or this second press would be refused.
    press("W2"); // the second wrong word ends the level
    EXPECT_TRUE(at("Canvas/Next").shown());
    seconds(0.8);
    // None of these was pressed: the end of the level swaps their labels just as a right press
    // would.
    for (const char* w : { "R1", "R2", "R3" }) {
        EXPECT_FLOAT_EQ(alpha(std::string(w) + "/T"), 0) << w;
        EXPECT_FLOAT_EQ(alpha(std::string(w) + "/A"), 1) << w;
        EXPECT_FALSE(button(w).blocked) << w;
        EXPECT_TRUE(usable(w)) << w << " is released after its reveal";
    }
    // The pressed wrong words stay blocked even when the finished level releases the rest.
    EXPECT_FALSE(usable("W1"));
    EXPECT_FALSE(usable("W2"));
}

TEST_F(WordLevels, LevelsAreCreatedWhenFirstShownAndEitherEndLeavesTheGameAlone)
{
    // The lookup goes by path, so it reaches the level while it is still hidden.
    Level& second = get<Level>("Canvas/Game/L2");
    EXPECT_FALSE(at("Canvas/Game/L2").shown());
    EXPECT_FALSE(second.manager) << "not created while hidden";
    EXPECT_EQ(get<Label>("Canvas/Game/L2/R1/A").color.a, 1) << "its words were not set up yet";

    // Going back from the first level changes nothing: the index stays at 0.
    levels().GoToPreviousLevel();
    EXPECT_EQ(levels().currentLevel, 0);
    EXPECT_TRUE(at("Canvas/Game/L1").shown());

    // Showing the second level creates it, which gives it its manager and makes its answers
    // transparent.
    levels().GoToNextLevel();
    EXPECT_FALSE(at("Canvas/Game/L1").shown());
    EXPECT_TRUE(at("Canvas/Game/L2").shown());
    EXPECT_TRUE(second.manager);
    EXPECT_EQ(get<Label>("Canvas/Game/L2/R1/A").color.a, 0);
    EXPECT_FALSE(at("Canvas/Next").shown());

    // A step back and forth shows that a level can be left and entered again after it was created.
    levels().GoToPreviousLevel();
    EXPECT_TRUE(at("Canvas/Game/L1").shown());
    levels().GoToNextLevel();
    // Next is shown by hand, so its being hidden afterwards is the work of the end.
    at("Canvas/Next").set_shown(true);
    levels().GoToNextLevel(); // leaves the last level
    // With levels 0 and 1, index 2 stands for "past the last level".
    EXPECT_EQ(levels().currentLevel, 2);
    EXPECT_EQ(get<SoundSource>("Canvas/Game/End").play_count(), 1);
    EXPECT_FALSE(at("Canvas/Next").shown());
    EXPECT_FLOAT_EQ(at("Canvas/Score").position().x, 540) << "the middle of a 1081-pixel screen";

    // Once the end is reached neither direction moves: no level comes back and the end sound does
    // not play again.
    levels().GoToNextLevel();
    levels().GoToPreviousLevel();
    EXPECT_EQ(levels().currentLevel, 2);
    EXPECT_EQ(get<SoundSource>("Canvas/Game/End").play_count(), 1) << "the end is reached once";
    EXPECT_FALSE(at("Canvas/Game/L1").shown());
    EXPECT_FALSE(at("Canvas/Game/L2").shown());
}

// Uses an engine of its own, because SmallSceneTest::open() asserts that the scene loads and here
// it must not.
TEST(WordLevelEvents, ABadBindingInAnEventFieldIsNamed)
{
    Registry registry;
    register_app_behaviours(registry);
    TempDir content;
    write_content(content, { { "bad", R"({"objects": [{"name": "L", "behaviours": [{"class": "Level", "fields": {
                "OnEndLevel": [{"call": "Nobody.Home"}]}}]}]})" } });
    EngineConfig config;
    config.content_dir = content.path();
    Engine engine(registry, config);
    std::string error;
    // The build list reads well even with a bad scene in it; the binding is checked when the scene
    // itself is loaded.
    ASSERT_TRUE(engine.load_build_list(error)) << error;
    EXPECT_FALSE(engine.load_now("bad", error));
    // The message gives the class, the field and the position in its list, counted from 0.
    EXPECT_NE(error.find("Level.OnEndLevel[0]: unknown behaviour class \"Nobody\""), std::string::npos) << error;
}

} // namespace
} // namespace tavrosk::test
