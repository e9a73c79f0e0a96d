"""The games menu's scenes jogo1 .. jogo8, each from its lesson content/lessons/jogoN.txt.

A lesson has "title:" and "intro:" lines, then one row a question, its columns split by "|" and
lists inside a column by ",". What the columns mean is told at the top of each lesson file and
in the game's function below. Words name their picture and their voice by the same slug:
"teddy bear" -> pictures/teddy_bear.png and sounds/words/teddy_bear.ogg.
"""
import os
import random
import sys

from .common import (BLUE, CARD, FILL, GREEN, GREY, INK, RED, ROOT, Lesson, back_key, button, call, fx,
                     instruction_speaker, note, obj, picture, rect, services, slug, spoken, sprite, text)

# The play area: the whole canvas under the top bar.
AREA = rect(pos=(0, -110), size=(0, -220), amin=(0, 0), amax=(1, 1))


def voice(words):
    # The scene's own sound object of the text, under "Vozes".
    return f"Vozes/{slug(words)}"


def badge(name, pic, pos=(400, 250), size=240):
    # Pops in while "anima" is 1; the feedback routine sets it back to 0 and hides the badge.
    return obj(name, False, rect=rect(pos, (size, size)),
               picture=sprite(pic, raycast=False),
               animator={"states": [
                   {"name": "Pop", "when": "int:anima=1", "effect": "bounce", "duration": 0.5, "loop": True},
                   {"name": "Rest", "when": "int:anima=0", "effect": "none"}]})


class Scene:
    """The parts every game scene shares; a game adds its screens and its behaviour's fields."""

    def __init__(self, lesson, cls, colour, clock_by_scene=True):
        self.lesson = lesson
        self.cls = cls
        self.colour = colour
        self.clock_by_scene = clock_by_scene
        self.voices = []  # English texts the scene speaks, in order of first use

    def say(self, words):
        if words not in self.voices:
            self.voices.append(words)
        return {"play": voice(words)}

    def speaker(self, words, pos=(0, 0), size=(150, 150)):
        return button("Ouvir", pos, size, [self.say(words)], colour="#ed8936", pic="speaker")

    def build(self, play, fields, score_shown=True, extra_roots=()):
        """play: the objects of the play area; fields: the game behaviour's fields."""
        c = f"Canvas"
        top = obj("TopBar", rect=rect((0, 0), (0, 220), (0, 1), (1, 1), (0.5, 1)), picture={"color": BLUE},
                  children=[
                      obj("Title", rect=rect((-40, 0), (-600, 0), (0, 0), (1, 1)),
                          label={"text": self.lesson.keys["title"], "size": 58, "color": "#ffffff", "bold": True}),
                      obj("Voltar", rect=rect((24, -40), (220, 140), (0, 1), (0, 1), (0, 1)),
                          picture={"color": "#1a365d", "radius": 36},
                          button={"on_click": [call(f"{self.cls}.back_menu", "Screen")]},
                          children=[text("Texto", "Voltar", font=50, colour="#ffffff", bold=True)]),
                  ])
        # Pivot in its middle: the end step puts the scoreboard's pivot in the middle of the screen.
        placar = obj("Placar", score_shown, rect=rect((-174, -110), (300, 160), (1, 1), (1, 1)),
                     picture={"color": "#fefcbf", "radius": 36, "raycast": False},
                     children=[
                         obj("Rotulo", rect=rect((0, 45), (280, 60)),
                             label={"text": "Pontos", "size": 40, "color": INK}),
                         obj("Pontos", rect=rect((0, -25), (280, 90)),
                             label={"text": "0", "size": 72, "color": BLUE, "bold": True}),
                     ])
        intro = obj("Introducao", rect=AREA, picture={"color": self.colour}, children=[
            picture("Estrela", "star", (0, 520), (260, 260)),
            text("Titulo", self.lesson.keys["title"], (0, 300), (700, 120), 80, BLUE, True),
            text("Texto", self.lesson.keys["intro"], (0, 20), (940, 420), 54, INK),
            button("Comecar", (0, -380), (600, 170), [call(f"{self.cls}.intro", "Screen")], "Começar", GREEN, 70),
            instruction_speaker(self.lesson.keys["intro"], (440, 300)),
        ])
        proximo = button("Proximo", (0, -820), (560, 150), [call(f"{self.cls}.changeTela", "Screen")], "Próximo",
                         GREEN, 64, shown=False)
        canvas = obj(c, canvas={}, rect={}, children=[
            obj("Background", rect=FILL, picture={"color": self.colour}),
            *play,
            proximo,
            top,
            placar,
            badge("Mais10", "plus10"),
            badge("Menos10", "minus10"),
            intro,
        ])
        sounds = obj("Sons", children=[fx("Acerto", "right"), fx("Erro", "wrong"), fx("Fim", "end")])
        voices = obj("Vozes", children=[obj(slug(v), sound={"clip": spoken(v)}) for v in self.voices])
        shared = {
            "introduction": "Canvas/Introducao",
            "next": "Canvas/Proximo",
            "mais10": "Canvas/Mais10",
            "menos10": "Canvas/Menos10",
            "myPoints": "Canvas/Placar/Pontos",
            "placar": "Canvas/Placar",
            "fim": "Sons/Fim",
            "loading": "Loading",
            "Functions": "Services",
        }
        shared.update(fields)
        doc = {
            "note": note(self.lesson.name),
            "objects": [
                canvas, sounds, voices, *extra_roots,
                *services(),
                obj("Screen", behaviours=[{"class": self.cls, "fields": shared}]),
                back_key(),
            ],
        }
        if self.clock_by_scene:
            # The game's code only stops the clock at the end; the scene starts it.
            doc["on_open"] = [call("FunctionsClass.ChangeTimer", "Services")]
        return doc


