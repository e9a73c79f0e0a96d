#!/usr/bin/python3
"""Writes the scenes of the word levels and of the colour board from their lesson tables.

    tools/make-cell-scenes.py            writes the two scenes
    tools/make-cell-scenes.py --check    exits 1 naming each scene that differs from its table

The word hunt of world 1, stage 2 ("checkpoint2") and the colour-sorting board ("ar3_etapa2",
the second stage of the farm-or-wild activity once the camera activities are built) are made
from LEVELS and BOARD below: change a word, a translation or a colour in its row and run this
script, then check the scenes in. The pictures and voices they name come from
tools/assets/pictures-cells.tsv and tools/assets/voices-cells.txt (tools/make-pictures.py,
tools/make-voices.py). Tests and CI never run this.
"""
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENES = os.path.join(ROOT, "content", "scenes")

# One row a level: the English prompt, its Portuguese line, the header picture, and the words
# with their translations (right answers) or None (distractors).
LEVELS = [
    ("Find the animals.", "Encontre os animais.", "cat",
     [("cat", "gato"), ("book", None), ("dog", "cachorro"), ("red", None), ("bird", "pássaro"), ("jump", None),
      ("fish", "peixe")]),
    ("Find the colours.", "Encontre as cores.", "palette",
     [("cow", None), ("red", "vermelho"), ("blue", "azul"), ("pencil", None), ("green", "verde"), ("swim", None),
      ("yellow", "amarelo")]),
    ("Find the action words.", "Encontre as palavras de ação (verbos).", "runner",
     [("run", "correr"), ("ball", None), ("jump", "pular"), ("purple", None), ("swim", "nadar"), ("duck", None),
      ("eat", "comer")]),
    ("Find the things.", "Encontre as coisas (substantivos).", "backpack",
     [("sing", None), ("book", "livro"), ("pencil", "lápis"), ("read", None), ("ball", "bola"), ("blue", None),
      ("kite", "pipa")]),
]
WRONGS_TO_NEXT_LEVEL = 3  # three wrong words end a level and show the rest
FADE_TIME = 0.4

# The colour board: the cells in the order of the board's completion check, with the colour
# that belongs there (its English name is the item's drop name), and the tray's items by their
# Portuguese names. drop2, drop3 and drop6 make the cool-colours box: any cool colour is right
# in any of its cells.
BOARD_WARM = [("drop1", "red"), ("drop4", "yellow"), ("drop5", "orange")]
BOARD_COOL = [("drop2", "green"), ("drop3", "blue"), ("drop6", "purple")]
BOARD_ITEMS = [  # tray order: item name, drop name, picture
    ("azul", "blue", "blue"), ("vermelho", "red", "red"), ("roxo", "purple", "purple"),
    ("amarelo", "yellow", "yellow"), ("verde", "green", "green"), ("laranja", "orange", "orange_card"),
]


def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")


def voice(text):
    return "sounds/words/" + slug(text) + ".ogg"


def rect(pos=(0, 0), size=(0, 0), anchor=None, pivot=None):
    r = {"pos": list(pos), "size": list(size)}
    if anchor:
        r["anchor_min"] = r["anchor_max"] = list(anchor)
    if pivot:
        r["pivot"] = list(pivot)
    return r


def label(name, text, size, colour, pos=(0, 0), box=None, bold=False):
    o = {"name": name, "rect": {"fill": True} if box is None else rect(pos, box), "label": {
        "text": text, "size": size, "color": colour}}
    if bold:
        o["label"]["bold"] = True
    return o


def button(name, text, pos, size, colour, on_click):
    return {"name": name, "rect": rect(pos, size), "picture": {"color": colour, "radius": 48},
            "button": {"on_click": on_click}, "children": [label("Label", text, 62, "#ffffff", bold=True)]}


def services():
    # The loading overlay, the message popup and the service object every recording scene has.
    return [{"prefab": "prefabs/loading.json"}, {"prefab": "prefabs/message_popup.json"},
            {"name": "Services", "behaviours": [{"class": "FunctionsClass", "fields": {
                "loading": "Loading", "popupErro": "Popup", "StartCount": True}}]},
            {"name": "BackKey", "behaviours": [{"class": "SceneControl"}]}]


