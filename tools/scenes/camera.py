"""The camera activities: their menu "ar-menu", the globe "ar1", the toys and the photo "ar2",
and farm or wild "ar3" with the colour board as its second stage, each from its lesson
content/lessons/NAME.txt. The pictures and voices they name come from
tools/assets/pictures-camera.tsv and tools/make-scenes.py --voices; the animal sounds from
tools/make-voices.py --animals."""
import re
import sys

from . import cells
from .common import (BLUE, CARD, FILL, GREEN, GREY, INK, Lesson, back_key, button, call, fx, instruction_speaker, note,
                     obj, picture, rect, services, slug, spoken, sprite, text)

WHITE = "#ffffff"
ORANGE = "#dd6b20"
# The camera activities' buttons: larger captions and rounder corners, as the colour board's.
BIG = cells.BIG


def screen_call(op):
    # The scene's own behaviour sits on the root "Screen".
    return call(op, "Screen")


def top_bar(title, back):
    """The title with the back control on its left."""
    return obj("TopBar", rect=rect((0, 0), (0, 220), (0, 1), (1, 1), (0.5, 1)), picture={"color": BLUE},
               children=[obj("Title", rect=rect((0, 0), (-520, 0), (0, 0), (1, 1)),
                             label={"text": title, "size": 62, "color": WHITE, "bold": True}),
                         {**button("BtnVoltar", (24, -40), (220, 140), back, "Voltar", "#1a365d", font=50),
                          "rect": rect((24, -40), (220, 140), (0, 1), (0, 1), (0, 1))}])


def voiced(name, words, **keys):
    """An object that says words once each time it is shown."""
    return obj(name, sound={"clip": spoken(words), "play_on_start": True}, **keys)


def say_button(name, words, pos, size, on_click, colour=CARD, font=52):
    """A button that says its English caption when pressed."""
    b = button(name, pos, size, on_click + [{"play": "./Voice"}], words, colour, font, radius=40)
    b["children"].append(obj("Voice", sound={"clip": spoken(words)}))
    return b


def listen(words, pos, size=(110, 110)):
    return cells.listen(words, pos, size)


def activity_scene(lesson, canvas_children, roots, start_clock=False, on_open=None):
    canvas = obj("Canvas", canvas={}, rect={}, children=canvas_children)
    doc = {"note": note(lesson.name), "objects": [canvas, *roots, *services(start_clock), back_key()]}
    if on_open:
        doc["on_open"] = on_open
    return doc


# --- the menu ----------------------------------------------------------------------------

def ar_menu(lesson):
    rows = lesson.table(["scene", "name", "picture", "line"])
    if [r["scene"] for r in rows] != ["ar1", "ar2", "ar3"]:
        sys.exit(f"{lesson.name}: one row each for ar1, ar2 and ar3, in that order")
    colours = ["#3182ce", "#d69e2e", "#38a169"]
    buttons = []
    for i, (r, colour) in enumerate(zip(rows, colours)):
        b = button(f"BtnAR{i + 1}", (0, 330 - 360 * i), (920, 300), [call(f"menuAr.gotoAR{i + 1}", "Screen")],
                   colour=colour, radius=48)
        b["children"] = [
            picture("Figura", slug(r["picture"]), (-320, 0), (220, 220)),
            text("Label", r["name"], (110, 50), (640, 100), 66, WHITE, True),
            text("Linha", r["line"], (110, -60), (640, 110), 42, WHITE, False),
        ]
        buttons.append(b)
    popup = obj("popup", False, rect=FILL, children=[
        obj("Shade", rect=FILL, picture={"color": "#000000aa"}),
        obj("Box", rect=rect((0, 0), (900, 760)), picture={"color": WHITE, "radius": 48}),
        picture("Figura", "camera", (0, 240), (180, 180)),
        text("Title", lesson.keys["popup_title"], (0, 90), (800, 100), 64, "#c05621", True),
        text("Body", lesson.keys["popup"], (0, -90), (800, 240), 48, "#4a5568", False),
        button("Close", (0, -280), (420, 150), [call("menuAr.closePopup", "Screen")], "Entendi", BLUE, 64,
               radius=48, caption_name="Label"),
    ])
    canvas = [
        obj("Background", rect=FILL, picture={"color": "#fef6e4"}),
        obj("TopBar", rect=rect((0, 0), (0, 220), (0, 1), (1, 1), (0.5, 1)), picture={"color": BLUE},
            children=[text("Title", lesson.keys["title"], font=80, colour=WHITE, bold=True)]),
        text("Hint", lesson.keys["hint"], (0, 600), (960, 110), 64, "#1a365d", True),
        *buttons,
        button("BtnVoltar", (0, -780), (420, 150), [call("menuAr.gotomenu", "Screen")], "Voltar", GREY, 60,
               radius=48, caption_name="Label"),
        popup,
    ]
    canvas_obj = obj("Canvas", canvas={}, rect={}, children=canvas)
    return {"note": note(lesson.name),
            "objects": [canvas_obj, {"prefab": "prefabs/loading.json"},
                        obj("Screen", behaviours=[{"class": "menuAr", "fields": {
                            "loading": "Loading", "popup": "Canvas/popup"}}]),
                        back_key()]}


