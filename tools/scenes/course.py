"""The course as the school's staff pages name it: one row an activity that records into the
report, with the letter it records and its name, from the lessons the scenes are built from
(written as C++ into protocol/course_activities.inc, which the school service compiles)."""
import json

from . import camera, checkpoints, games
from .common import Lesson


def title(name, keys=("title",)):
    return Lesson(name, keys).keys["title"]


def rows():
    """(area, letter, scene, name) in the report's order of areas: games, camera, quests."""
    # A game's scene "jogoN" hosts the game that records letter N.
    for k, name in enumerate(games.GAMES):
        yield "games", chr(ord("A") + k), name, title(name)
    for name, letter in sorted(camera.LETTERS.items(), key=lambda item: item[1]):
        yield "camera", letter, name, title(name, camera.CAMERA[name][1])
    for r in sorted(checkpoints.STAGE_ROWS, key=lambda r: r["letter"]):
        yield "quests", r["letter"], r["scene"], f"Mundo {r['world']}: {title(r['scene'])}"


def course_cpp():
    out = ["// Built by tools/make-scenes.py from the lessons in content/lessons; edit those, not this file.\n"]
    for area, letter, scene, name in rows():
        out.append(f"{{ CourseArea::{area}, '{letter}', \"{scene}\", {json.dumps(name, ensure_ascii=False)} }},\n")
    return "".join(out)


SOURCES = {"protocol/course_activities.inc": course_cpp}