def top_bar(title):
    return {"name": "TopBar", "rect": {"anchor_min": [0, 1], "anchor_max": [1, 1], "pivot": [0.5, 1],
                                       "size": [0, 220]},
            "picture": {"color": "#2b6cb0"}, "children": [label("Title", title, 70, "#ffffff", bold=True)]}


def falling_stars(count, speed):
    # Pale stars that drift down behind the game and start again at the top.
    return [{"name": f"Star{i + 1}", "rect": rect((0, 1060 + 190 * i), (70 + 14 * (i % 3), 70 + 14 * (i % 3))),
             "picture": {"sprite": "pictures/star.png", "color": "#ffffff99", "raycast": False},
             "behaviours": [{"class": "Mover", "fields": {
                 "speed": speed - 25 * (i % 3), "xPos": [-480, 480], "minYPos": -1060}}]}
            for i in range(count)]


def word_button(word, answer):
    fields = {"buttonText": "./Word", "isRightAnswer": answer is not None, "fadeTime": FADE_TIME}
    children = [label("Word", word, 62, "#2d3748", bold=True)]
    if answer is not None:
        fields["answerText"] = "./Answer"
        children.append(label("Answer", answer + " ✓", 44, "#2f855a", bold=True))
    children.append({"name": "Voice", "sound": {"clip": voice(word)}})
    return {"name": "Word_" + slug(word), "rect": rect(size=(300, 170)),
            "picture": {"color": "#ffffff", "radius": 40},
            "button": {"on_click": [{"call": "WordButtonBehaviour.Click", "on": "."}, {"play": "./Voice"}]},
            "animator": {"states": [{"name": "Wrong", "when": "trigger:Wrong", "effect": "shake", "duration": 0.5,
                                     "on_end": [{"call": "WordButtonBehaviour.EndAnimation", "on": "."}]}]},
            "behaviours": [{"class": "WordButtonBehaviour", "fields": fields}], "children": children}


def level(index, prompt, portuguese, picture, words):
    rights = sum(1 for _, answer in words if answer is not None)
    return {"name": f"Level{index + 1}", "rect": {"fill": True},
            "behaviours": [
                {"class": "Level", "fields": {
                    "rightsToNextLevel": rights, "wrongsToNextLevel": WRONGS_TO_NEXT_LEVEL,
                    "rightAudio": "Canvas/Game/RightSound", "wrongAudio": "Canvas/Game/WrongSound"}},
                {"class": "WordSelectionManager"}],
            "children": [
                {"name": "Picture", "rect": rect((-430, 470), (140, 140)),
                 "picture": {"sprite": f"pictures/{picture}.png", "preserve_aspect": True, "raycast": False}},
                label("Prompt", prompt, 58, "#2b6cb0", (0, 500), (700, 90), bold=True),
                label("Portuguese", portuguese, 42, "#4a5568", (0, 420), (700, 80)),
                {"name": "Listen", "rect": rect((430, 470), (110, 110)),
                 "picture": {"sprite": "pictures/speaker.png", "preserve_aspect": True},
                 "button": {"on_click": [{"play": "./Voice"}]},
                 "children": [{"name": "Voice", "sound": {"clip": voice(prompt), "play_on_start": True}}]},
                {"name": "Words", "rect": rect((0, -60), (1000, 760)), "row": {"spacing": 36},
                 "children": [word_button(w, a) for w, a in words]},
            ]}


def popup_animation(sprite, pos):
    return {"shown": False, "rect": rect(pos, (150, 150)),
            "picture": {"sprite": sprite, "raycast": False},
            "animator": {"states": [{"name": "Show", "when": "int:anima=1", "effect": "bounce", "duration": 0.8,
                                     "on_end": [{"set_int": ".", "param": "anima", "value": 0}, {"hide": "."}]}]}}


