"""The checkpoint quests: the world chooser "checkpoint_intro", the stage choosers
"checkpoint_menu1" .. "checkpoint_menu4" (all from content/lessons/checkpoint_intro.txt and the
stages' titles) and the nineteen stages, each from its lesson content/lessons/NAME.txt.

Every stage shares one frame (stage_frame): the top bar with the back control and the score
board, the Portuguese instruction with its speaker, the English sound button, the five screens
under "Telas" with the cover, the next control, the badges, the end card, the sounds, the
service object and the back key. A stage's row of content/lessons/checkpoint_stages.txt says
which behaviour fields and which answer bindings its class needs, and the same row, written out
as C++ (SOURCES), is the app's row of the stage; the lessons say what the screens ask.
"""
import sys

from .common import (BLUE, CARD, FILL, GREEN, GREY, INK, RED, Lesson, back_key, button, call, fx,
                     instruction_speaker, note, obj, pair, picture, rect, services, slug, spoken, sprite,
                     text)
from .games import badge, shuffled

# What a right answer opens, and the mechanisms (content/lessons/checkpoint_stages.txt).
PLAIN, COVER, COVER_NEXT, REVEAL, TIMED = "plain", "cover", "cover+next", "reveal", "timed"
BOARD, GROUPS, COUNTDOWN, LEVELS = "board", "groups", "countdown", "levels"
RIGHTS = {PLAIN: "Plain", COVER: "Cover", COVER_NEXT: "CoverNext", REVEAL: "Reveal", TIMED: "Timed"}
SOUNDS = {"none": "None", "now": "Now", "delayed": "Delayed"}
MECHANISMS = {"question": "None", BOARD: "MatchingBoard", COUNTDOWN: "Countdown", GROUPS: "AnswerGroups"}
OPTIONS = ("end hides button", "switch shows button", "groups after feedback")


def stage_table():
    """The stages' rows, each with its stage number inside its world."""
    lesson = Lesson("checkpoint_stages", ())
    rows = lesson.table(["scene", "world", "letter", "right", "sound", "button", "mechanism", "options[]"])
    counts = {}
    for r in rows:
        where = r["where"]
        r["world"] = int(r["world"])
        counts[r["world"]] = r["stage"] = counts.get(r["world"], 0) + 1
        r["options"] = [o for o in r["options"] if o != "-"]
        if r["mechanism"] != LEVELS and (r["right"] not in RIGHTS or r["sound"] not in SOUNDS
                                         or r["mechanism"] not in MECHANISMS
                                         or any(o not in OPTIONS for o in r["options"])):
            sys.exit(f"{where}: unknown right answer, sound, mechanism or option")
        if (r["right"] == TIMED) != (r["mechanism"] == COUNTDOWN):
            sys.exit(f"{where}: a timed right answer is the countdown's, and only its")
        if len(r["letter"]) != 1 or not "A" <= r["letter"] <= "U":
            sys.exit(f"{where}: the report letter is one of A to U")
    return rows


STAGE_ROWS = stage_table()
# The stages this module builds (the word hunt's levels are cells.py's), and every stage of each
# world in the order of its buttons.
STAGES = {r["scene"]: r for r in STAGE_ROWS if r["mechanism"] != LEVELS}
WORLD_STAGES = {}
for _r in STAGE_ROWS:
    WORLD_STAGES.setdefault(_r["world"], []).append(_r["scene"])

# The play area of a stage: under the top bar and the instruction.
AREA = rect(pos=(0, -200), size=(0, -400), amin=(0, 0), amax=(1, 1))
TELAS = "Canvas/Telas"
# Where a stage's score badges pop in: above the question, clear of its picture and speaker.
BADGE = (250, 410)