# --- the globe ---------------------------------------------------------------------------

# The names the app compares the pressed buttons with, by country (its answers are fixed).
GLOBE_ANSWERS = [("brazil", "brazilian"), ("australia", "australian"), ("vietnam", "vietnamese"),
                 ("germany", "german"), ("theusa", "american"), ("theuk", "british")]
GLOBES = {"americas": "globe_americas", "europe_africa": "globe_europe_africa",
          "asia_australia": "globe_asia_australia"}


def button_name(words):
    """"The USA" -> "theusa": how a globe answer button is named."""
    return re.sub(r"[^a-z]", "", words.lower())


def answer_buttons(words, op, y):
    xs = [-330, 0, 330]
    return [say_button(button_name(w), w, (x, y), (310, 150), [screen_call(op)], font=46)
            for w, x in zip(words, xs)]


def globe_country(i, r):
    """Child i of the globe: its body that turns, and the two pieces of its pin."""
    x, y = position(r["where"], r["pin"])
    # Named after the country as written: a name that differs from a right button's by its case.
    return obj(r["country"], i == 0, rect=rect((0, 0), (620, 620)), children=[
        obj("Body", rect=FILL, picture=sprite(GLOBES[r["globe"]], raycast=False),
            animator={"states": [{"name": "Turn", "when": "bool:anima=true", "effect": "pulse", "duration": 2.5}]}),
        # The pin's point (the bottom of its picture) on the country.
        picture("Pin", "pin", (x, y + 55), (110, 110), shown=False),
        picture("Flag", "flag_" + r["flag"], (0, -390), (220, 150), shown=False),
    ])


def globe_panel(i, r, lesson):
    """Child i of the panels: the country question, the nationality question, the marks."""
    country_q = obj("Country", rect=FILL, children=[
        text("Question", lesson.keys["country_question"], (-40, 170), (800, 90), 54, BLUE, True),
        listen(lesson.keys["country_question"], (430, 170)),
        *answer_buttons(r["countries"], "ar1_script.ClickResposta", -10),
    ])
    people_q = obj("Nationality", False, rect=FILL, children=[
        text("Question", lesson.keys["nationality_question"], (-40, 170), (800, 90), 54, BLUE, True),
        listen(lesson.keys["nationality_question"], (430, 170)),
        *answer_buttons(r["people"], "ar1_script.ClickResposta2", -10),
    ])
    marks = obj("Marks", rect=FILL, children=[
        text("CountryMark", r["country"] + " ✓", (-250, -190), (440, 80), 50, GREEN, True, shown=False),
        text("NationalityMark", r["nationality"] + " ✓", (250, -190), (440, 80), 50, GREEN, True, shown=False),
    ])
    return obj(f"P{i}", False, rect=rect((0, -470), (1020, 500)), picture={"color": CARD, "radius": 48},
               children=[country_q, people_q, marks])


