#!/usr/bin/python3
"""Builds every generated scene of content/scenes from its lesson in content/lessons.

    tools/make-scenes.py            writes the scenes and the tables the app compiles
    tools/make-scenes.py --check    exits 1 naming every scene or table that differs from its lessons
    tools/make-scenes.py --voices   prints every English text the scenes speak
    tools/make-scenes.py --voices-pt   prints every Portuguese instruction the scenes read aloud

The scenes: the games jogo1 .. jogo8 (tools/scenes/games.py), the word hunt checkpoint2 and the
colour board ar3_etapa2 (tools/scenes/cells.py), the checkpoint quests' world chooser, stage
choosers and stages (tools/scenes/checkpoints.py), the camera activities ar-menu, ar1, ar2 and
ar3 (tools/scenes/camera.py); tools/scenes/common.py holds what they share.
Each lesson's first lines say what its rows mean. Words name their picture and their voice by
the same slug: "teddy bear" -> pictures/teddy_bear.png and sounds/words/teddy_bear.ogg.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the tree

from scenes import camera, cells, checkpoints, course, games  # noqa: E402
from scenes.common import ROOT, SCENES, SPOKEN, SPOKEN_PT, Lesson, render  # noqa: E402


def scene_builders():
    """Each generated scene's name with the function that builds it from its lesson."""
    for name, make in games.GAMES.items():
        yield name, lambda make=make, name=name: make(Lesson(name))
    for name, (make, keys) in list(cells.CELLS.items()) + list(camera.CAMERA.items()):
        yield name, lambda make=make, name=name, keys=keys: make(Lesson(name, keys))
    yield from checkpoints.SCENES.items()


def builders():
    """Each generated file's path with the function that makes its text: the scenes, then the
    tables the app and the service compile from the same lessons."""
    for name, build in scene_builders():
        yield os.path.join(SCENES, name + ".json"), name, lambda build=build: render(build())
    for path, make in list(checkpoints.SOURCES.items()) + list(camera.SOURCES.items()) + list(course.SOURCES.items()):
        yield os.path.join(ROOT, path), path, make


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode not in ("", "--check", "--voices", "--voices-pt") or len(sys.argv) > 2:
        sys.exit(__doc__)
    stale = []
    for path, name, make in builders():
        out = make()
        if mode == "--check":
            try:
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            except FileNotFoundError:
                current = None
            if current != out:
                stale.append(name)
        elif mode == "":
            with open(path, "w", encoding="utf-8") as f:
                f.write(out)
    if mode == "--voices":
        print("\n".join(SPOKEN))
        return
    if mode == "--voices-pt":
        print("\n".join(SPOKEN_PT))
        return
    if stale:
        sys.exit("out of date with their lessons (run tools/make-scenes.py): " + ", ".join(stale))


if __name__ == "__main__":
    main()