def top_bar(title, back_call):
    return obj("TopBar", rect=rect((0, 0), (0, 220), (0, 1), (1, 1), (0.5, 1)), picture={"color": BLUE}, children=[
        obj("Title", rect=rect((-40, 0), (-600, 0), (0, 0), (1, 1)),
            label={"text": title, "size": 56, "color": "#ffffff", "bold": True}),
        obj("Voltar", rect=rect((24, -40), (220, 140), (0, 1), (0, 1), (0, 1)),
            picture={"color": "#1a365d", "radius": 36}, button={"on_click": [back_call]},
            children=[text("Texto", "Voltar", font=50, colour="#ffffff", bold=True)]),
    ])


def instruction(line, y=650):
    """The Portuguese line for the child, with the speaker that reads it."""
    return obj("Instrucao", rect=rect((0, y), (1040, 150)), picture={"color": "#ffffffcc", "radius": 30}, children=[
        text("Texto", line, (-70, 0), (860, 140), 42, INK),
        instruction_speaker(line, (440, 0)),
    ])


# --- the world chooser and the stage choosers --------------------------------------------------


def worlds():
    lesson = Lesson("checkpoint_intro", ("title", "intro", "chooser_ship", "chooser_rocket"))
    rows = lesson.table(["world", "name", "theme", "picture", "colour", "scene", "class", "departure", "castles"])
    if [r["world"] for r in rows] != [str(w) for w in range(1, len(rows) + 1)] or len(rows) != len(WORLD_STAGES):
        sys.exit(f"{lesson.name}: one row a world, 1 to {len(WORLD_STAGES)} in order, as the stage table has")
    for r in rows:
        if r["departure"] not in ("ship_sound", "ship_horn") or r["castles"] not in ("castles", "-"):
            sys.exit(f"{r['where']}: the departure sound is ship_sound or ship_horn; castles or -")
    return lesson, rows


def stage_title(name):
    return Lesson(name, ("title",)).keys["title"]


def checkpoint_intro():
    lesson, rows = worlds()
    buttons = []
    for k, r in enumerate(rows):
        y = 160 - k * 250
        buttons.append(obj(f"Mundo{k + 1}", rect=rect((0, y), (920, 220)), picture={"color": r["colour"], "radius": 40},
                           button={"on_click": [call(f"checkpoint_intro.Click{k + 1}", "Screen")]}, children=[
            picture("Figura", r["picture"], (-340, 0), (180, 180)),
            text("Nome", f"{k + 1}. {r['name']}", (80, 40), (700, 90), 52, INK, True),
            text("Tema", r["theme"], (80, -45), (700, 70), 40, GREY),
        ]))
    canvas = obj("Canvas", canvas={}, rect={}, children=[
        obj("Background", rect=FILL, picture={"color": "#fef6e4"}),
        top_bar(lesson.keys["title"], call("checkpoint_intro.gotoMenu", "Screen")),
        instruction(lesson.keys["intro"]),
        # The behaviour writes the count into the label of the first child.
        obj("Planets", rect=rect((0, 430), (760, 200)), picture={"color": BLUE, "radius": 40}, children=[
            obj("Contador", rect=rect((-220, 0), (260, 180)),
                label={"text": "00", "size": 110, "color": "#ffffff", "bold": True}),
            text("Rotulo", f"de {len(STAGE_ROWS)} etapas visitadas", (130, 0), (460, 160), 44, "#ffffff", True),
        ]),
        *buttons,
    ])
    return {
        "note": note(lesson.name),
        "objects": [canvas, {"prefab": "prefabs/loading.json"},
                    obj("Screen", behaviours=[{"class": "checkpoint_intro",
                                               "fields": {"planets": "Canvas/Planets", "loading": "Loading"}}]),
                    back_key()],
    }