def checkpoint2():
    levels = [level(i, *row) for i, row in enumerate(LEVELS)]
    score = {"name": "Score", "tag": "Highscore", "rect": rect((370, 640), (280, 130)),
             "picture": {"color": "#ffffff", "radius": 40, "raycast": False},
             "behaviours": [{"class": "HighscoreController", "fields": {
                 "plus": "Canvas/Score/Plus", "minus": "Canvas/Score/Minus", "scoreText": "Canvas/Score/ScoreText"}}],
             "children": [label("Caption", "Pontos", 38, "#4a5568", (0, 38), (260, 46)),
                          label("ScoreText", "0", 64, "#2b6cb0", (0, -18), (260, 80), bold=True),
                          dict(name="Plus", **popup_animation("pictures/plus10.png", (-230, 0))),
                          dict(name="Minus", **popup_animation("pictures/minus10.png", (-230, 0)))]}
    end_panel = {"name": "EndPanel", "shown": False, "rect": rect((0, -60), (940, 760)),
                 "picture": {"color": "#ffffff", "radius": 48},
                 "children": [
                     {"name": "Trophy", "rect": rect((0, 200), (260, 260)),
                      "picture": {"sprite": "pictures/trophy.png", "preserve_aspect": True, "raycast": False}},
                     label("Text", "Muito bem! Você achou as palavras.", 56, "#2d3748", (0, -20), (860, 150),
                           bold=True),
                     {"name": "Voice", "sound": {"clip": voice("Well done!"), "play_on_start": True}},
                     button("Close", "Fechar", (0, -260), (460, 150), "#2f855a",
                            [{"call": "DisableObj.Disable", "on": "Canvas/EndPanel"}])],
                 "behaviours": [{"class": "DisableObj"}]}
    canvas = {"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Background", "rect": {"fill": True}, "picture": {"color": "#fef6e4"}},
        *falling_stars(5, -90),
        top_bar("Caça-palavras"),
        score,
        {"name": "Game", "rect": {"fill": True},
         "behaviours": [{"class": "LevelsManager", "fields": {
             "levels": [f"Canvas/Game/Level{i + 1}" for i in range(len(levels))], "startingLevel": 0,
             "nextButton": "Canvas/NextButton", "endLevel": "Canvas/Game/EndSound",
             "OnFinishedAllLevels": [{"call": "LevelsResult.Record", "on": "Result"},
                                     {"show": "Canvas/EndPanel"}]}}],
         "children": [{"name": "RightSound", "sound": {"clip": "sounds/fx/right.ogg"}},
                      {"name": "WrongSound", "sound": {"clip": "sounds/fx/wrong.ogg"}},
                      {"name": "EndSound", "sound": {"clip": "sounds/fx/end.ogg"}}, *levels]},
        {**button("NextButton", "Próximo", (240, -800), (440, 160), "#2f855a",
                  [{"call": "LevelsManager.GoToNextLevel"}]), "shown": False},
        button("BtnVoltar", "Voltar", (-280, -800), (360, 160), "#718096", [{"call": "GoBackToMenu.GoToMenu"}]),
        end_panel,
    ]}
    return {"note": "Made by tools/make-cell-scenes.py from its lesson table; edit the table, not this file.",
            "objects": [canvas, *services(),
                        {"name": "Screen", "behaviours": [{"class": "GoBackToMenu", "fields": {"loading": "Loading"}}]},
                        {"name": "Result", "behaviours": [{"class": "LevelsResult", "fields": {
                            "Functions": "Services", "highscore": "Canvas/Score", "timeField": "cp_tempoB",
                            "pointsField": "cp_pontosB", "doneField": "cp_feitas"}}]}]}


def cell(name, cell_type, colour_word=None, caption=None, pos=(0, 0)):
    # cell_type: 0 swap, 1 drop only, 2 drag only.
    fields = {"cellType": cell_type, "empty": [1, 1, 1, 1], "full": [0.94, 0.97, 1, 1]}
    if colour_word:
        fields.update(whatIsMyDrop=colour_word, dargOK=False)
    children = [label("Caption", caption, 46, "#2d3748", (0, -135), (240, 60), bold=True)] if caption else []
    return {"name": name, "rect": rect(pos, (220, 220)), "picture": {"color": "#ffffff", "radius": 36},
            "behaviours": [{"class": "DragAndDropCell", "fields": fields}], "children": children}