def shuffled(items, seed):
    items = list(items)
    random.Random(seed).shuffle(items)
    return items


def cover(takes_presses=True):
    # Shown while a screen waits for "Próximo": it takes the presses meant for the answers.
    return obj("Cobertura", False, rect=AREA, picture={"color": "#ffffff00", "raycast": takes_presses})


def screens_of(rows, make, prefix="Tela", colour=None):
    """The screens, the first shown; with a colour each is opaque, so that the end card behind
    them shows only once the last one is hidden."""
    screens = [obj(f"{prefix}{k + 1}", k == 0, rect=FILL, children=make(k, row)) for k, row in enumerate(rows)]
    if colour:
        for screen in screens:
            screen["picture"] = {"color": colour, "raycast": False}
    return screens


def instruction_with_clock(line, seconds):
    # The timed games' instruction (their field frase, hidden at the end) with the countdown in
    # it, so that the finished game shows no clock.
    return obj("Instrucao", rect=rect((-90, 700), (700, 110)), label={"text": line, "size": 52, "color": INK},
               children=[obj("Relogio", rect=rect((450, 0), (180, 110)), picture={"color": "#fefcbf", "radius": 30},
                             children=[text("Tempo", f" {seconds}", font=60, colour=RED, bold=True)])])


def end_card():
    # Behind the screens: what the child sees around the scoreboard, which the end step moves to
    # the middle of the screen, once the last screen is hidden.
    return obj("Parabens", rect=FILL, children=[
        picture("Trofeu", "trophy", (0, 440), (300, 300)),
        text("Texto", "Parabéns! Você terminou o jogo.", (0, -140), (960, 110), 64, GREEN, True),
        text("Dica", "Toque em Voltar para escolher outro jogo.", (0, -280), (960, 100), 48, INK),
    ])


# --- the games -------------------------------------------------------------------------------


def word_buttons(scene, words, right, cls, y0, seed, pic=False, step=180, size=(720, 150)):
    """Answer controls, one a word and named by it: the right one calls certo (and says the word), the
    others errado."""
    out = []
    for i, w in enumerate(shuffled(words, seed)):
        ok = w == right
        on_click = [call(f"{cls}.certo", "Screen"), scene.say(w)] if ok else [call(f"{cls}.errado", "Screen")]
        if pic:
            x = (i - (len(words) - 1) / 2) * 330
            out.append(button(slug(w), (x, y0), (300, 300), on_click, colour=CARD, pic=slug(w)))
        else:
            out.append(button(slug(w), (0, y0 - i * step), size, on_click, w, CARD, 64))
    return out


