"""The word hunt of world 1, stage 2 ("checkpoint2") and the colour-sorting board
("ar3_etapa2", the second stage of the farm-or-wild activity, which "ar3" also holds), each
from its lesson content/lessons/NAME.txt. The pictures and voices they name come from
tools/assets/pictures-cells.tsv and tools/assets/voices-cells.txt."""
import sys

from .common import (BLUE, FILL, GREEN, GREY, Lesson, back_key, button, call, fx, instruction_speaker, note, obj, pair,
                     picture, rect, services, slug, spoken, sprite, text)

WRONGS_TO_NEXT_LEVEL = 3  # three wrong words end a level and show the rest
FADE_TIME = 0.4
WORD = "#2d3748"
# These scenes' buttons: larger captions and rounder corners than the games'.
BIG = {"font": 62, "radius": 48, "caption_name": "Label"}


def top_bar(title):
    return {"name": "TopBar", "rect": {"anchor_min": [0, 1], "anchor_max": [1, 1], "pivot": [0.5, 1],
                                       "size": [0, 220]},
            "picture": {"color": BLUE}, "children": [text("Title", title, font=70, colour="#ffffff", bold=True)]}


def listen(words, pos, size):
    # The speaker that says the scene's prompt, once when it opens and again at each press.
    return obj("Listen", rect=rect(pos, size), picture=sprite("speaker"), button={"on_click": [{"play": "./Voice"}]},
               children=[obj("Voice", sound={"clip": spoken(words), "play_on_start": True})])


def falling_stars(count, speed):
    # Pale stars that drift down behind the game and start again at the top.
    return [obj(f"Star{i + 1}", rect=rect((0, 1060 + 190 * i), (70 + 14 * (i % 3), 70 + 14 * (i % 3))),
                picture={"sprite": "pictures/star.png", "color": "#ffffff99", "raycast": False},
                behaviours=[{"class": "Mover", "fields": {
                    "speed": speed - 25 * (i % 3), "xPos": [-480, 480], "minYPos": -1060}}])
            for i in range(count)]


def background():
    return obj("Background", rect=FILL, picture={"color": "#fef6e4"})


def back_button(pos, size, on_click):
    return button("BtnVoltar", pos, size, on_click, "Voltar", GREY, **BIG)


# --- the word hunt ---------------------------------------------------------------------------


def word_button(word, answer):
    fields = {"buttonText": "./Word", "isRightAnswer": answer is not None, "fadeTime": FADE_TIME}
    children = [text("Word", word, font=62, colour=WORD, bold=True)]
    if answer is not None:
        fields["answerText"] = "./Answer"
        children.append(text("Answer", answer + " ✓", font=44, colour=GREEN, bold=True))
    children.append(obj("Voice", sound={"clip": spoken(word)}))
    return obj("Word_" + slug(word), rect=rect(size=(300, 170)), picture={"color": "#ffffff", "radius": 40},
               button={"on_click": [call("WordButtonBehaviour.Click", "."), {"play": "./Voice"}]},
               animator={"states": [{"name": "Wrong", "when": "trigger:Wrong", "effect": "shake", "duration": 0.5,
                                     "on_end": [call("WordButtonBehaviour.EndAnimation", ".")]}]},
               behaviours=[{"class": "WordButtonBehaviour", "fields": fields}], children=children)


def level(index, row):
    words = [pair(w) for w in row["words"]]
    rights = sum(1 for _, answer in words if answer is not None)
    if not rights or rights == len(words):
        sys.exit(f"{row['where']}: a level needs right words (\"word = translation\") and wrong ones")
    return obj(f"Level{index + 1}", rect=FILL,
               behaviours=[
                   {"class": "Level", "fields": {
                       "rightsToNextLevel": rights, "wrongsToNextLevel": WRONGS_TO_NEXT_LEVEL,
                       "rightAudio": "Canvas/Game/RightSound", "wrongAudio": "Canvas/Game/WrongSound"}},
                   {"class": "WordSelectionManager"}],
               children=[
                   picture("Picture", slug(row["picture"]), (-430, 470), (140, 140)),
                   text("Prompt", row["prompt"], (0, 500), (700, 90), 58, BLUE, True),
                   text("Portuguese", row["portuguese"], (-20, 420), (600, 80), 42, "#4a5568", None),
                   listen(row["prompt"], (440, 505), (130, 130)),
                   instruction_speaker(row["portuguese"], (440, 360)),
                   obj("Words", rect=rect((0, -90), (1000, 700)), row={"spacing": 36},
                       children=[word_button(w, a) for w, a in words]),
               ])


