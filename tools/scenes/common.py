"""What every generated scene is made of: the lesson files, the scene objects, the service
objects and the voices the scenes speak."""
import json
import os
import re
import sys
import unicodedata
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LESSONS = os.path.join(ROOT, "content", "lessons")
SCENES = os.path.join(ROOT, "content", "scenes")

# Colours of the course.
INK = "#1a202c"
BLUE = "#2b6cb0"
GREEN = "#2f855a"
RED = "#c53030"
CARD = "#ffffff"
GREY = "#718096"


SPOKEN = []  # every text any scene speaks, for --voices


def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")


def spoken(words):
    """The voice clip of an English text, noted for --voices."""
    if words not in SPOKEN:
        SPOKEN.append(words)
    return f"sounds/words/{slug(words)}.ogg"


SPOKEN_PT = []  # every Portuguese instruction any scene speaks, for --voices-pt


def pt_slug(text):
    """The file name of a Portuguese instruction's clip: its first words without accents, then a
    checksum of the whole line, so that an edited line names a clip that does not exist yet and
    the content check finds it missing."""
    plain = unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode()
    return f"{slug(plain)[:40].strip('_')}_{zlib.crc32(text.encode()):08x}"


def spoken_pt(line):
    """The clip of a Portuguese instruction (espeak-ng's Brazilian voice), noted for --voices-pt."""
    if line not in SPOKEN_PT:
        SPOKEN_PT.append(line)
    return f"sounds/pt/{pt_slug(line)}.ogg"


def instruction_speaker(line, pos, size=(130, 130)):
    """The speaker beside a Portuguese instruction: it reads the line aloud for a child who does
    not read yet."""
    return obj("OuvirInstrucao", rect=rect(pos, size), picture={"color": "#ed8936", "radius": 30},
               button={"on_click": [{"play": "./Voz"}]},
               children=[obj("Figura", rect=rect((0, 0), (size[0] - 24, size[1] - 24)),
                             picture={"sprite": "pictures/speaker.png", "preserve_aspect": True, "raycast": False}),
                         obj("Voz", sound={"clip": spoken_pt(line)})])


def note(name):
    # The first key of every generated scene: where it comes from.
    return f"Built by tools/make-scenes.py from content/lessons/{name}.txt; edit the lesson, not this file."


def render(doc):
    return json.dumps(doc, ensure_ascii=False, indent=1) + "\n"


# --- the lesson files ------------------------------------------------------------------------


class Lesson:
    """content/lessons/NAME.txt: "key: value" lines (the keys the scene names), then one row a
    line, its columns split by "|"; "#" starts a comment line."""

    def __init__(self, name, keys=("title", "intro")):
        self.name = name
        self.keys = {}
        self.rows = []
        path = os.path.join(LESSONS, name + ".txt")
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                key, colon, value = line.partition(":")
                if colon and key in keys:
                    self.keys[key] = value.strip()
                    continue
                self.rows.append([c.strip() for c in line.split("|")])
                self.rows[-1].append(f"{path}:{n}")  # where, for messages
        for key in keys:
            if key not in self.keys:
                sys.exit(f"{path}: needs a \"{key}:\" line")

    def table(self, columns, count=None):
        """The rows as dicts of the named columns; a column named with [] is a list."""
        out = []
        for row in self.rows:
            where = row[-1]
            cells = row[:-1]
            if len(cells) != len(columns):
                sys.exit(f"{where}: expected {len(columns)} columns: {' | '.join(columns)}")
            entry = {}
            for col, cell in zip(columns, cells):
                if col.endswith("[]"):
                    entry[col[:-2]] = [x.strip() for x in cell.split(",") if x.strip()]
                else:
                    entry[col] = cell
            entry["where"] = where
            out.append(entry)
        if count is not None and len(out) != count:
            sys.exit(f"{self.name}: the game has {count} screens; the lesson has {len(out)} rows")
        return out


def pair(item):
    """"a = b" as (a, b); without "=", (a, None)."""
    a, equals, b = (x.strip() for x in item.partition("="))
    return a, b if equals else None


# --- scene objects ---------------------------------------------------------------------------


def rect(pos=(0, 0), size=(0, 0), amin=(0.5, 0.5), amax=(0.5, 0.5), pivot=(0.5, 0.5)):
    r = {"pos": list(pos), "size": list(size)}
    if amin != (0.5, 0.5) or amax != (0.5, 0.5):
        r["anchor_min"], r["anchor_max"] = list(amin), list(amax)
    if pivot != (0.5, 0.5):
        r["pivot"] = list(pivot)
    return r


FILL = {"fill": True}


def obj(name, shown=True, children=None, **keys):
    o = {"name": name}
    if not shown:
        o["shown"] = False
    o.update(keys)
    if children:
        o["children"] = children
    return o


def text(name, words, pos=None, size=None, font=56, colour=INK, bold=False, shown=True, tag=None):
    """A label; without a place it fills its parent; bold None leaves the weight to the engine."""
    label = {"text": words, "size": font, "color": colour}
    if bold is not None:
        label["bold"] = bold
    o = obj(name, shown, rect=FILL if pos is None else rect(pos, size), label=label)
    if tag:
        o["tag"] = tag
    return o


def sprite(pic, **keys):
    return {"sprite": f"pictures/{pic}.png", "preserve_aspect": True, **keys}


def picture(name, pic, pos, size, shown=True, raycast=False, **keys):
    return obj(name, shown, rect=rect(pos, size), picture=sprite(pic, raycast=raycast), **keys)


def button(name, pos, size, on_click, caption=None, colour=BLUE, font=60, pic=None, shown=True, children=None,
           radius=36, caption_name="Texto"):
    kids = []
    if pic:
        kids.append(picture("Figura", pic, (0, 0), (size[0] - 30, size[1] - 30)))
    if caption:
        kids.append(text(caption_name, caption, font=font, colour="#ffffff" if colour != CARD else INK, bold=True))
    return obj(name, shown, rect=rect(pos, size), picture={"color": colour, "radius": radius},
               button={"on_click": on_click}, children=kids + (children or []))


def call(op, on=None, arg=None):
    b = {"call": op}
    if on:
        b["on"] = on
    if arg is not None:
        b["arg"] = arg
    return b


def fx(name, which):
    """One of the course's effect sounds: right, wrong or end."""
    return obj(name, sound={"clip": f"sounds/fx/{which}.ogg"})


def services(start_clock=False):
    # The loading overlay, the message popup and the service object every recording scene has;
    # start_clock starts the service's clock with the scene.
    fields = {"loading": "Loading", "popupErro": "Popup"}
    if start_clock:
        fields["StartCount"] = True
    return [{"prefab": "prefabs/loading.json"}, {"prefab": "prefabs/message_popup.json"},
            obj("Services", behaviours=[{"class": "FunctionsClass", "fields": fields}])]


def back_key():
    return obj("BackKey", behaviours=[{"class": "SceneControl"}])