def jogo3(lesson):
    s = Scene(lesson, "Jogo3", "#e6fffa", clock_by_scene=False)
    rows = lesson.table(["picture", "right", "wrong[]", "shown"], 5)

    def screen(k, r):
        return [
            picture("Figura", slug(r["picture"]), (0, 430), (420, 420)),
            text("Pergunta", "What is it?", (0, 160), (900, 100), 64, BLUE, True),
            *word_buttons(s, [r["right"]] + r["wrong"], r["right"], "Jogo3", -20, k),
            obj("Resposta", False, rect=rect((0, 160), (900, 110)), picture={"color": "#c6f6d5", "radius": 30},
                children=[text("Texto", r["shown"], font=60, colour=GREEN, bold=True)]),
        ]

    return quiz(s, rows, screen)


def reveal_panel(line, pic=None, colour=GREEN, y=-300, speak=None):
    kids = [obj("Texto", rect=rect((0, -110 if pic else 0), (900, 120)),
                label={"text": line, "size": 56, "color": colour, "bold": True})]
    if pic:
        kids.insert(0, picture("Figura", pic, (0, 90), (260, 260)))
    if speak:
        kids.append(button("Ouvir", (380, 130), (130, 130), [speak], colour="#ed8936", pic="speaker"))
    return obj("Resposta", False, rect=rect((0, y), (960, 460)), picture={"color": "#ffffff", "radius": 40},
               children=kids)


def quiz(s, rows, screen, instruction=None):
    """A quiz game's five screens under "Jogo", each with its answer object "Resposta". With an
    instruction (tagged "text", hidden at the end), each screen's answer controls stand in one
    group "Botoes" that the answer hides."""
    tels = screens_of(rows, screen, colour=s.colour)
    after = [text("Instrucao", instruction, (0, 700), (960, 110), 52, INK, tag="text")] if instruction else []
    # Where the answer hides the answer controls, nothing is left for the cover to hold back, and
    # over the whole screen it would keep the reveal's own "Ouvir" from the student.
    play = [obj("Jogo", False, rect=AREA, children=[end_card()] + tels + after + [cover(not instruction)])]
    screens = [f"Canvas/Jogo/Tela{k + 1}" for k in range(5)]
    fields = {"game": "Canvas/Jogo", "telas": screens, "respostas": [f"{t}/Resposta" for t in screens],
              "invisible": "Canvas/Jogo/Cobertura", "acerto": "Sons/Acerto", "erro": "Sons/Erro"}
    if instruction:
        fields["button"] = [f"{t}/Botoes" for t in screens]
    return s.build(play, fields)


def quiz_with_buttons(lesson, cls, colour, rows, screen, instruction):
    """jogo5 and jogoj7."""
    s = Scene(lesson, cls, colour)
    return quiz(s, rows, lambda k, r: screen(s, k, r), instruction)


def jogo5(lesson):
    rows = lesson.table(["word", "others[]", "shown"], 5)

    def screen(s, k, r):
        w = r["word"]
        return [
            s.speaker(w, (0, 380), (260, 260)),
            text("Pergunta", "Listen and touch the picture.", (0, 160), (960, 100), 56, BLUE, True),
            obj("Botoes", rect=rect((0, -200), (1000, 360)),
                children=word_buttons(s, [w] + r["others"], w, "jogo5", 0, k, pic=True)),
            reveal_panel(r["shown"], slug(w), speak=s.say(r["shown"])),
        ]

    return quiz_with_buttons(lesson, "jogo5", "#fffaf0", rows, screen, "Ouça e toque na figura certa.")


