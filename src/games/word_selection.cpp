/*
 * Runs word-picking levels, keeps their score and records the result. A click passes from a button
 * to the WordSelectionManager above it, which disables its buttons and tells the Level on its own
 * object. The level counts the answer, changes the score on the object tagged "Highscore" and, at
 * its limit of right or wrong answers, has LevelsManager show the next button. Leaving the last
 * level fires OnFinishedAllLevels, and LevelsResult writes the score through progress fields
 * chosen by name. The behaviours look each other up in created, so their places in the object tree
 * matter.
 */
#include "games/word_selection.h"
#include "platform/behaviours/registry.h"

#include "activity/stock_behaviours.h"
#include "core/activity_result.h"
#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/engine/engine.h"
#include "platform/scene/scene.h"

#include <variant>

namespace tavrosk {

namespace {
// The search starts at the parent, so a T on o itself is not considered. The nearest holder wins,
// and null means there is none.
template <class T> T* among_parents(const Object& o)
{
    for (Object* p = o.parent(); p; p = p->parent())
        if (T* t = p->get<T>())
            return t;
    return nullptr;
}

// An empty reference is skipped, so callers can pass fields that the scene left unbound.
void set_shown(const ObjectRef& object, bool shown)
{
    if (Object* o = object.get())
        o->set_shown(shown);
}
} // namespace

// --- HighscoreController ---

void HighscoreController::describe(Binder<HighscoreController>& b)
{
    b.field("plus", &HighscoreController::plus)
        .field("minus", &HighscoreController::minus)
        .field("score", &HighscoreController::score)
        .field("scoreText", &HighscoreController::scoreText);
}

void HighscoreController::created()
{
    score = 0;
    // The animators are taken from the popups themselves. Without one, change still shows the
    // popup and counts the points.
    plusAnim = plus.get() ? plus->ref_to<Animator>() : Ref<Animator>();
    minusAnim = minus.get() ? minus->ref_to<Animator>() : Ref<Animator>();
}

void HighscoreController::change(const ObjectRef& popup, const Ref<Animator>& anim, int points)
{
    set_shown(popup, true);
    if (Animator* a = anim.get())
        a->set_int("anima", 1);
    // The points carry their sign and no lower bound is applied, so the score can go below zero.
    score += points;
    if (Label* text = scoreText.get())
        text->text = std::to_string(score);
}

void HighscoreController::HighlightHighscore()
{
    Vec3 p = object().position();
    // Only x is centred, by whole-number division: a width of 1281 gives 640. The height is kept
    // and z becomes 0.
    object().set_position({ static_cast<float>(engine().config().screen_width / 2), p.y, 0 });
}

// --- LevelsManager ---

void LevelsManager::describe(Binder<LevelsManager>& b)
{
    b.field("levels", &LevelsManager::levels)
        .field("currentLevel", &LevelsManager::currentLevel)
        .field("startingLevel", &LevelsManager::startingLevel)
        .field("nextButton", &LevelsManager::nextButton)
        .field("endLevel", &LevelsManager::endLevel)
        .field("OnFinishedAllLevels", &LevelsManager::OnFinishedAllLevels)
        .op("GoToNextLevel", &LevelsManager::GoToNextLevel)
        .op("GoToPreviousLevel", &LevelsManager::GoToPreviousLevel);
}

// Indexes outside the list and empty entries are ignored, so callers need no check of their own.
void LevelsManager::show_level(int index, bool shown)
{
    if (index >= 0 && index < static_cast<int>(levels.size()))
        if (Level* level = levels[static_cast<std::size_t>(index)].get())
            level->object().set_shown(shown);
}

void LevelsManager::Initialize()
{
    // Hiding every level first leaves only the starting one open, whatever the scene had shown.
    DisableAllLevels();
    currentLevel = startingLevel;
    show_level(currentLevel, true);
}

void LevelsManager::DisableAllLevels()
{
    for (int i = 0; i < static_cast<int>(levels.size()); ++i)
        show_level(i, false);
}

// Finishing a level only offers the button; the level itself stays open until GoToNextLevel is
// called.
void LevelsManager::FinishedLevel() { set_shown(nextButton, true); }

void LevelsManager::StartLevel() { set_shown(nextButton, false); }

void LevelsManager::FinishedAllLevels()
{
    if (SoundSource* s = endLevel.get())
        s->play();
    if (Object* o = scene().find_with_tag("Highscore"))
        if (auto* h = o->get<HighscoreController>())
            h->HighlightHighscore();
    set_shown(nextButton, false);
    // Fired last, so its handlers run with the next button already hidden.
    OnFinishedAllLevels.invoke();
}

// Past the last level there is nothing to show, and before the first nothing to go back to:
// both calls then leave the game as it is, so the end is reached (and recorded) once.
void LevelsManager::GoToNextLevel()
{
    if (!playing())
        return;
    show_level(currentLevel, false);
    ++currentLevel;
    // With 3 levels, leaving index 2 makes currentLevel 3 and ends the game. currentLevel then
    // stays one past the last valid index, so check it before using it on levels.
    if (currentLevel >= static_cast<int>(levels.size())) {
        FinishedAllLevels();
        return;
    }
    show_level(currentLevel, true);
    StartLevel();
}

void LevelsManager::GoToPreviousLevel()
{
    if (!playing() || currentLevel == 0)
        return;
    show_level(currentLevel, false);
    --currentLevel;
    show_level(currentLevel, true);
    // Going back hides the next button too, and it stays hidden until a level calls FinishedLevel
    // again.
    StartLevel();
}

// --- Level ---

void Level::describe(Binder<Level>& b)
{
    b.field("rightsToNextLevel", &Level::rightsToNextLevel)
        .field("wrongsToNextLevel", &Level::wrongsToNextLevel)
        .field("currentRights", &Level::currentRights)
        .field("currentWrongs", &Level::currentWrongs)
        .field("rightAudio", &Level::rightAudio)
        .field("wrongAudio", &Level::wrongAudio)
        .field("OnAddRight", &Level::OnAddRight)
        .field("OnAddWrong", &Level::OnAddWrong)
        .field("OnEndLevel", &Level::OnEndLevel)
        .op("ResetLevel", &Level::ResetLevel);
}

void Level::created()
{
    LevelsManager* m = among_parents<LevelsManager>(object());
    manager = m ? m->object().ref_to<LevelsManager>() : Ref<LevelsManager>();
    // Without an object of this tag the level still counts its answers and can finish, but no
    // points are given.
    Object* tagged = scene().find_with_tag("Highscore");
    highscore = tagged ? tagged->ref_to<HighscoreController>() : Ref<HighscoreController>();
}

// A right press counts before its event and the end check; a wrong one is checked first. The
// score changes last in both.
void Level::AddRight()
{
    if (SoundSource* s = rightAudio.get())
        s->play();
    ++currentRights;
    OnAddRight.invoke();
    // With a limit of 3, the third right answer finishes the level. The score changes afterwards,
    // so a handler of OnEndLevel reads it without this answer's points.
    if (currentRights >= rightsToNextLevel)
        FinishLevel();
    if (HighscoreController* h = highscore.get())
        h->AddPoints();
}

void Level::AddWrong()
{
    if (SoundSource* s = wrongAudio.get())
        s->play();
    ++currentWrongs;
    // Wrong answers have their own count and limit, so a level can also be finished by mistakes:
    // with a limit of 2, the second one opens the way on.
    if (currentWrongs >= wrongsToNextLevel)
        FinishLevel();
    OnAddWrong.invoke();
    if (HighscoreController* h = highscore.get())
        h->TakePoints();
}

void Level::FinishLevel()
{
    // The word manager is looked up on the level's own object; a level without one finishes
    // without revealing any answers.
    if (auto* words = object().get<WordSelectionManager>())
        words->ShowAll();
    if (LevelsManager* m = manager.get())
        m->FinishedLevel();
    OnEndLevel.invoke();
}

// Only the counts are cleared. Buttons already used stay blocked until their own ResetButton is
// called.
void Level::ResetLevel()
{
    currentRights = 0;
    currentWrongs = 0;
}

// --- WordSelectionManager ---

void WordSelectionManager::describe(Binder<WordSelectionManager>& b)
{
    b.field("buttons", &WordSelectionManager::buttons).op("BlockAll", &WordSelectionManager::BlockAll);
}

void WordSelectionManager::created()
{
    // The level becomes shown before its children do, so "active" is read from the own flags
    // between a button and the level.
    buttons.clear();
    scene().walk([&](Object& o) {
        if (&o == &object() || !o.is_descendant_of(object()) || !o.get<WordButtonBehaviour>())
            return true;
        bool active = true;
        // The walk stops before the level's own object, so a level that is still hidden does not
        // matter, but a button inside a hidden frame is left out and later calls such as
        // DisableAll do not reach it. The descendant test above guarantees that the loop meets the
        // level before running out of parents.
        for (const Object* p = &o; p != &object(); p = p->parent())
            active = active && p->shown();
        if (active)
            buttons.push_back(o.ref_to<WordButtonBehaviour>());
        return true;
    });
    levelController = object().ref_to<Level>();
}

void WordSelectionManager::ClickedOnButton(bool isRightAnswer)
{
    // All collected buttons are disabled before the level reacts, so no second word can be pressed
    // during the feedback. ReleaseAll ends this, called from FadeTexts or EndAnimation.
    DisableAll();
    if (Level* level = levelController.get())
        isRightAnswer ? level->AddRight() : level->AddWrong();
}

void WordSelectionManager::DisableAll()
{
    for (auto& b : buttons)
        if (b)
            b->DisableButton();
}

void WordSelectionManager::ReleaseAll()
{
    for (auto& b : buttons)
        if (b)
            b->ReleaseButton();
}

void WordSelectionManager::ShowAll()
{
    for (auto& b : buttons)
        if (b)
            b->ShowButton();
}

void WordSelectionManager::BlockAll()
{
    for (auto& b : buttons)
        if (b)
            b->BlockButton();
}

// --- WordButtonBehaviour ---

void WordButtonBehaviour::describe(Binder<WordButtonBehaviour>& b)
{
    b.field("buttonText", &WordButtonBehaviour::buttonText)
        .field("answerText", &WordButtonBehaviour::answerText)
        .field("isRightAnswer", &WordButtonBehaviour::isRightAnswer)
        .field("fadeTime", &WordButtonBehaviour::fadeTime)
        .field("blocked", &WordButtonBehaviour::blocked)
        .op("Click", &WordButtonBehaviour::Click)
        .op("EndAnimation", &WordButtonBehaviour::EndAnimation)
        .op("BlockButton", &WordButtonBehaviour::BlockButton)
        .op("ResetButton", &WordButtonBehaviour::ResetButton);
}

void WordButtonBehaviour::created()
{
    button = object().ref_to<Button>();
    WordSelectionManager* m = among_parents<WordSelectionManager>(object());
    manager = m ? m->object().ref_to<WordSelectionManager>() : Ref<WordSelectionManager>();
    anim = object().ref_to<Animator>();
    // The word starts opaque and its answer transparent, the state from which FadeTexts swaps
    // them.
    ColorFade::SetTextAlpha(1, buttonText);
    if (answerText)
        ColorFade::SetTextAlpha(0, answerText);
}

void WordButtonBehaviour::Click()
{
    // Must be set before the manager is told. If this answer finishes the level, ShowAll runs
    // inside that call and has to skip this button, whose fade is started below; ReleaseAll also
    // leaves a blocked button disabled.
    blocked = true;
    if (WordSelectionManager* m = manager.get())
        m->ClickedOnButton(isRightAnswer);
    // A right answer releases the other buttons at the end of its fade. A wrong one only sets the
    // trigger, and the release waits for a call to EndAnimation.
    if (isRightAnswer)
        start_routine(FadeTexts(), "FadeTexts");
    else if (Animator* a = anim.get())
        a->set_trigger("Wrong");
}

void WordButtonBehaviour::EndAnimation()
{
    if (WordSelectionManager* m = manager.get())
        m->ReleaseAll();
    // Only the wrong word fades out; its answer text is not brought in.
    start_routine(ColorFade::LerpTextAlpha(0, buttonText, fadeTime), "FadeOut");
}

void WordButtonBehaviour::ResetButton()
{
    blocked = false;
    if (Button* b = button.get())
        b->interactable = true;
}

void WordButtonBehaviour::DisableButton()
{
    if (Button* b = button.get())
        b->interactable = false;
}

void WordButtonBehaviour::ReleaseButton()
{
    // A button that was already clicked stays disabled when the others are released.
    if (Button* b = button.get(); b && !blocked)
        b->interactable = true;
}

void WordButtonBehaviour::ShowButton()
{
    // Reveals only right answers that were not picked; a picked one is blocked and runs its own
    // fade from Click.
    if (isRightAnswer && !blocked)
        start_routine(FadeTexts(), "FadeTexts");
}

Routine WordButtonBehaviour::FadeTexts()
{
    // The word goes, then its answer comes. A fade waits only for ends of frames, so this
    // routine steps it once at the end of each frame and goes on when it is over.
    const std::pair<Ref<Label>, float> steps[] = { { buttonText, 0.0f }, { answerText, 1.0f } };
    for (const auto& [label, alpha] : steps) {
        Routine fade = ColorFade::LerpTextAlpha(alpha, label, fadeTime);
        // The end is tested before each wait, so a fade that finishes in its first step costs no
        // frame.
        for (fade.resume(); !fade.finished(); fade.resume())
            co_await end_of_frame();
    }
    // Reached only after both fades, so the buttons stay disabled until the answer is fully shown.
    if (WordSelectionManager* m = manager.get())
        m->ReleaseAll();
}

// --- LevelsResult ---

void LevelsResult::describe(Binder<LevelsResult>& b)
{
    b.field("Functions", &LevelsResult::Functions)
        .field("highscore", &LevelsResult::highscore)
        .field("timeField", &LevelsResult::timeField)
        .field("pointsField", &LevelsResult::pointsField)
        .field("doneField", &LevelsResult::doneField)
        .op("Record", &LevelsResult::Record);
}

void LevelsResult::Record()
{
    FunctionsClass* functions = Functions.get();
    if (!functions)
        return;
    DataModel& m = model();
    // Finds a progress field by name and returns its address inside the model, not a copy. A field
    // that is not an int is passed over and logged as if absent.
    auto counter = [&](const std::string& name) -> int* {
        for (const auto& f : progress_fields())
            if (f.name == name)
                if (auto* member = std::get_if<int DataModel::*>(&f.member))
                    return &(m.**member);
        engine().log().line("LevelsResult: no progress field \"" + name + "\"");
        return nullptr;
    };
    ActivityResult result;
    result.time = counter(timeField);
    result.points = counter(pointsField);
    result.done = counter(doneField);
    // Without a highscore object the result is recorded with a score of 0.
    result.score = highscore ? highscore->score : 0;
    // Tested after all three lookups, so the log names each missing field, and nothing is recorded
    // unless all three exist.
    if (!result.time || !result.points || !result.done)
        return;
    RecordActivityResult(*functions, result);
}

} // namespace tavrosk