def popup_animation(sprite_path, pos):
    return {"shown": False, "rect": rect(pos, (150, 150)),
            "picture": {"sprite": sprite_path, "raycast": False},
            "animator": {"states": [{"name": "Show", "when": "int:anima=1", "effect": "bounce", "duration": 0.8,
                                     "on_end": [{"set_int": ".", "param": "anima", "value": 0}, {"hide": "."}]}]}}


LEVEL_COLUMNS = ["prompt", "portuguese", "picture", "words[]"]


def checkpoint2(lesson):
    levels = [level(i, row) for i, row in enumerate(lesson.table(LEVEL_COLUMNS))]
    score = {"name": "Score", "tag": "Highscore", "rect": rect((370, 645), (280, 130)),
             "picture": {"color": "#ffffff", "radius": 40, "raycast": False},
             "behaviours": [{"class": "HighscoreController", "fields": {
                 "plus": "Canvas/Score/Plus", "minus": "Canvas/Score/Minus", "scoreText": "Canvas/Score/ScoreText"}}],
             "children": [text("Caption", "Pontos", (0, 40), (260, 46), 36, "#4a5568", None),
                          text("ScoreText", "0", (0, -22), (260, 80), 60, BLUE, True),
                          dict(name="Plus", **popup_animation("pictures/plus10.png", (-230, 0))),
                          dict(name="Minus", **popup_animation("pictures/minus10.png", (-230, 0)))]}
    canvas = obj("Canvas", canvas={}, rect={}, children=[
        background(),
        *falling_stars(5, -90),
        top_bar(lesson.keys["title"]),
        score,
        obj("Game", rect=FILL,
            behaviours=[{"class": "LevelsManager", "fields": {
                "levels": [f"Canvas/Game/Level{i + 1}" for i in range(len(levels))], "startingLevel": 0,
                "nextButton": "Canvas/NextButton", "endLevel": "Canvas/Game/EndSound",
                "OnFinishedAllLevels": [call("LevelsResult.Record", "Result"), {"show": "Canvas/EndPanel"}]}}],
            children=[fx("RightSound", "right"), fx("WrongSound", "wrong"), fx("EndSound", "end"), *levels]),
        {**button("NextButton", (240, -800), (440, 160), [call("LevelsManager.GoToNextLevel")], "Próximo", GREEN,
                  **BIG), "shown": False},
        back_button((-280, -800), (360, 160), [call("GoBackToMenu.GoToMenu")]),
        end_panel(lesson.keys["end"], "Canvas"),
    ])
    return {"note": note(lesson.name),
            "objects": [canvas, *services(start_clock=True), back_key(),
                        obj("Screen", behaviours=[{"class": "GoBackToMenu", "fields": {"loading": "Loading"}}]),
                        obj("Result", behaviours=[{"class": "LevelsResult", "fields": {
                            "Functions": "Services", "highscore": "Canvas/Score", "timeField": "cp_tempoB",
                            "pointsField": "cp_pontosB", "doneField": "cp_feitas"}}])]}


def end_panel(words, root):
    """What a finished board says, over it, until the child closes it; root: the path of its parent."""
    return {"name": "EndPanel", "shown": False, "rect": rect((0, -60), (940, 760)),
            "picture": {"color": "#ffffff", "radius": 48},
            "children": [
                picture("Trophy", "trophy", (0, 200), (260, 260)),
                text("Text", words, (0, -20), (860, 150), 56, WORD, True),
                obj("Voice", sound={"clip": spoken("Well done!"), "play_on_start": True}),
                button("Close", (0, -260), (460, 150), [call("DisableObj.Disable", f"{root}/EndPanel")],
                       "Fechar", GREEN, **BIG)],
            "behaviours": [{"class": "DisableObj"}]}


def points(name):
    """What one run of the word hunt can score: (least, most). Every word is pressed at most once
    (it blocks itself), a right one for 10 and a wrong one for -10, and a level that ends shows
    the rest but keeps every word's block."""
    words = [pair(w) for r in Lesson(name, CELLS[name][1]).table(LEVEL_COLUMNS) for w in r["words"]]
    rights = sum(1 for _, answer in words if answer is not None)
    return -10 * (len(words) - rights), 10 * rights


# --- the colour board ------------------------------------------------------------------------


def cell(name, cell_type, colour_word=None, caption=None, pos=(0, 0)):
    # cell_type: 0 swap, 1 drop only, 2 drag only.
    fields = {"cellType": cell_type, "empty": [1, 1, 1, 1], "full": [0.94, 0.97, 1, 1]}
    if colour_word:
        fields.update(whatIsMyDrop=colour_word, dargOK=False)
    children = [text("Caption", caption, (0, -135), (240, 60), 46, WORD, True)] if caption else []
    # "children" stays even when empty: the tray's cells fill it with their item.
    return {"name": name, "rect": rect(pos, (220, 220)), "picture": {"color": "#ffffff", "radius": 36},
            "behaviours": [{"class": "DragAndDropCell", "fields": fields}], "children": children}