def jogoj7(lesson):
    rows = lesson.table(["picture", "word", "opposite_picture", "opposite", "wrong[]"], 5)

    def screen(s, k, r):
        return [
            picture("Figura", slug(r["picture"]), (0, 430), (320, 320)),
            text("Palavra", r["word"], (0, 220), (900, 100), 72, INK, True),
            text("Pergunta", f"What is the opposite of {r['word']}?", (0, 110), (960, 100), 56, BLUE, True),
            obj("Botoes", rect=rect((0, -250), (1000, 560)),
                children=word_buttons(s, [r["opposite"]] + r["wrong"], r["opposite"], "jogoj7", 180, k)),
            reveal_panel(f"The opposite of {r['word']} is {r['opposite']}.", slug(r["opposite_picture"]),
                         speak=s.say(f"The opposite of {r['word']} is {r['opposite']}.")),
        ]

    return quiz_with_buttons(lesson, "jogoj7", "#faf5ff", rows, screen, "Toque no contrário da palavra.")


def jogo8(lesson):
    s = Scene(lesson, "jogo8", "#ebf8ff")
    rows = lesson.table(["picture", "sentence", "truth", "answer"], 5)

    def screen(k, r):
        truth = r["truth"].lower()
        if truth not in ("true", "false"):
            sys.exit(f"{r['where']}: the third column is true or false")
        # The line shows after either press, so it states the verdict and praises no one.
        if not r["answer"].startswith(truth.capitalize() + "!"):
            sys.exit(f"{r['where']}: the answer line starts with \"{truth.capitalize()}!\"")
        verdict = {"true": call("jogo8.certo", "Screen"), "false": call("jogo8.errado", "Screen")}
        other = {"true": "false", "false": "true"}
        return [
            picture("Figura", slug(r["picture"]), (0, 470), (320, 320)),
            text("Frase", r["sentence"], (0, 230), (900, 120), 66, INK, True),
            s.speaker(r["sentence"], (0, 100), (130, 130)),
            button("True", (-240, -80), (420, 170), [verdict[truth]], "True", GREEN, 64),
            button("False", (240, -80), (420, 170), [verdict[other[truth]]], "False", RED, 64),
            obj("Resposta", False, rect=rect((0, -340), (960, 200)), picture={"color": "#ffffff", "radius": 40},
                children=[text("Texto", r["answer"], font=56, colour=BLUE, bold=True)]),
        ]

    for r in rows:
        s.say(r["answer"])
    return quiz(s, rows, screen)


JOGO2_GROUPS = [3, 3, 4, 3, 3]  # answer objects per screen, as the game's completion check counts them


JOGO2_COLUMNS = ["task", "right[]", "wrong[]"]


