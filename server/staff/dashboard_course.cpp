#include "server/staff/dashboard_course.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tavrosk::school {

namespace {

struct Letter {
    Area area;
    char letter;
    std::string_view name;
    bool in_course = true;
};

// The games are named by their titles, the quests by world and theme, as the app shows them.
constexpr Letter kLetters[] = {
    { Area::games, 'A', "Arraste e ligue" },
    { Area::games, 'B', "Encontre todos" },
    { Area::games, 'C', "Qual é a palavra?" },
    { Area::games, 'D', "Monte a frase" },
    { Area::games, 'E', "Ouça e escolha" },
    { Area::games, 'F', "Jogo da memória" },
    { Area::games, 'G', "Opostos" },
    { Area::games, 'H', "Verdadeiro ou falso" },
    { Area::camera, 'A', "Câmera A (sem atividade no curso)", false },
    { Area::camera, 'B', "Brinquedos" },
    { Area::camera, 'C', "Fazenda ou selva?" },
    { Area::quests, 'A', "Mundo 1: Cumprimentos e nomes" },
    { Area::quests, 'B', "Mundo 1: Ache as palavras: verbos e substantivos" },
    { Area::quests, 'C', "Mundo 1: Cores" },
    { Area::quests, 'D', "Mundo 1: Números de 1 a 20" },
    { Area::quests, 'E', "Mundo 1: Família" },
    { Area::quests, 'F', "Mundo 2: Comidas" },
    { Area::quests, 'G', "Mundo 2: Dias da semana" },
    { Area::quests, 'H', "Mundo 2: O tempo" },
    { Area::quests, 'I', "Mundo 2: Roupas" },
    { Area::quests, 'J', "Mundo 2: As horas" },
    { Area::quests, 'K', "Mundo 3: Animais" },
    { Area::quests, 'L', "Mundo 3: Partes do corpo" },
    { Area::quests, 'M', "Mundo 3: Ações" },
    { Area::quests, 'N', "Mundo 3: Cômodos da casa" },
    { Area::quests, 'O', "Mundo 3: Esportes" },
    { Area::quests, 'P', "Mundo 4: Profissões" },
    { Area::quests, 'Q', "Mundo 4: Lugares da cidade" },
    { Area::quests, 'R', "Mundo 4: Adjetivos" },
    { Area::quests, 'S', "Mundo 4: Passatempos" },
    { Area::quests, 'T', "Missão T (sem atividade no curso)", false }, // world 4's fifth stage records U
    { Area::quests, 'U', "Mundo 4: Países" },
};

constexpr std::string_view kAreaPrefix[] = { "games_", "ar_", "cp_" };

std::optional<std::size_t> field_index(const std::string& column)
{
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].column == column) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<CourseActivity> build()
{
    std::vector<CourseActivity> activities;
    for (const Letter& letter : kLetters) {
        const std::string prefix(kAreaPrefix[static_cast<std::size_t>(letter.area)]);
        const char lower = static_cast<char>(letter.letter - 'A' + 'a');
        const auto time = field_index(prefix + "tempo_" + lower);
        if (!time) {
            throw std::logic_error("course table names a letter the report lacks");
        }
        activities.push_back({ letter.area, letter.letter, letter.name, *time, field_index(prefix + "pontos_" + lower),
            letter.in_course });
    }
    return activities;
}

} // namespace

std::string_view area_name(Area area)
{
    constexpr std::string_view kNames[] = { "Jogos", "Atividades com câmera", "Missões" };
    return kNames[static_cast<std::size_t>(area)];
}

std::span<const CourseActivity> course_activities()
{
    static const std::vector<CourseActivity> activities = build();
    return activities;
}

} // namespace tavrosk::school