def item(name, drop_name, pic):
    return obj(name, rect=rect(size=(180, 180)), picture=sprite(pic),
               behaviours=[{"class": "DragAndDropItem", "fields": {
                   "dropName": drop_name, "audioClip": spoken(drop_name)}}])


def colour_board_stage(lesson, root="Canvas"):
    """The board's prompt, its speaker and the board itself, for a canvas at path root: the
    scene "ar3_etapa2" is made of it, and so is the second stage of "ar3"."""
    rows = lesson.table(["cell", "box", "colour", "portuguese", "picture"])
    boxes = {"warm": [], "cool": []}
    for r in rows:
        if r["box"] not in boxes:
            sys.exit(f"{r['where']}: the box is warm or cool")
        boxes[r["box"]].append((r["cell"], r["colour"]))
    if [len(b) for b in boxes.values()] != [3, 3]:
        sys.exit(f"{lesson.name}: the board has three warm cells and three cool ones")
    by_name = {r["portuguese"]: r for r in rows}
    tray_names = [x.strip() for x in lesson.keys["tray"].split(",")]
    if sorted(tray_names) != sorted(by_name):
        sys.exit(f"{lesson.name}: \"tray:\" names each colour's Portuguese name once")
    xs = [-300, 0, 300]
    # Each cell is captioned with the colour that belongs there (a cool cell takes any cool one too).
    warm = [cell(n, 1, w, w, (x, 420)) for (n, w), x in zip(boxes["warm"], xs)]
    cool = [cell(n, 1, w, w, (x, -40)) for (n, w), x in zip(boxes["cool"], xs)]
    # The tray is a palette: each colour can be taken again, so a colour dropped over another in
    # a cell (which takes the old one away) never leaves the board without it.
    tray = []
    for i, name in enumerate(tray_names):
        r = by_name[name]
        c = cell(f"tray{i + 1}", 2)
        c["rect"] = rect((-415 + 166 * i, -420), (156, 156))
        c["behaviours"][0]["fields"]["unlimitedSource"] = True
        c["children"] = [{**item(name, r["colour"], slug(r["picture"])), "rect": rect(size=(136, 136))}]
        tray.append(c)
    board = obj("Board", rect=FILL,
                sound={"clip": ""},
                behaviours=[{"class": "DragAndDropGame", "fields": {
                    "drops": [f"{root}/Board/{n}" for n, _ in boxes["warm"] + boxes["cool"]],
                    "OnGameComplete": [{"show": f"{root}/EndPanel"}]}},
                    {"class": "DummyControlUnit"}],
                children=[
                    text("WarmTitle", lesson.keys["warm"], (0, 580), (900, 70), 50, "#c05621", True),
                    *warm,
                    # Deep enough to hold its cells' captions.
                    obj("CoolBox", rect=rect((0, -20), (960, 400)), picture={
                        "color": "#bee3f8", "radius": 40, "raycast": False}),
                    text("CoolTitle", lesson.keys["cool"], (0, 130), (900, 70), 50, "#2c5282", True),
                    *cool,
                    obj("Tray", rect=rect((0, -420), (1020, 200)), picture={
                        "color": "#e2e8f0", "radius": 40, "raycast": False}),
                    *tray])
    prompt = lesson.keys["prompt"]
    return [text("Prompt", prompt, (-60, 675), (860, 90), 54, BLUE, True), listen(prompt, (455, 675), (130, 130)),
            board, end_panel(lesson.keys["end"], root)]


def colour_board(lesson):
    canvas = obj("Canvas", canvas={}, rect={}, children=[
        background(),
        *falling_stars(4, -80),
        top_bar(lesson.keys["title"]),
        *colour_board_stage(lesson),
        back_button((0, -800), (420, 150), [call("ComingSoon.Voltar")]),
    ])
    return {"note": note(lesson.name),
            "objects": [canvas, *services(start_clock=True), back_key(),
                        obj("Screen", behaviours=[{"class": "ComingSoon", "fields": {
                            "loading": "Loading", "backScene": "ar-menu"}}])]}


# Each scene with the keys its lesson must have.
CELLS = {
    "checkpoint2": (checkpoint2, ("title", "end")),
    "ar3_etapa2": (colour_board, ("title", "prompt", "warm", "cool", "tray", "end")),
}