def stage_chooser(world):
    lesson, rows = worlds()
    r = rows[world - 1]
    cls, departure, castles = r["class"], r["departure"], r["castles"] == "castles"
    stages = []
    # The buttons share the space above the ship, however many stages the world has.
    step = min(210, 840 / max(1, len(WORLD_STAGES[world]) - 1))
    for k, name in enumerate(WORLD_STAGES[world]):
        x, y = (-170 if k % 2 == 0 else 170), 440 - k * step
        stages.append(button(f"Etapa{k + 1}", (x, y), (420, 170), [call(f"{cls}.Click{k + 1}", "Screen")],
                             f"{k + 1}. {stage_title(name)}", CARD, 36, radius=60))
    ship = "ship" if castles else "rocket"
    # The departure: "anima" 1 makes the ship fly off over the three seconds before the stage.
    nave = obj("Nave", rect=rect((0, -650), (300, 300)), picture=sprite(ship, raycast=False), animator={"states": [
        {"name": "Parada", "when": "int:anima=0", "effect": "bounce", "duration": 2, "loop": True},
        {"name": "Partida", "when": "int:anima=1", "effect": "fade_out", "duration": 2.8}]})
    extra = []
    if castles:
        extra = [picture("Castelo01", "castle", (-460, 470), (130, 130)),
                 picture("Castelo02", "castle_tower", (460, 260), (130, 130))]
    canvas = obj("Canvas", canvas={}, rect={}, children=[
        obj("Background", rect=FILL, picture={"color": r["colour"]}),
        picture("Mundo", r["picture"], (330, -440), (200, 200)),
        top_bar(f"{world}. {r['name']}", call(f"{cls}.gotoMenu", "Screen")),
        instruction(lesson.keys["chooser_" + ship]),
        *extra, *stages, nave,
    ])
    fields = {"Functions": "Services", "loading": "Loading", "inicio": "Sons/Inicio", departure: "Sons/Nave",
              "nave": "Canvas/Nave"}
    if castles:
        fields.update({"castelo01": "Canvas/Castelo01", "castelo02": "Canvas/Castelo02"})
    sounds = obj("Sons", children=[fx("Inicio", "start"), fx("Nave", "horn" if departure == "ship_horn" else "ship")])
    return {
        "note": note(lesson.name),
        "objects": [canvas, sounds, *services(),
                    obj("Screen", behaviours=[{"class": cls, "fields": fields}]), back_key()],
    }


# --- the stages --------------------------------------------------------------------------------


class Stage:
    """One stage scene: its lesson, its row, and the English it speaks."""

    def __init__(self, name):
        self.name = name
        row = STAGES[name]
        self.world, self.kind = row["world"], row["right"]
        self.sound = row["sound"] != "none"
        self.button_field = None if row["button"] == "-" else row["button"]
        self.form = row["mechanism"] if row["mechanism"] in (BOARD, GROUPS) else "question"
        keys = {"question": ("title", "intro", "answers"), BOARD: ("title", "intro"),
                GROUPS: ("title", "intro", "items")}[self.form]
        self.lesson = Lesson(name, keys)
        self.voices = []

    def say(self, words):
        if words not in self.voices:
            self.voices.append(words)
        return {"play": f"Vozes/{slug(words)}"}

    def op(self, operation):
        return call(f"{self.name}.{operation}", "Stage")

    def mode(self, key):
        value = self.lesson.keys[key]
        if value not in ("words", "pictures"):
            sys.exit(f"{self.lesson.name}: \"{key}:\" is words or pictures")
        return value == "pictures"


def screen_path(k):
    return f"{TELAS}/Tela{k + 1}"


def picture_or_none(name, pos, size):
    return [] if name == "-" else [picture("Figura", slug(name), pos, size)]


def control_name(word):
    # The driver reads a bare number in a path as a child's index: "12" is named "number_12".
    name = slug(word)
    return "number_" + name if name.isdigit() else name


def answer_button(stage, word, y, x, on_click, pictures, caption=True):
    """An answer control named by its word; "word = picture" shows another picture than the
    word's own."""
    w, pic = pair(word)
    if pictures:
        return button(control_name(w), (x, -40), (300, 300), on_click, colour=CARD, pic=slug(pic or w),
                      children=[text("Palavra", w, (0, -190), (300, 70), 42, INK, True)] if caption else [])
    return button(control_name(w), (0, y), (760, 150), on_click, w, CARD, 58 if len(w) < 16 else 46)


