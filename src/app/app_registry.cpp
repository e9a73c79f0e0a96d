/*
 * Pairs behaviour classes with string names in a Registry, which the engine is then built on.
 * app::registry() makes the call while it initialises a static, so the list is filled once, before
 * the engine gets it. A plain class goes in under one literal name; QuizGame, DragBoard,
 * StageChooser and CheckpointStage go in once for each row of their own tables, with the row's
 * address.
 */
#include "app/app_registry.h"

#include "camera/activities.h"
#include "camera/globe.h"
#include "camera/preview.h"
#include "activity/stock_behaviours.h"
#include "checkpoints/hub.h"
#include "checkpoints/stage.h"
#include "core/functions_class.h"
#include "games/drag_and_drop.h"
#include "games/drag_boards.h"
#include "games/grouping_game.h"
#include "games/pair_matching.h"
#include "games/quiz_games.h"
#include "games/step_through.h"
#include "games/word_selection.h"
#include "platform/behaviours/registry.h"
#include "screens/back_key.h"
#include "screens/coming_soon.h"
#include "screens/email_sign_in.h"
#include "screens/menus.h"
#include "screens/profile_picker.h"
#include "screens/settings_screen.h"
#include "screens/startup.h"
#include "screens/student_sign_in.h"

namespace tavrosk {

// A class in this list also comes under check_content(), which goes through the registry's classes
// and reports a scene name that a class loads but the build list lacks, even if no scene uses that
// class.
void register_app_behaviours(Registry& registry)
{
    // Progress and profiles
    registry.add<FunctionsClass>("FunctionsClass");

    // Start-up and routing
    registry.add<initial>("initial");
    registry.add<intro>("intro");

    // Sign-in, profile picker and settings
    registry.add<login_intro>("login_intro");
    registry.add<login>("login");
    registry.add<selectusers>("selectusers");
    registry.add<Settings>("Settings");

    // Menus and back navigation
    registry.add<menu>("menu");
    registry.add<menu_jogos>("menu_jogos");
    registry.add<menuAr>("menuAr");
    registry.add<SceneControl>("SceneControl");
    registry.add<GoBackToMenu>("GoBackToMenu");
    registry.add<ComingSoon>("ComingSoon");

    // Mini-games of the games menu
    for (const QuizRow& row : QuizGame::rows())
        registry.add<QuizGame>(row.name, &row);
    registry.add<jogo4>("jogo4");
    registry.add<jogo6>("jogo6");
    registry.add<teste>("teste");
    registry.add<jogo7>("jogo7");
    for (const BoardRow& row : DragBoard::rows())
        registry.add<DragBoard>(row.name, &row);

    // Word selection levels
    registry.add<LevelsManager>("LevelsManager");
    registry.add<Level>("Level");
    registry.add<WordSelectionManager>("WordSelectionManager");
    registry.add<WordButtonBehaviour>("WordButtonBehaviour");
    registry.add<HighscoreController>("HighscoreController");
    registry.add<LevelsResult>("LevelsResult");

    // Drag-and-drop cells
    registry.add<DragAndDropItem>("DragAndDropItem");
    registry.add<DragAndDropCell>("DragAndDropCell");
    registry.add<DragAndDropGame>("DragAndDropGame");
    registry.add<DummyControlUnit>("DummyControlUnit");

    // Checkpoint quests: the world chooser, the stage choosers and the stages
    registry.add<checkpoint_intro>("checkpoint_intro");
    // A new row in the table is registered without a change here. The loop variable must stay a
    // reference: &row then points at the table's own element, while a by-value row would give the
    // address of a local that is gone after its turn.
    for (const WorldRow& row : StageChooser::rows())
        registry.add<StageChooser>(row.name, &row);
    for (const StageRow& row : CheckpointStage::rows())
        registry.add<CheckpointStage>(row.name, &row);

    // Camera activities, the camera preview and the photo step
    registry.add<ar1_script>("ar1_script");
    registry.add<ar2_script>("ar2_script");
    registry.add<ar3_script>("ar3_script");
    registry.add<animal_script>("animal_script");
    registry.add<clickRA>("clickRA");
    registry.add<phoneCamera>("phoneCamera");
    registry.add<webcam>("webcam");
    registry.add<CaptureAndSave>("CaptureAndSave");
    registry.add<Photo_scene>("Photo_scene");

    // Small scene behaviours
    registry.add<ColorFade>("ColorFade");
    // The strings for these small behaviours repeat the kind constant of each class, so a rename
    // has to change both to keep them alike.
    registry.add<DisableObj>("DisableObj");
    registry.add<Mover>("Mover");
}

} // namespace tavrosk
