"""The course as the school's staff pages name it: one row an activity that records into the
report, with the letter it records, its name and the least and the most points one run of it
can give, from the lessons the scenes are built from (written as C++ into
protocol/course_activities.inc, which the school service compiles and the app's tests check
against the games themselves)."""
import json

from . import camera, cells, checkpoints, games
from .common import Lesson


def title(name, keys=("title",)):
    return Lesson(name, keys).keys["title"]


def stage_points(name):
    return cells.points(name) if name in cells.CELLS else checkpoints.points(name)


def rows():
    """(area, letter, scene, name, (least, most)) in the report's order of areas: games, camera,
    quests. The camera activities record no points."""
    # A game's scene "jogoN" hosts the game that records letter N.
    for k, name in enumerate(games.GAMES):
        yield "games", chr(ord("A") + k), name, title(name), games.points(name)
    for name, letter in sorted(camera.LETTERS.items(), key=lambda item: item[1]):
        yield "camera", letter, name, title(name, camera.CAMERA[name][1]), (0, 0)
    for r in sorted(checkpoints.STAGE_ROWS, key=lambda r: r["letter"]):
        yield ("quests", r["letter"], r["scene"], f"Mundo {r['world']}: {title(r['scene'])}",
               stage_points(r["scene"]))


def course_cpp():
    out = ["// Built by tools/make-scenes.py from the lessons in content/lessons; edit those, not this file.\n"]
    for area, letter, scene, name, (least, most) in rows():
        least = "kNoLeast" if least is None else least
        most = "kNoMost" if most is None else most
        out.append(f"{{ CourseArea::{area}, '{letter}', \"{scene}\", {json.dumps(name, ensure_ascii=False)}, "
                   f"{least}, {most} }},\n")
    return "".join(out)


SOURCES = {"protocol/course_activities.inc": course_cpp}
