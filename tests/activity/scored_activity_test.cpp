// The scored activities' shared part on both families: the end step without a service object.
#include "games/game_fixture.h"

namespace tavrosk::test {
namespace {

using ScoredActivityTest = GameTest;

TEST_F(ScoredActivityTest, WithoutAServiceObjectTheEndSaysSoAndRecordsNothing)
{
    struct Case {
        const char* cls;
        const char* end; // the operation that ends the activity
        int DataModel::*done;
    };
    const Case cases[] = {
        { "jogo8", "placar_final", &DataModel::games_feitas },
        { "jogo4", "placar_final", &DataModel::games_feitas },
        { "checkpoint3", "Fim", &DataModel::cp_feitas },
        { "checkpoint1quest2", "Fim", &DataModel::cp_feitas },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        model() = DataModel {};
        open(json::array({ with_behaviour(obj("Activity"), c.cls, json::object()) }));
        Behaviour& b = behaviour(c.cls);
        b.class_info().op(c.end)->invoke(b, OpArg::none());
        run(2);
        EXPECT_TRUE(engine->log().contains("no service object: the result is not recorded"));
        EXPECT_EQ(model().*c.done, 0);
    }
}

} // namespace
} // namespace tavrosk::test