def jogo2(lesson):
    s = Scene(lesson, "jogo2", "#f0fff4")
    rows = lesson.table(JOGO2_COLUMNS, 5)
    respostas = []

    def screen(k, r):
        if len(r["right"]) != JOGO2_GROUPS[k]:
            sys.exit(f"{r['where']}: screen {k + 1} needs {JOGO2_GROUPS[k]} right items")
        items = shuffled([(w, True) for w in r["right"]] + [(w, False) for w in r["wrong"]], k)
        kids = [text("Tarefa", r["task"], (0, 560), (960, 120), 62, BLUE, True), s.speaker(r["task"], (0, 420))]
        for i, (w, ok) in enumerate(items):
            x, y = (i % 3 - 1) * 320, 120 - (i // 3) * 340
            name = slug(w)
            if ok:
                mark = f"Canvas/Telas/Tela{k + 1}/Achou_{name}"
                respostas.append(mark)
                on_click = [{"show": mark}, s.say(w), call("jogo2.certo", "Screen")]
            else:
                on_click = [call("jogo2.errado", "Screen")]
            kids.append(button(name, (x, y), (290, 290), on_click, colour=CARD, pic=slug(w)))
            if ok:
                # Found: a green frame with a tick over the item, which also takes further presses.
                kids.append(obj(f"Achou_{name}", False, rect=rect((x, y), (290, 290)),
                                picture={"color": "#38a16955", "radius": 36, "raycast": True},
                                children=[picture("Visto", "true", (90, 90), (100, 100)),
                                          text("Palavra", w, (0, -110), (290, 70), 44, INK, True)]))
        return kids

    tels = screens_of(rows, screen, colour=s.colour)
    play = [obj("Telas", False, rect=AREA, children=[end_card()] + tels + [cover()])]
    fields = {"telas": "Canvas/Telas", "respostas": respostas, "invisible": "Canvas/Telas/Cobertura",
              "acerto": "Sons/Acerto", "erro": "Sons/Erro"}
    for k in range(5):
        fields[f"tela{k + 1}"] = f"Canvas/Telas/Tela{k + 1}"
    return s.build(play, fields)


def jogo4(lesson):
    s = Scene(lesson, "jogo4", "#fff5f7")
    rows = lesson.table(["picture", "sentence"])
    lengths = [len(r["sentence"].split()) for r in rows]
    if lengths != [5, 5, 5, 5, 7]:
        sys.exit(f"{lesson.name}: the five sentences need 5, 5, 5, 5 and 7 words (they have {lengths})")
    suffix = ["", "2", "3", "4", "5"]
    fields = {"grp_telas": "Canvas/Jogo/Etapas", "invisible": "Canvas/Jogo/Cobertura",
              "frase": "Canvas/Jogo/Instrucao", "countdownText": "Canvas/Jogo/Instrucao/Relogio/Tempo",
              "acerto": "Sons/Acerto", "erro": "Sons/Erro", "audios": [], "Errados": []}
    stages = []
    for k, r in enumerate(rows):
        words = r["sentence"].split()
        base = f"Canvas/Jogo/Etapas/Etapa{k + 1}"
        tiles = {1: [], 2: []}
        for i in shuffled(range(len(words)), k):
            group = 1 if i % 2 == 0 else 2
            op = "jogo4.grupos" if group == 1 else "jogo4.grupos2"
            # The item's name is its place in the sentence: the game reads the answer from names.
            tiles[group].append(obj(str(i + 1), rect=rect((0, 0), (max(130, 60 + 34 * len(words[i])), 130)),
                                    picture={"color": CARD, "radius": 28},
                                    button={"on_click": [call(op, "Screen")]},
                                    children=[text("Palavra", words[i], font=56, bold=True)]))
        s.say(r["sentence"])
        stages.append(obj(f"Etapa{k + 1}", k == 0, rect=FILL, picture={"color": s.colour, "raycast": False},
                          children=[
            picture("Figura", slug(r["picture"]), (0, 540), (200, 200)),
            obj("Resposta", rect=rect((0, 220), (1000, 260)), picture={"color": "#fed7e2", "radius": 36},
                row={"spacing": 16}),
            text("Dica", "As palavras que você tocar aparecem aqui:", (0, 390), (960, 70), 40, GREY,
                 tag="destiny"),
            obj("Panel1", rect=rect((0, -40), (1000, 150)), row={"spacing": 24}, children=tiles[1]),
            obj("Panel2", rect=rect((0, -200), (1000, 150)), row={"spacing": 24}, children=tiles[2]),
            text("Errado", f"Right order: {r['sentence']}.", (0, -330), (980, 90), 50, RED, True, shown=False),
        ]))
        fields[f"areadeOrigem{suffix[k]}"] = f"{base}/Panel1"
        fields[f"areadeOrigem{suffix[k]}b" if k else "areadeOrigemB"] = f"{base}/Panel2"
        fields[f"areaDestino{suffix[k]}"] = f"{base}/Resposta"
        fields["audios"].append(voice(r["sentence"]))
        fields["Errados"].append(f"{base}/Errado")
    controls = obj("Controles", rect=rect((0, -520), (1000, 170)), tag="buttons", children=[
        text("Aviso", "Toque em Ouvir para começar.", (0, 115), (960, 60), 42, BLUE, True),
        button("Ouvir", (-250, 0), (440, 160), [call("jogo4.playAudio", "Screen")], "Ouvir", "#ed8936", 60),
        button("Conferir", (250, 0), (440, 160), [call("jogo4.verificaResposta", "Screen")], "Conferir", BLUE, 60),
    ])
    # The introduction covers this until "intro" shows the stages.
    play = [obj("Jogo", rect=AREA, children=[
        end_card(),
        obj("Etapas", False, rect=FILL, children=stages),
        instruction_with_clock("Toque nas palavras na ordem certa.", 15),
        # Takes the presses on the words until "Ouvir" starts the stage, and again once it is
        # checked; the game shows it at the end too, so it draws nothing.
        obj("Cobertura", rect=rect((0, 80), (1080, 900)), picture={"color": "#ffffff00", "raycast": True}),
        controls,
    ])]
    return s.build(play, fields)


def jogo6(lesson):
    s = Scene(lesson, "jogo6", "#fffff0")
    rows = lesson.table(["theme", "pairs[]"], 4)
    pictures = {os.path.splitext(f)[0] for f in os.listdir(os.path.join(ROOT, "content", "pictures"))}

    def screen(k, r):
        if len(r["pairs"]) != 3:
            sys.exit(f"{r['where']}: a screen has three pairs")
        tiles = []
        for pair in r["pairs"]:
            a, _, b = (x.strip() for x in pair.partition("="))
            # Both tiles of a pair carry its English word as their name: the game pairs by name.
            # The first side shows its picture when there is one, the second its word.
            tiles += [(a, b, slug(a) in pictures), (b, b, False)]
        kids = [text("Tema", r["theme"], (0, 560), (960, 110), 62, BLUE, True)]
        for i, (face, name, is_pic) in enumerate(shuffled(tiles, k)):
            x, y = (i % 3 - 1) * 330, 250 - (i // 3) * 360
            on_click = [call("jogo6.CheckMatch", "Screen"), s.say(name)]
            kids.append(button(name, (x, y), (300, 320), on_click, None if is_pic else face, CARD,
                               60 if len(face) <= 8 else 42,
                               pic=slug(face) if is_pic else None))
        return kids

    tels = screens_of(rows, screen, colour=s.colour)
    play = [obj("Jogo", False, rect=AREA, children=[
        end_card(),
        *tels,
        instruction_with_clock("Ache os três pares!", 30),
        # The game shows this once a screen is solved and never hides it: it must not take presses.
        obj("Cobertura", False, rect=AREA, picture={"color": "#ffffff00", "raycast": False}),
    ])]
    return s.build(play, {
        "grp_telas": "Canvas/Jogo",
        "telas": [f"Canvas/Jogo/Tela{k + 1}" for k in range(4)],
        "frase": "Canvas/Jogo/Instrucao",
        "invisible": "Canvas/Jogo/Cobertura",
        "countdownText": "Canvas/Jogo/Instrucao/Relogio/Tempo",
        "acerto": "Sons/Acerto", "erro": "Sons/Erro",
    })


# The drag board's placement table: picture, its place and its home, as the board checks them.
TOUCH = [("Image3", 1, 3), ("Image4", 2, 2), ("Image2", 3, 1), ("Image", 4, 4)]


def jogo1(lesson):
    s = Scene(lesson, "jogo7", "#feebc8")
    rows = lesson.table(["theme", "words[]", "question", "answer", "shown"], 5)
    screens = [f"Canvas/Telas/Passo{k + 1}" for k in range(5)]
    slot_x = [(i - 1.5) * 250 for i in range(4)]

    def step(k, r):
        if len(r["words"]) != 4 or r["answer"] not in r["words"]:
            sys.exit(f"{r['where']}: four words, and the answer is one of them")
        base = screens[k]
        kids = [text("Tema", r["theme"], (0, 620), (960, 100), 62, BLUE, True)]
        for i, w in enumerate(r["words"]):
            kids.append(obj(f"placeHolder{i + 1}", rect=rect((slot_x[i], 380), (230, 300)),
                            picture={"color": "#ffffff", "radius": 30, "raycast": False},
                            children=[text("Palavra", w, (0, -110), (230, 70), 38, INK, True)]))
            # The mark of a finished placement: the picture in its place.
            kids.append(picture(f"Marca{i + 1}", slug(w), (slot_x[i], 410), (190, 190), shown=False))
        for pic_name, place, home in TOUCH:
            kids.append(obj(f"drop{home}", rect=rect((slot_x[home - 1], -40), (10, 10))))
        for pic_name, place, home in TOUCH:
            # The step's board takes the drags of the pictures below it.
            kids.append(picture(pic_name, slug(r["words"][place - 1]), (slot_x[home - 1], -40), (200, 200),
                                raycast=True))
        question = obj("Pergunta", False, rect=rect((0, -250), (1000, 760)), children=[
            text("Texto", r["question"], (0, 300), (960, 110), 58, BLUE, True),
            s.speaker(r["question"], (0, 190), (130, 130)),
        ] + [button(slug(w), ((i % 2 - 0.5) * 470, 30 - (i // 2) * 190), (440, 160),
                    [call("jogo7.certo", "Screen"), {"show": "Canvas/Telas/Cobertura"}, s.say(w)]
                    if w == r["answer"] else [call("jogo7.errado", "Screen")], w, CARD, 58)
             for i, w in enumerate(r["words"])])
        kids.append(question)
        kids.append(obj("Resposta", False, rect=rect((0, -570), (960, 100)), picture={"color": "#c6f6d5", "radius": 30},
                        children=[text("Texto", r["shown"], font=50, colour=GREEN, bold=True)]))
        for w in r["words"]:
            s.say(w)
        return kids

    steps = screens_of(rows, step, "Passo")
    for k, passo in enumerate(steps):
        # Each step carries a board of its own, started when the step is first shown: a board
        # opens its pictures' drag gates when it starts, and takes the drags of the pictures
        # below it.
        passo["behaviours"] = [{"class": "touch", "fields": {
            "scenes": screens, "buttons": [f"{sc}/Pergunta" for sc in screens],
            **{f"dragged{i + 1}": f"{screens[k]}/Marca{i + 1}" for i in range(4)},
            "next": "Canvas/Proximo", "jg7": "Screen"}}]
    play = [obj("Telas", False, rect=AREA, children=[
        end_card(),
        obj("Fundo", rect=FILL, picture={"color": "#fffff0", "raycast": False}), *steps,
        obj("Cobertura", False, rect=rect((0, -300), (1080, 800)), picture={"color": "#ffffff00", "raycast": True}),
    ])]
    return s.build(play, {
        "scenes": screens,
        "respostas": [f"{sc}/Resposta" for sc in screens],
        "telas": "Canvas/Telas",
        "bg": "Canvas/Telas/Fundo",
        "invi": "Canvas/Telas/Cobertura",
        "right": "Sons/Acerto", "erro": "Sons/Erro",
    }, score_shown=False)


# What one run of each game can score, from its lesson and the game's rules: (least, most), None
# where the game sets no bound. The school refuses a report with points outside (see course.py).
RIGHT = 10  # a right answer's points; a wrong one costs as much


def points(name):
    lesson = Lesson(name)
    screens = len(lesson.rows)
    one_a_screen = (-RIGHT * screens, RIGHT * screens)
    rules = {
        # A wrong word may be pressed again and again; the right one once a step, as the cover
        # then takes the presses.
        "jogo1": lambda: (None, RIGHT * screens),
        # Every right item once (its mark then covers it); wrong items again and again.
        "jogo2": lambda: (None, RIGHT * sum(len(r["right"]) for r in lesson.table(JOGO2_COLUMNS))),
        # Only a right answer opens the way on, once a screen; wrong ones again and again.
        "jogo3": lambda: (None, RIGHT * screens),
        # "Conferir" stays in reach after a check, and every check scores again.
        "jogo4": lambda: (None, None),
        # One answer a screen, right or wrong: it hides the answers (jogo5, jogo7) or the cover
        # takes the presses (jogo8).
        "jogo5": lambda: one_a_screen,
        "jogo7": lambda: one_a_screen,
        "jogo8": lambda: one_a_screen,
        # Only the third pair of a screen scores, and nothing costs.
        "jogo6": lambda: (0, RIGHT * screens),
    }
    return rules[name]()


GAMES = {"jogo1": jogo1, "jogo2": jogo2, "jogo3": jogo3, "jogo4": jogo4, "jogo5": jogo5, "jogo6": jogo6,
         "jogo7": jogoj7, "jogo8": jogo8}