def ar1(lesson):
    rows = lesson.table(["country", "globe", "pin", "flag", "countries[]", "nationality", "people[]"], 6)
    for r, (country, people) in zip(rows, GLOBE_ANSWERS):
        if button_name(r["country"]) != country or button_name(r["nationality"]) != people:
            sys.exit(f"{r['where']}: the app knows this country as {country} / {people}")
        if r["country"] not in r["countries"] or r["nationality"] not in r["people"]:
            sys.exit(f"{r['where']}: the right words must be among the buttons")
        if len(r["countries"]) != 3 or len(r["people"]) != 3:
            sys.exit(f"{r['where']}: three country buttons and three nationality buttons")
        if r["globe"] not in GLOBES:
            sys.exit(f"{r['where']}: the globe is one of {', '.join(GLOBES)}")
    intro = obj("Intro", rect=rect((0, -110), (0, -220), (0, 0), (1, 1)), picture={"color": "#ebf8ff"}, children=[
        picture("Figura", "globe_americas", (0, 520), (300, 300)),
        text("Titulo", lesson.keys["title"], (0, 300), (960, 120), 80, BLUE, True),
        text("Texto", lesson.keys["intro"], (0, 40), (940, 360), 52, INK, False),
        instruction_speaker(lesson.keys["intro"], (430, 300)),
        {**picture("Mao", "pointing_hand", (0, -260), (200, 200)),
         "animator": {"states": [{"name": "Point", "when": "bool:anima=true", "effect": "bounce", "duration": 0.8,
                                  "loop": True}]}},
        button("R2", (0, -400), (520, 160), [screen_call("ar1_script.showGRP")], "Entendi", GREEN, 64, shown=False,
               radius=48, caption_name="Label"),
    ])
    canvas = [
        obj("Background", rect=FILL, picture={"color": "#ebf8ff"}),
        # Shown by the activity once the sixth country's globe and panel have gone.
        text("End", lesson.keys["end"], (0, -470), (940, 200), 60, GREEN, True, shown=False),
        obj("Globe", rect=rect((0, 330), (620, 620)), children=[globe_country(i, r) for i, r in enumerate(rows)]),
        obj("Panels", rect=FILL, children=[globe_panel(i, r, lesson) for i, r in enumerate(rows)]),
        button("BtnStart", (0, -470), (560, 170), [screen_call("ar1_script.rola")], lesson.keys["start"], GREEN, 64,
               shown=False, radius=48, caption_name="Label"),
        top_bar(lesson.keys["title"], [screen_call("ar1_script.back_menu")]),
        intro,
    ]
    fields = {"loading": "Loading", "GRP_group": "GRP_group", "intro_group": "Canvas/Intro",
              "btn_start": "Canvas/BtnStart", "mao": "Canvas/Intro/Mao", "R2": "Canvas/Intro/R2",
              "globo": "Canvas/Globe", "CENAS": "Canvas/Panels", "fim": "Canvas/End"}
    roots = [obj("GRP_group", note="hidden when the scene starts; nothing shows it again"),
             obj("Screen", behaviours=[{"class": "ar1_script", "fields": fields}])]
    doc = activity_scene(lesson, canvas, roots)
    # The globe records nothing: no service object, only the loading overlay.
    doc["objects"] = [o for o in doc["objects"] if o.get("name") not in ("Services",)
                      and o.get("prefab") != "prefabs/message_popup.json"]
    return doc


# --- the toys and the photo --------------------------------------------------------------

def toy_names():
    """The names the app knows the toys by, in the lesson's order (its entries of resposta)."""
    return [r["toy"] for r in Lesson("ar2", CAMERA["ar2"][1]).table(["toy", "english", "picture", "place"])]


def position(where, cell):
    try:
        x, y = (float(v) for v in cell.split(","))
    except ValueError:
        sys.exit(f"{where}: a place is x, y")
    return x, y