def question_screen(stage, k, r, pictures):
    """A question, three answers (one right) and the answer panel the right answer shows."""
    here = screen_path(k)
    # Where the screen speaks the question, a caption under each picture would give the answer
    # away to a child who reads instead of listening.
    listening = r["say"] != "-"
    on_right = [stage.op("certo"), stage.say(r["answer"])]
    # What the stage's code does not open itself, the scene does: next once the screen is
    # answered where the kind never shows it, and the answer panel.
    if stage.kind == PLAIN:
        on_right += [{"show": f"{TELAS}/Cobertura"}, {"show": "Canvas/Proximo"}]
    if stage.kind == COVER:
        on_right += [{"show": "Canvas/Proximo"}]
    if stage.kind != REVEAL:
        on_right += [{"show": f"{here}/Resposta"}]
    answers = shuffled([r["right"]] + r["wrong"], f"{stage.name}{k}")
    if len(answers) != 3:
        sys.exit(f"{r['where']}: a screen has one right and two wrong answers")
    kids = picture_or_none(r["picture"], (0, 520), (340, 340))
    kids.append(text("Pergunta", r["question"], (0, 270), (980, 120), 60, BLUE, True))
    if listening and not stage.sound:
        # A stage the app gives no sound button speaks through its screens: each says its
        # question when it first shows, and its speaker says it again.
        kids.append(obj("Voz", sound={"clip": spoken(r["say"]), "play_on_start": True}))
        kids.append(button("Ouvir", (400, 520), (150, 150), [{"play": "../Voz"}], colour="#ed8936", pic="speaker"))
    for i, a in enumerate(answers):
        on_click = on_right if a == r["right"] else [stage.op("errado")]
        kids.append(answer_button(stage, a, 70 - i * 175, (i - 1) * 330, on_click, pictures, not listening))
    kids.append(obj("Resposta", False, rect=rect((0, -470), (960, 160)), picture={"color": "#c6f6d5", "radius": 36},
                    children=[text("Texto", r["answer"], font=54, colour=GREEN, bold=True)]))
    return kids, [f"{here}/Resposta"]


