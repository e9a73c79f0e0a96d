/*
 * Turns one macro list into a constexpr table at compile time, so code can walk the report's 67
 * numbers by index. TAVROSK_REPORT_FIELDS holds the rows and applies the macro passed as X once to
 * each; kReportFields is one such expansion, and an includer can pass its own X to generate
 * something else from the same rows. A row's position is its index in each expansion, so inserting
 * or moving a row shifts the indexes after it. The rows run in blocks: indexes 0 to 17 are games,
 * 18 to 22 are ar and 23 to 66 are cp.
 */
#pragma once

// The progress report as the app sends it and the school service reads, answers and stores it:
// one row a number, in the upload form's order, which is also the order of these numbers in the
// app's profile record. The app and the service are both built from this list, so a number
// added, renamed or moved changes both or neither.

#include <iterator>
#include <cstddef>
#include <string_view>

// X(the progress model's member, the upload form's field, the download reply's member, the
// service's database column)
#define TAVROSK_REPORT_FIELDS(X)                                                                                       \
    X(games_feitas, "Games_Feitas", "games_completude_feito", "games_feitas")                                          \
    X(games_total, "Games_Total", "games_completude_total", "games_total")                                             \
    X(games_tempoA, "Games_TempoA", "games_tempo_a", "games_tempo_a")                                                  \
    X(games_tempoB, "Games_TempoB", "games_tempo_b", "games_tempo_b")                                                  \
    X(games_tempoC, "Games_TempoC", "games_tempo_c", "games_tempo_c")                                                  \
    X(games_tempoD, "Games_TempoD", "games_tempo_d", "games_tempo_d")                                                  \
    X(games_tempoE, "Games_TempoE", "games_tempo_e", "games_tempo_e")                                                  \
    X(games_tempoF, "Games_TempoF", "games_tempo_f", "games_tempo_f")                                                  \
    X(games_tempoG, "Games_TempoG", "games_tempo_g", "games_tempo_g")                                                  \
    X(games_tempoH, "Games_TempoH", "games_tempo_h", "games_tempo_h")                                                  \
    X(games_pontosA, "Games_PontosA", "games_pontos_a", "games_pontos_a")                                              \
    X(games_pontosB, "Games_PontosB", "games_pontos_b", "games_pontos_b")                                              \
    X(games_pontosC, "Games_PontosC", "games_pontos_c", "games_pontos_c")                                              \
    X(games_pontosD, "Games_PontosD", "games_pontos_d", "games_pontos_d")                                              \
    X(games_pontosE, "Games_PontosE", "games_pontos_e", "games_pontos_e")                                              \
    X(games_pontosF, "Games_PontosF", "games_pontos_f", "games_pontos_f")                                              \
    X(games_pontosG, "Games_PontosG", "games_pontos_g", "games_pontos_g")                                              \
    X(games_pontosH, "Games_PontosH", "games_pontos_h", "games_pontos_h")                                              \
    X(ar_feitas, "AR_Feitas", "augmented-reality_completude_feito", "ar_feitas")                                       \
    X(ar_total, "AR_Total", "augmented-reality_completude_total", "ar_total")                                          \
    X(ar_tempoA, "AR_TempoA", "augmented-reality_tempo_a", "ar_tempo_a")                                               \
    X(ar_tempoB, "AR_TempoB", "augmented-reality_tempo_b", "ar_tempo_b")                                               \
    X(ar_tempoC, "AR_TempoC", "augmented-reality_tempo_c", "ar_tempo_c")                                               \
    X(cp_feitas, "CP_Feitas", "checkpoints_completude_feito", "cp_feitas")                                             \
    X(cp_total, "CP_Total", "checkpoints_completude_total", "cp_total")                                                \
    X(cp_tempoA, "CP_TempoA", "checkpoints_tempo_a", "cp_tempo_a")                                                     \
    X(cp_tempoB, "CP_TempoB", "checkpoints_tempo_b", "cp_tempo_b")                                                     \
    X(cp_tempoC, "CP_TempoC", "checkpoints_tempo_c", "cp_tempo_c")                                                     \
    X(cp_tempoD, "CP_TempoD", "checkpoints_tempo_d", "cp_tempo_d")                                                     \
    X(cp_tempoE, "CP_TempoE", "checkpoints_tempo_e", "cp_tempo_e")                                                     \
    X(cp_tempoF, "CP_TempoF", "checkpoints_tempo_f", "cp_tempo_f")                                                     \
    X(cp_tempoG, "CP_TempoG", "checkpoints_tempo_g", "cp_tempo_g")                                                     \
    X(cp_tempoH, "CP_TempoH", "checkpoints_tempo_h", "cp_tempo_h")                                                     \
    X(cp_tempoI, "CP_TempoI", "checkpoints_tempo_i", "cp_tempo_i")                                                     \
    X(cp_tempoJ, "CP_TempoJ", "checkpoints_tempo_j", "cp_tempo_j")                                                     \
    X(cp_tempoK, "CP_TempoK", "checkpoints_tempo_k", "cp_tempo_k")                                                     \
    X(cp_tempoL, "CP_TempoL", "checkpoints_tempo_l", "cp_tempo_l")                                                     \
    X(cp_tempoM, "CP_TempoM", "checkpoints_tempo_m", "cp_tempo_m")                                                     \
    X(cp_tempoN, "CP_TempoN", "checkpoints_tempo_n", "cp_tempo_n")                                                     \
    X(cp_tempoO, "CP_TempoO", "checkpoints_tempo_o", "cp_tempo_o")                                                     \
    X(cp_tempoP, "CP_TempoP", "checkpoints_tempo_p", "cp_tempo_p")                                                     \
    X(cp_tempoQ, "CP_TempoQ", "checkpoints_tempo_q", "cp_tempo_q")                                                     \
    X(cp_tempoR, "CP_TempoR", "checkpoints_tempo_r", "cp_tempo_r")                                                     \
    X(cp_tempoS, "CP_TempoS", "checkpoints_tempo_s", "cp_tempo_s")                                                     \
    X(cp_tempoT, "CP_TempoT", "checkpoints_tempo_t", "cp_tempo_t")                                                     \
    X(cp_tempoU, "CP_TempoU", "checkpoints_tempo_u", "cp_tempo_u")                                                     \
    X(cp_pontosA, "CP_PontosA", "checkpoints_pontos_a", "cp_pontos_a")                                                 \
    X(cp_pontosB, "CP_PontosB", "checkpoints_pontos_b", "cp_pontos_b")                                                 \
    X(cp_pontosC, "CP_PontosC", "checkpoints_pontos_c", "cp_pontos_c")                                                 \
    X(cp_pontosD, "CP_PontosD", "checkpoints_pontos_d", "cp_pontos_d")                                                 \
    X(cp_pontosE, "CP_PontosE", "checkpoints_pontos_e", "cp_pontos_e")                                                 \
    X(cp_pontosF, "CP_PontosF", "checkpoints_pontos_f", "cp_pontos_f")                                                 \
    X(cp_pontosG, "CP_PontosG", "checkpoints_pontos_g", "cp_pontos_g")                                                 \
    X(cp_pontosH, "CP_PontosH", "checkpoints_pontos_h", "cp_pontos_h")                                                 \
    X(cp_pontosI, "CP_PontosI", "checkpoints_pontos_i", "cp_pontos_i")                                                 \
    X(cp_pontosJ, "CP_PontosJ", "checkpoints_pontos_j", "cp_pontos_j")                                                 \
    X(cp_pontosK, "CP_PontosK", "checkpoints_pontos_k", "cp_pontos_k")                                                 \
    X(cp_pontosL, "CP_PontosL", "checkpoints_pontos_l", "cp_pontos_l")                                                 \
    X(cp_pontosM, "CP_PontosM", "checkpoints_pontos_m", "cp_pontos_m")                                                 \
    X(cp_pontosN, "CP_PontosN", "checkpoints_pontos_n", "cp_pontos_n")                                                 \
    X(cp_pontosO, "CP_PontosO", "checkpoints_pontos_o", "cp_pontos_o")                                                 \
    X(cp_pontosP, "CP_PontosP", "checkpoints_pontos_p", "cp_pontos_p")                                                 \
    X(cp_pontosQ, "CP_PontosQ", "checkpoints_pontos_q", "cp_pontos_q")                                                 \
    X(cp_pontosR, "CP_PontosR", "checkpoints_pontos_r", "cp_pontos_r")                                                 \
    X(cp_pontosS, "CP_PontosS", "checkpoints_pontos_s", "cp_pontos_s")                                                 \
    X(cp_pontosT, "CP_PontosT", "checkpoints_pontos_t", "cp_pontos_t")                                                 \
    X(cp_pontosU, "CP_PontosU", "checkpoints_pontos_u", "cp_pontos_u")