def ar2(lesson):
    rows = lesson.table(["toy", "english", "picture", "place"])
    if len({r["toy"] for r in rows}) != len(rows) or any(r["toy"] != slug(r["toy"]) for r in rows):
        sys.exit(f"{lesson.name}: each toy has a name of its own, in lower case without spaces")
    toys, answers = [], []
    for r in rows:
        x, y = position(r["where"], r["place"])
        toys.append({**picture(r["toy"], slug(r["picture"]), (x, y), (240, 240)), "collider": {}})
        answers.append(obj("Found_" + r["toy"], False, rect=rect((x, y), (300, 300)),
                           picture={"color": "#ffffffee", "radius": 40, "raycast": False}, children=[
                               picture("Figura", slug(r["picture"]), (0, 30), (200, 200)),
                               text("Word", r["english"], (0, -110), (290, 70), 50, GREEN, True),
                               voiced("Voice", r["english"])]))
    prompt = lesson.keys["prompt"]
    toy_step = obj("ToyStep", rect=FILL, behaviours=[
        {"class": "clickRA", "fields": {
            "resposta": [f"Canvas/ToyStep/Found/Found_{r['toy']}" for r in rows], "acerto": "Sons/Acerto"}},
        {"class": "phoneCamera", "fields": {"background": "Canvas/CameraView/Preview", "fit": "Canvas/CameraView"}}],
        children=[
        obj("Toys", rect=FILL, children=toys),
        obj("Found", rect=FILL, children=answers),
        obj("Prompt", rect=rect((0, 620), (1000, 190)), picture={"color": "#ffffffdd", "radius": 40}, children=[
            text("English", prompt, (-50, 40), (860, 80), 54, BLUE, True),
            listen(prompt, (440, 40), (100, 100)),
            text("Portuguese", lesson.keys["hint"], (-50, -45), (860, 80), 38, INK, False),
            instruction_speaker(lesson.keys["hint"], (440, -45), (80, 80))]),
        button("BtnFoto", (0, -800), (620, 160),
               [screen_call("ar2_script.SaveDados"), {"hide": "Canvas/ToyStep"}, {"show": "Canvas/PhotoStep"}],
               lesson.keys["photo"], GREEN, 60, radius=48, caption_name="Label"),
    ])
    pages = obj("Pages", rect=rect((0, -330), (1000, 200)), picture={"color": CARD, "radius": 40}, children=[
        obj("Inner", rect=FILL, children=[text(f"P{i}", lesson.keys[f"page{i + 1}"], (0, 0), (940, 180), 46, INK,
                                               False, shown=i == 0) for i in range(3)])])
    titles = obj("Titles", rect=rect((0, 620), (1000, 120)), children=[
        {**text(f"T{i}", lesson.keys[f"step{i + 1}"], (0, 0), (1000, 120), 66, WHITE, True, shown=i == 0),
         "sound": {"clip": spoken(lesson.keys[f"step{i + 1}"]), "play_on_start": True}} for i in range(3)])
    # The webcam turns its picture by the camera's rotation less 270 degrees; its holder turns
    # it back, so a camera that needs no turn stands upright.
    webcam_view = obj("WebcamView", rect=rect((0, 170), (0, 0)), rotation=[0, 0, 270], children=[
        obj("Display", rect=rect((0, 0), (880, 660)), raw_image={})])
    photo_step = obj("PhotoStep", False, rect=FILL, behaviours=[
        {"class": "Photo_scene", "fields": {"loading": "Loading", "telas_grp": "Canvas/PhotoStep/Pages",
                                            "title": "Canvas/PhotoStep/Titles", "snapShot": "Canvas/PhotoStep",
                                            "Functions": "Services"}},
        {"class": "CaptureAndSave"},
        {"class": "webcam", "fields": {"display": "Canvas/PhotoStep/WebcamView/Display",
                                       "startStopText": "Canvas/PhotoStep/BtnCamera/Label"}}], children=[
        obj("Backdrop", rect=FILL, picture={"color": "#2a4365"}),
        webcam_view,
        titles,
        pages,
        button("BtnCamera", (-270, -520), (420, 130), [call("webcam.StartStopCam_clicked", "Canvas/PhotoStep")],
               "Stop Camera", GREY, 46, radius=40, caption_name="Label"),
        button("BtnTrocar", (270, -520), (420, 130), [call("webcam.SwapCam_Clicked", "Canvas/PhotoStep")],
               "Trocar câmera", GREY, 46, radius=40, caption_name="Label"),
        button("BtnProximo", (-270, -680), (420, 130), [call("Photo_scene.ClickNEXT", "Canvas/PhotoStep")],
               "Próximo", BLUE, 52, radius=40, caption_name="Label"),
        button("BtnFoto", (270, -680), (420, 130), [call("Photo_scene.TakeAShot", "Canvas/PhotoStep")],
               "Tirar foto", ORANGE, 52, radius=40, caption_name="Label"),
        button("BtnVoltar", (-270, -840), (420, 130), [call("Photo_scene.back_menu", "Canvas/PhotoStep")],
               "Voltar", GREY, 52, radius=40, caption_name="Label"),
        button("BtnMenu", (270, -840), (420, 130), [call("Photo_scene.main_menu", "Canvas/PhotoStep")],
               "Menu principal", GREY, 46, radius=40, caption_name="Label"),
    ])
    canvas = [
        obj("Background", rect=FILL, picture={"color": "#1a202c"}),
        obj("CameraView", rect=FILL, aspect={"mode": "envelope_parent", "ratio": 0.5625}, children=[
            obj("Preview", rect=FILL, raw_image={})]),
        toy_step,
        photo_step,
        top_bar(lesson.keys["title"], [screen_call("ar2_script.back_menu")]),
    ]
    roots = [
        obj("Main Camera", tag="MainCamera", position=[0, 0, -10], camera={}),
        obj("Sons", children=[fx("Acerto", "right")]),
        obj("Screen", behaviours=[{"class": "ar2_script", "fields": {"loading": "Loading", "Functions": "Services"}}]),
    ]
    # ar2's code does not start the activity clock: the scene does, for the toy step.
    return activity_scene(lesson, canvas, roots, on_open=[call("FunctionsClass.ChangeTimer", "Services")])