def item(name, drop_name, picture):
    return {"name": name, "rect": rect(size=(180, 180)),
            "picture": {"sprite": f"pictures/{picture}.png", "preserve_aspect": True},
            "behaviours": [{"class": "DragAndDropItem", "fields": {
                "dropName": drop_name, "audioClip": voice(drop_name)}}]}


def colour_board():
    xs = [-300, 0, 300]
    warm = [cell(n, 1, w, w, (x, 420)) for (n, w), x in zip(BOARD_WARM, xs)]
    cool = [cell(n, 1, w, None, (x, -40)) for (n, w), x in zip(BOARD_COOL, xs)]
    # The tray is a palette: each colour can be taken again, so a colour dropped over another in
    # a cell (which takes the old one away) never leaves the board without it.
    tray = []
    for i, row in enumerate(BOARD_ITEMS):
        c = cell(f"tray{i + 1}", 2)
        c["rect"] = rect((-415 + 166 * i, -420), (156, 156))
        c["behaviours"][0]["fields"]["unlimitedSource"] = True
        c["children"] = [{**item(*row), "rect": rect(size=(136, 136))}]
        tray.append(c)
    board = {"name": "Board", "rect": {"fill": True},
             "sound": {"clip": ""},
             "behaviours": [{"class": "DragAndDropGame", "fields": {
                 "drops": [f"Canvas/Board/{n}" for n, _ in BOARD_WARM + BOARD_COOL]}},
                 {"class": "DummyControlUnit"}],
             "children": [
                 label("WarmTitle", "Warm colours · cores quentes", 50, "#c05621", (0, 580), (900, 70), bold=True),
                 *warm,
                 {"name": "CoolBox", "rect": rect((0, 10), (960, 340)), "picture": {
                     "color": "#bee3f8", "radius": 40, "raycast": False}},
                 label("CoolTitle", "Cool colours · cores frias", 50, "#2c5282", (0, 130), (900, 70), bold=True),
                 *cool,
                 {"name": "Tray", "rect": rect((0, -420), (1020, 200)), "picture": {
                     "color": "#e2e8f0", "radius": 40, "raycast": False}},
                 *tray]}
    canvas = {"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Background", "rect": {"fill": True}, "picture": {"color": "#fef6e4"}},
        *falling_stars(4, -80),
        top_bar("Cores: arraste cada cor"),
        label("Prompt", "Drag each colour to its name.", 54, "#2b6cb0", (-40, 675), (900, 90), bold=True),
        {"name": "Listen", "rect": rect((460, 675), (100, 100)),
         "picture": {"sprite": "pictures/speaker.png", "preserve_aspect": True},
         "button": {"on_click": [{"play": "./Voice"}]},
         "children": [{"name": "Voice", "sound": {"clip": voice("Drag each colour to its name."),
                                                   "play_on_start": True}}]},
        board,
        button("BtnVoltar", "Voltar", (0, -800), (420, 150), "#718096", [{"call": "ComingSoon.Voltar"}]),
    ]}
    return {"note": "Made by tools/make-cell-scenes.py from its board table; edit the table, not this file.",
            "objects": [canvas, *services(),
                        {"name": "Screen", "behaviours": [{"class": "ComingSoon", "fields": {
                            "loading": "Loading", "backScene": "ar-menu"}}]}]}


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit(__doc__)
    stale = []
    for name, scene in (("checkpoint2", checkpoint2()), ("ar3_etapa2", colour_board())):
        path = os.path.join(SCENES, name + ".json")
        text = json.dumps(scene, ensure_ascii=False, indent=1) + "\n"
        if check:
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    stale.append(path)
            continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        print(path)
    for path in stale:
        print(f"{path} differs from its table in tools/make-cell-scenes.py", file=sys.stderr)
    sys.exit(1 if stale else 0)


if __name__ == "__main__":
    main()