namespace tavrosk::protocol {

// The four spellings of one number, kept side by side because none can be derived from another by
// a simple rule: games_feitas is "Games_Feitas" in the upload, "games_completude_feito" in the
// download and "games_feitas" in the database. The table fills this aggregate by position, so the
// order of the members here must stay the order of the last three macro arguments, with the member
// name first. All four are string_views, so swapping two would still compile and silently send the
// wrong name.
struct ReportFieldNames {
    // Made from the identifier in the row by the preprocessor, not written as a string, so it
    // cannot drift from the member it names; renaming the member in the list renames this text
    // too.
    std::string_view profile; // "games_tempoA"
    // Mixed case is part of the name: the block prefix is "Games", "AR" or "CP", and an exact
    // comparison with "games_tempoa" would fail.
    std::string_view upload; // "Games_TempoA"
    // Differs from the column in more than case for some rows: the ar rows begin with
    // "augmented-reality_" and the cp rows with "checkpoints_". The hyphen also means that such a
    // name cannot serve as a C++ identifier, which is why the list carries it as a string.
    std::string_view download; // "games_tempo_a"
    // Equal to the download name for the games times and points, but not for the games totals nor
    // for the ar and cp rows, so code tried only on a row such as games_tempoA would not show that
    // the two had been mixed up.
    std::string_view column; // "games_tempo_a"
};

// Builds one braced initialiser per row. The # turns the bare first argument into a string, so
// X(games_tempoA, "Games_TempoA", ...) gives { "games_tempoA", "Games_TempoA", "games_tempo_a",
// "games_tempo_a" }. The comma after the brace separates the rows, and the one left after the last
// row is allowed in an initialiser list. The macro is undefined right after its single use, so it
// does not leak into the files that include this header.
#define TAVROSK_REPORT_FIELD_NAMES(member, upload, download, column) { #member, upload, download, column },
// The array takes its length from the list, so a new row needs no change here. Row 0 is
// games_feitas, row 2 is games_tempoA, row 10 is games_pontosA and row 66, the last, is
// cp_pontosU. The views point at string literals, which live as long as the program, so copying a
// view out of the table is fine. Being inline, the table is one object shared by the source files
// that include it.
inline constexpr ReportFieldNames kReportFields[] = { TAVROSK_REPORT_FIELDS(TAVROSK_REPORT_FIELD_NAMES) };
#undef TAVROSK_REPORT_FIELD_NAMES

// Counted from the table at compile time, so it can size an array that runs parallel to the rows:
// 18 for games, 5 for ar and 44 for cp make 67. Valid indexes are 0 to 66.
inline constexpr std::size_t kReportFieldCount = std::size(kReportFields);

} // namespace tavrosk::protocol