# --- farm or wild, then the colour board -------------------------------------------------

def animal_rows(lesson):
    rows = lesson.table(["animal", "place", "picture", "sound"])
    for r in rows:
        if r["place"] not in ("farm", "wild"):
            sys.exit(f"{r['where']}: an animal lives on a farm or in the wild")
    return rows


def ar3(lesson):
    rows = animal_rows(lesson)
    board = Lesson("ar3_etapa2", cells.CELLS["ar3_etapa2"][1])

    def card(i, r):
        # An animal that makes almost no sound has a line that says so in place of its sound:
        # the card shows it under the name and says it with the name, and the answer plays none.
        line = r["sound"] if " " in r["sound"] else None
        pic_y, side, name_y, name_h, font = (110, 340, -125, 90, 64) if line else (60, 420, -230, 100, 70)
        kids = [picture("Figura", slug(r["picture"]), (0, pic_y), (side, side)),
                text("Name", r["animal"], (0, name_y), (520, name_h), font, INK, True)]
        if line:
            kids.append(text("Line", line, (0, -230), (500, 110), 42, BLUE, False))
        kids.append(voiced("Voice", f"{r['animal'].capitalize()}. {line}" if line else r["animal"]))
        return obj(f"A{i}", False, rect=rect((0, 260), (560, 620)), picture={"color": CARD, "radius": 48}, children=kids)

    animals = [card(i, r) for i, r in enumerate(rows)]
    animals += [
        button("BtnFarm", (-250, -470), (440, 200), [call("animal_script.click_farm", "Canvas/AnimalStep")], "Farm", GREEN, 60,
               pic=None, radius=48, caption_name="Label"),
        button("BtnWild", (250, -470), (440, 200), [call("animal_script.click_wild", "Canvas/AnimalStep")], "Wild", "#975a16", 60,
               pic=None, radius=48, caption_name="Label"),
    ]
    for b, pic in zip(animals[-2:], ["farm", "tree"]):
        b["children"].insert(0, picture("Figura", pic, (-140, 0), (130, 130)))
        b["children"][1]["rect"] = rect((60, 0), (260, 200))
    question = lesson.keys["question"]
    feedback = obj("GRP_group", rect=FILL, children=[
        obj("Farm", False, rect=rect((0, -180), (980, 120)), picture={"color": "#c6f6d5", "radius": 40},
            children=[text("Text", lesson.keys["farm"], font=54, colour=GREEN, bold=True),
                      voiced("Voice", lesson.keys["farm"])]),
        obj("Question", rect=rect((0, -180), (900, 120)), children=[
            text("Text", question, (-50, 0), (760, 110), 60, BLUE, True), listen(question, (420, 0), (100, 100))]),
        obj("Wild", False, rect=rect((0, -180), (980, 120)), picture={"color": "#fefcbf", "radius": 40},
            children=[text("Text", lesson.keys["wild"], font=54, colour="#975a16", bold=True),
                      voiced("Voice", lesson.keys["wild"])]),
    ])
    animal_step = obj("AnimalStep", rect=FILL, behaviours=[{"class": "animal_script", "fields": {
        "GRP_group": "Canvas/AnimalStep/GRP_group", "animal_hold": "Canvas/AnimalStep/Animals",
        "etapa2": "Canvas/Etapa2", "certo": "Sons/Acerto", "errado": "Sons/Erro",
        **{f"animal{i}": f"Sons/animal{i}" for i in range(12)}}}], children=[
        obj("Animals", rect=FILL, children=animals), feedback])
    etapa2 = obj("Etapa2", False, rect=FILL, children=cells.colour_board_stage(board, "Canvas/Etapa2"))
    intro = obj("Intro", rect=rect((0, -110), (0, -220), (0, 0), (1, 1)), picture={"color": "#f0fff4"}, children=[
        picture("Figura", "farm", (-160, 500), (260, 260)),
        picture("Figura2", "lion", (160, 500), (260, 260)),
        text("Titulo", lesson.keys["title"], (0, 300), (960, 120), 80, BLUE, True),
        text("Texto", lesson.keys["intro"], (0, 60), (940, 320), 54, INK, False),
        instruction_speaker(lesson.keys["intro"], (430, 300)),
        button("Comecar", (0, -380), (600, 170), [screen_call("ar3_script.showGRP")], "Começar", GREEN, 70,
               radius=48, caption_name="Label"),
    ])
    # Taller than the screen: on a screen the activity moves it down on, no edge shows.
    background = obj("Background", rect=rect((0, 0), (1080, 2420)), children=[
        obj("Sky", rect=rect((0, 0), (0, 0), (0, 0.45), (1, 1)), picture={"color": "#bee3f8"}),
        obj("Grass", rect=rect((0, 0), (0, 0), (0, 0), (1, 0.45)), picture={"color": "#c6f6d5"})])
    canvas = [background, animal_step, etapa2, top_bar(lesson.keys["title"], [screen_call("ar3_script.back_menu")]),
              intro]
    sounds = obj("Sons", children=[fx("Acerto", "right"), fx("Erro", "wrong")] + [
        obj(f"animal{i}", sound={"clip": "" if " " in r["sound"] else f"sounds/animals/{slug(r['sound'])}.ogg"})
        for i, r in enumerate(rows)])
    roots = [sounds, obj("Screen", behaviours=[{"class": "ar3_script", "fields": {
        "loading": "Loading", "intro_group": "Canvas/Intro", "bg_tela": "Canvas/Background",
        "Functions": "Services"}}])]
    return activity_scene(lesson, canvas, roots)


