#pragma once

#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/binding.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <string>
#include <vector>

namespace tavrosk {

class FunctionsClass;
class Level;
class WordSelectionManager;

// The score display of the word levels: +10 and -10 popups whose animations hide them again.
class HighscoreController : public Behaviour {
public:
    static constexpr const char* kind = "HighscoreController";
    static void describe(Binder<HighscoreController>& b);

    ObjectRef plus;
    ObjectRef minus;
    Ref<Animator> plusAnim;
    Ref<Animator> minusAnim;
    int score = 0;
    Ref<Label> scoreText;

    void created() override;
    void AddPoints() { change(plus, plusAnim, 10); }
    void TakePoints() { change(minus, minusAnim, -10); }
    void HighlightHighscore();

private:
    void change(const ObjectRef& popup, const Ref<Animator>& anim, int points);
};

// The sequence of levels: one shown at a time, the next-level button shown once a level ends.
class LevelsManager : public Behaviour {
public:
    static constexpr const char* kind = "LevelsManager";
    static void describe(Binder<LevelsManager>& b);

    std::vector<Ref<Level>> levels;
    int currentLevel = 0;
    int startingLevel = 0;
    ObjectRef nextButton;
    Ref<SoundSource> endLevel;
    // Raised once the last level has been left, for what the scene does at the end of the game.
    Event<> OnFinishedAllLevels;

    void created() override { Initialize(); }
    void Initialize();
    void DisableAllLevels();
    void FinishedLevel();
    void StartLevel();
    void FinishedAllLevels();
    void GoToNextLevel();
    void GoToPreviousLevel();

private:
    void show_level(int index, bool shown);
    bool playing() const { return currentLevel >= 0 && currentLevel < static_cast<int>(levels.size()); }
};

// One level's counters and thresholds, and the scene events of its presses.
class Level : public Behaviour {
public:
    static constexpr const char* kind = "Level";
    static void describe(Binder<Level>& b);

    int rightsToNextLevel = 1;
    int wrongsToNextLevel = 1;
    int currentRights = 0;
    int currentWrongs = 0;
    Ref<LevelsManager> manager;
    Ref<SoundSource> rightAudio;
    Ref<SoundSource> wrongAudio;
    Event<> OnAddRight;
    Event<> OnAddWrong;
    Event<> OnEndLevel;
    Ref<HighscoreController> highscore;

    void created() override;
    void AddRight();
    void AddWrong();
    void FinishLevel();
    void ResetLevel();
};

// The word buttons of one level: all disabled while a press plays out, released after it.
class WordSelectionManager : public Behaviour {
public:
    static constexpr const char* kind = "WordSelectionManager";
    static void describe(Binder<WordSelectionManager>& b);

    std::vector<Ref<class WordButtonBehaviour>> buttons;
    Ref<Level> levelController;

    void created() override;
    void ClickedOnButton(bool isRightAnswer);
    void DisableAll();
    void ReleaseAll();
    void ShowAll();
    void BlockAll();
};

// One word button: a right word fades into its answer, a wrong one shakes and fades away.
class WordButtonBehaviour : public Behaviour {
public:
    static constexpr const char* kind = "WordButtonBehaviour";
    static void describe(Binder<WordButtonBehaviour>& b);

    Ref<Label> buttonText;
    Ref<Label> answerText;
    bool isRightAnswer = false;
    float fadeTime = 0.5f;
    bool blocked = false;
    Ref<Button> button;
    Ref<WordSelectionManager> manager;
    Ref<Animator> anim;

    void created() override;
    void Click();
    void EndAnimation();
    void BlockButton() { blocked = true; }
    void ResetButton();
    void DisableButton();
    void ReleaseButton();
    void ShowButton();
    Routine FadeTexts();
};

// Records the word game into the progress model once its last level has been left: the
// progress fields are named in the scene, the points are the score display's.
class LevelsResult : public Behaviour {
public:
    static constexpr const char* kind = "LevelsResult";
    static void describe(Binder<LevelsResult>& b);

    Ref<FunctionsClass> Functions;
    Ref<HighscoreController> highscore;
    std::string timeField;
    std::string pointsField;
    std::string doneField;

    void Record();
};

} // namespace tavrosk