def board_screen(stage, k, r):
    """Three pairs of cards: each English card and its Portuguese twin carry the same name."""
    cards = []
    for p in r["pairs"]:
        english, portuguese = pair(p)
        if not portuguese:
            sys.exit(f"{r['where']}: a pair is written \"English = Portuguese\"")
        cards += [(english, english, "#ebf8ff"), (english, portuguese, "#fefcbf")]
    if len(cards) != 6:
        sys.exit(f"{r['where']}: a screen has three pairs")
    kids = [text("Pergunta", r["prompt"], (0, 470), (700, 130), 52, BLUE, True)]
    for i, (name, face, colour) in enumerate(shuffled(cards, f"{stage.name}{k}")):
        x, y = (i % 3 - 1) * 340, 180 - (i // 3) * 380
        caption = text("Texto", face, font=48 if len(face) <= 12 else 36, colour=INK, bold=True)
        kids.append(button(slug(name), (x, y), (310, 340), [stage.op("CheckMatch"), stage.say(name)], None, colour,
                           radius=30, children=[caption]))
    return kids, []


def group_screen(stage, k, r, pictures):
    """Every right item of the task shows its mark (which then takes the presses on it)."""
    here = screen_path(k)
    if not r["right"]:
        sys.exit(f"{r['where']}: a screen has at least one right item")
    items = shuffled([(w, True) for w in r["right"]] + [(w, False) for w in r["wrong"]], f"{stage.name}{k}")
    if len(items) > 6:
        sys.exit(f"{r['where']}: at most six items a screen")
    kids = picture_or_none(r["picture"], (0, 590), (170, 170))
    kids.append(text("Pergunta", r["task"], (-40, 380), (760, 150), 48, BLUE, True))
    marks = {}
    size = (310, 300) if pictures else (320, 190)
    for i, (w, right) in enumerate(items):
        x, y = (i % 3 - 1) * 340, (120 - (i // 3) * 340) if pictures else (160 - (i // 3) * 240)
        name = slug(w)
        if right:
            marks[w] = f"{here}/Achou_{name}"
            on_click = [{"show": marks[w]}, stage.op("certo"), stage.say(w)]
        else:
            on_click = [stage.op("errado")]
        if pictures:
            # No caption: the child reads the picture (a clock face); the mark names it once found.
            kids.append(button(name, (x, y), size, on_click, colour=CARD, pic=name))
        else:
            kids.append(button(name, (x, y), size, on_click, w, CARD, 44 if len(w) < 12 else 34))
        if right:
            kids.append(obj(f"Achou_{name}", False, rect=rect((x, y), size),
                            picture={"color": "#38a16966", "radius": 36, "raycast": True},
                            children=[picture("Visto", "true", (size[0] / 2 - 50, size[1] / 2 - 50), (90, 90))]
                            + ([text("Palavra", w, (0, -size[1] / 2 + 40), (size[0], 60), 34, INK, True)]
                               if pictures else [])))
    # The stage reads the marks screen by screen, in the lesson's order of the right items.
    return kids, [marks[w] for w in r["right"]]


def end_card():
    # Behind the screens: shown once the stage hides them, around the final board.
    return obj("Parabens", rect=AREA, children=[
        picture("Trofeu", "trophy", (0, 300), (320, 320)),
        text("Texto", "Parabéns! Você terminou a etapa.", (0, 20), (960, 110), 62, GREEN, True),
        text("Dica", "Toque em Voltar para escolher outra etapa.", (0, -120), (960, 100), 46, INK),
    ])


def stage_frame(stage, screens, marks, says):
    """The parts every stage shares, around its five screens; says: each screen's English."""
    colour = {1: "#fef3c7", 2: "#fff5f5", 3: "#ebf8ff", 4: "#f0fff4"}[stage.world]
    timed = stage.kind == TIMED
    # The speaker and the clock belong to the screens: they go with them at the end, so the final
    # board neither replays the last question nor keeps a stopped clock.
    extras = []
    if stage.sound:
        extras.append(button("Ouvir", (420, 530), (150, 150), [stage.op("playAudio")], colour="#ed8936",
                             pic="speaker"))
    if timed:
        extras.append(obj("Relogio", rect=rect((-390, 430), (200, 110)), picture={"color": "#fefcbf", "radius": 30},
                          children=[text("Tempo", " 30", font=60, colour=RED, bold=True)]))
    play = obj("Telas", rect=AREA, picture={"color": colour, "raycast": False}, children=[
        *[obj(f"Tela{k + 1}", k == 0, rect=FILL, children=kids) for k, kids in enumerate(screens)],
        # Shown once a screen is answered: it takes the presses meant for the answers.
        obj("Cobertura", False, rect=FILL, picture={"color": "#ffffff00", "raycast": True}),
        *extras,
    ])
    # Below the bar on the left: the end step moves it to the middle, above the end card.
    placar = obj("Placar", rect=rect((-390, 400), (260, 150)),
                 picture={"color": "#fefcbf", "radius": 36, "raycast": False}, children=[
        obj("Rotulo", rect=rect((0, 42), (240, 56)), label={"text": "Pontos", "size": 38, "color": INK}),
        obj("Pontos", rect=rect((0, -25), (240, 86)), label={"text": "0", "size": 68, "color": BLUE, "bold": True}),
    ])
    kids = [obj("Background", rect=FILL, picture={"color": colour}), end_card(), play]
    badges = [("Mais10", "plus10"), ("Menos10", "minus10")]
    if timed:
        badges += [("Mais20", "plus20"), ("Mais30", "plus30")]
    if timed:
        kids.append(obj("Placar2", False, rect=rect((0, 420), (620, 300)), picture={"color": "#fefcbf", "radius": 40},
                        children=[text("Rotulo", "Seus pontos", (0, 80), (600, 80), 48, INK),
                                  text("Pontos", "0", (0, -40), (600, 150), 110, BLUE, True)]))
    kids += [
        button("Proximo", (0, -860), (520, 130), [stage.op("changeTela")], "Próximo", GREEN, 60, shown=False),
        top_bar(stage.lesson.keys["title"], stage.op("gotoMenu")),
        instruction(stage.lesson.keys["intro"]),
        placar,
        *[badge(name, pic, BADGE, 150) for name, pic in badges],
    ]
    fields = {
        "grpTelas": TELAS,
        "telas": [screen_path(k) for k in range(5)],
        "next": "Canvas/Proximo",
        "invisible": f"{TELAS}/Cobertura",
        "mais10": "Canvas/Mais10",
        "menos10": "Canvas/Menos10",
        "placar_pontos": "Canvas/Placar/Pontos",
        "placar_inteiro": "Canvas/Placar",
        "loading": "Loading",
        "acerto": "Sons/Acerto",
        "erro": "Sons/Erro",
        "vitoria": "Sons/Vitoria",
        "Functions": "Services",
    }
    if marks:
        fields["resposta"] = marks
    if stage.sound:
        for words in says:
            stage.say(words)
        fields["audios"] = [f"Vozes/{slug(w)}" for w in says]
    if stage.button_field:
        fields[stage.button_field] = f"{TELAS}/Ouvir"
    if timed:
        fields.update({"placar_tempo": f"{TELAS}/Relogio/Tempo", "mais20": "Canvas/Mais20", "mais30": "Canvas/Mais30",
                       "placar2": "Canvas/Placar2", "placar_pontos2": "Canvas/Placar2/Pontos"})
    sounds = obj("Sons", children=[fx("Acerto", "right"), fx("Erro", "wrong"), fx("Vitoria", "end")])
    voices = obj("Vozes", children=[obj(slug(v), sound={"clip": spoken(v)}) for v in stage.voices])
    return {
        "note": note(stage.name),
        "objects": [obj("Canvas", canvas={}, rect={}, children=kids), sounds, voices, *services(),
                    obj("Stage", behaviours=[{"class": stage.name, "fields": fields}]), back_key()],
        # The stages never start the activity clock themselves: it runs from the scene's opening.
        "on_open": [call("FunctionsClass.ChangeTimer", "Services")],
    }


def build_stage(name):
    stage = Stage(name)
    if stage.form == BOARD:
        rows = stage.lesson.table(["prompt", "say", "pairs[]"], 5)
        made = [board_screen(stage, k, r) for k, r in enumerate(rows)]
    elif stage.form == GROUPS:
        rows = stage.lesson.table(["picture", "task", "say", "right[]", "wrong[]"], 5)
        pictures = stage.mode("items")
        made = [group_screen(stage, k, r, pictures) for k, r in enumerate(rows)]
    else:
        rows = stage.lesson.table(["picture", "question", "say", "right", "wrong[]", "answer"], 5)
        pictures = stage.mode("answers")
        made = [question_screen(stage, k, r, pictures) for k, r in enumerate(rows)]
    says = [r["say"] for r in rows]
    if ("-" in says) and (stage.sound or any(s != "-" for s in says)):
        sys.exit(f"{stage.lesson.name}: every screen says something in a stage with sound, all or none in one without")
    marks = [m for _, screen_marks in made for m in screen_marks]
    return stage_frame(stage, [kids for kids, _ in made], marks, says)


SCENES = {
    "checkpoint_intro": checkpoint_intro,
    **{r["scene"]: (lambda w=int(r["world"]): stage_chooser(w)) for r in worlds()[1]},
    **{name: (lambda name=name: build_stage(name)) for name in STAGES},
}


# --- the app's rows of the stages and the choosers ---------------------------------------------

GENERATED = ("// Built by tools/make-scenes.py from content/lessons/checkpoint_stages.txt, checkpoint_intro.txt\n"
             "// and the stages' lessons; edit those, not this file.\n")


def group_sizes(name):
    """The right items of each screen of an answer-groups stage, from its lesson."""
    stage = Stage(name)
    return [len(r["right"]) for r in stage.lesson.table(["picture", "task", "say", "right[]", "wrong[]"], 5)]


RIGHT = 10  # a right answer's points; a wrong one costs as much (half on the countdown's stage)
TIMED_MOST = 30  # the countdown's right answer with 21 seconds or more of its 30 left


def points(name):
    """What one run of a stage can score, from its row and lesson: (least, most), None where the
    stage sets no bound. A wrong answer may be given again and again on every stage (the cover
    comes only with the right one), so none has a least; the most is one right answer a screen
    (the cover then takes the presses), each right item of a group once (its mark then covers
    it), and on the matching board one pair a screen, since a pair after the first scores only
    after a mismatch that cost as much."""
    row = STAGES[name]
    screens = len(Stage(name).lesson.rows)
    if row["mechanism"] == GROUPS:
        return None, RIGHT * sum(group_sizes(name))
    return None, (TIMED_MOST if row["right"] == TIMED else RIGHT) * screens


def stage_rows_cpp():
    """CheckpointStage::rows(): one initializer a stage, in the stage table's order."""
    chooser = {int(r["world"]): r["scene"] for r in worlds()[1]}
    out = [GENERATED]
    for name, r in STAGES.items():
        fields = [f'.name = "{name}"', f".world = {r['world']}", f".stage = {r['stage']}",
                  f".time = &DataModel::cp_tempo{r['letter']}", f".points = &DataModel::cp_pontos{r['letter']}",
                  f'.back = "{chooser[r["world"]]}"', f".sound = Sound::{SOUNDS[r['sound']]}",
                  ".sound_button = " + ("nullptr" if r["button"] == "-" else f'"{r["button"]}"'),
                  f".right = Right::{RIGHTS[r['right']]}",
                  f".end_hides_sound_button = {str('end hides button' in r['options']).lower()}",
                  f".mechanism = Mechanism::{MECHANISMS[r['mechanism']]}"]
        if r["mechanism"] == GROUPS:
            test = "AfterFeedback" if "groups after feedback" in r["options"] else "EveryFrame"
            first, groups = 0, []
            for count in group_sizes(name):
                groups.append(f"{{ {first}, {count} }}")
                first += count
            fields += [f".group_test = GroupTest::{test}", ".groups = { { " + ", ".join(groups) + " } }"]
        if "switch shows button" in r["options"]:
            fields.append(".switch_shows_sound_button = true")
        out.append("{ " + ", ".join(fields) + " },\n")
    return "".join(out)


def world_rows_cpp():
    """StageChooser::rows(): one initializer a world, its stages in the order of their buttons."""
    out = [GENERATED]
    for r in worlds()[1]:
        w = int(r["world"])
        flags = ", ".join(f"&DataModel::m{w}_p{k + 1}" for k in range(len(WORLD_STAGES[w])))
        stages = ", ".join(f'"{name}"' for name in WORLD_STAGES[w])
        out.append(f'{{ .name = "{r["class"]}", .scene = "{r["scene"]}", .world = {w}, .flags = {{ {flags} }}, '
                   f'.stages = {{ {stages} }}, .departure_sound = "{r["departure"]}", '
                   f'.castles = {str(r["castles"] == "castles").lower()} }},\n')
    return "".join(out)


SOURCES = {
    "src/checkpoints/stage_rows.inc": stage_rows_cpp,
    "src/checkpoints/world_rows.inc": world_rows_cpp,
}