# Each scene with the keys its lesson must have.
# The report letters the camera activities record (ar2's toys and photo step B, ar3's farm or wild
# C); the globe of ar1 records nothing.
LETTERS = {"ar2": "B", "ar3": "C"}

CAMERA = {
    "ar-menu": (ar_menu, ("title", "hint", "popup_title", "popup")),
    "ar1": (ar1, ("title", "intro", "start", "country_question", "nationality_question", "end")),
    "ar2": (ar2, ("title", "prompt", "hint", "photo", "step1", "page1", "step2", "page2", "step3", "page3")),
    "ar3": (ar3, ("title", "intro", "question", "farm", "wild")),
}


def lesson_rows_cpp():
    """What the camera activities' behaviours know of their lessons: each animal's place, in
    order, and the toys' names, in the order of their answers."""
    farm = ", ".join("true" if r["place"] == "farm" else "false" for r in animal_rows(Lesson("ar3", CAMERA["ar3"][1])))
    names = ", ".join(f'"{t}"' for t in toy_names())
    return ("// Built by tools/make-scenes.py from content/lessons/ar2.txt and ar3.txt; edit those, not this\n"
            "// file.\n"
            f"inline constexpr bool animal_lives_on_a_farm[] = {{ {farm} }};\n"
            f"inline constexpr const char* toy_names[] = {{ {names} }};\n")


SOURCES = {"src/camera/lesson_rows.inc": lesson_rows_cpp}
