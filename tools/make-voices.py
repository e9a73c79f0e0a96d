#!/usr/bin/python3
"""Makes the spoken English of content/sounds/words/ and the feedback tones of content/sounds/fx/.

    tools/make-voices.py [LIST.txt ...]      words and sentences, one a line
    tools/make-voices.py --pt [LIST.txt ...] Portuguese instructions, one a line
    tools/make-voices.py --fx                the feedback tones
    tools/make-voices.py --animals           the animal sounds of tools/assets/animal-sounds.tsv

The default list is tools/assets/voices.txt. Each line becomes content/sounds/words/SLUG.ogg,
where SLUG is the text in lower case with every run of other characters than letters and digits
made one "_" ("I like apples." -> i_like_apples). With --pt each line is a Portuguese instruction
(default: what tools/make-scenes.py --voices-pt prints) spoken by espeak-ng's Brazilian voice
into content/sounds/pt/, named as the scene generator names it (only the clips that are missing). The output is checked in; tests and CI never run
this. Needs Debian's espeak-ng, sox and vorbis-tools (tools/assets/generator-packages.txt).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORDS = os.path.join(ROOT, "content", "sounds", "words")
PT = os.path.join(ROOT, "content", "sounds", "pt")
FX = os.path.join(ROOT, "content", "sounds", "fx")
ANIMALS = os.path.join(ROOT, "content", "sounds", "animals")
ANIMAL_TABLE = os.path.join(ROOT, "tools", "assets", "animal-sounds.tsv")
STAMPS = "/usr/share/tuxpaint/stamps/animals"  # Debian's tuxpaint-stamps-default
ANIMAL_SECONDS = "3"
VOICE = "en-us"  # espeak-ng's American English voice
VOICE_PT = "pt-br"  # and its Brazilian Portuguese one, for the children's instructions
RATE = "16000"  # mono 16 kHz keeps a word near 5 KB

# Feedback tones: file and its notes (seconds, wave, Hz), played one after the other. Short,
# friendly, and unlike each other: up for right, a low buzz for wrong, a fanfare for the end.
TONES = [
    ("right", [(0.12, "sine", 660), (0.22, "sine", 990)]),
    ("wrong", [(0.18, "square", 220), (0.30, "square", 160)]),
    ("end", [(0.14, "sine", 523), (0.14, "sine", 659), (0.14, "sine", 784), (0.40, "sine", 1046)]),
    # The checkpoint quests' stage choosers: a stage button, the ship's engines, world 4's horn.
    ("start", [(0.10, "sine", 784), (0.10, "sine", 1046)]),
    ("ship", [(0.5, "sine", 110), (0.5, "sine", 165), (0.6, "sine", 220), (0.8, "sine", 330)]),
    ("horn", [(0.7, "sawtooth", 147), (0.9, "sawtooth", 110)]),
]


def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")


def need(tool, package):
    if not shutil.which(tool):
        sys.exit(f"needs {tool} (apt-get install {package})")


def encode(wav, out, effects=()):
    # 16-bit mono at a low rate, then Vorbis at a low quality: small files that still sound clear.
    pcm = out + ".wav"
    subprocess.run(["sox", wav, "-b", "16", "-e", "signed-integer", "-r", RATE, "-c", "1", pcm] + list(effects),
                   check=True)
    subprocess.run(["oggenc", "-Q", "-q", "1", "-o", out, pcm], check=True)
    os.remove(pcm)


# Trims the silence espeak leaves before and after the words.
TRIM = ["silence", "1", "0.02", "0.5%", "reverse", "silence", "1", "0.02", "0.5%", "reverse"]


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("lists", nargs="*")
    ap.add_argument("--pt", action="store_true", help="Portuguese instructions instead")
    ap.add_argument("--fx", action="store_true", help="make the feedback tones instead")
    ap.add_argument("--animals", action="store_true", help="make the animal sounds instead")
    args = ap.parse_args()
    need("sox", "sox")
    need("oggenc", "vorbis-tools")
    with tempfile.TemporaryDirectory() as tmp:
        if args.animals:
            if not os.path.isdir(STAMPS):
                sys.exit("needs tuxpaint-stamps-default (apt-get install tuxpaint-stamps-default)")
            os.makedirs(ANIMALS, exist_ok=True)
            for line in read_list(ANIMAL_TABLE):
                name, source = line.split("\t")
                wav = os.path.join(tmp, name + ".wav")
                src = os.path.join(STAMPS, source)
                seconds = min(float(ANIMAL_SECONDS), -0.001 + float(subprocess.run(
                    ["soxi", "-D", src], check=True, capture_output=True, text=True).stdout))
                # At most a few seconds, faded out, so a long recording does not hold up the next animal.
                subprocess.run(["sox", src, wav, "trim", "0", f"{seconds:.3f}", "fade", "0.01", f"{seconds:.3f}", "0.3",
                                "norm", "-3"], check=True)
                out = os.path.join(ANIMALS, name + ".ogg")
                encode(wav, out)
                print(f"{out} ({os.path.getsize(out)} bytes) from {source}")
            return
        if args.fx:
            os.makedirs(FX, exist_ok=True)
            for name, notes in TONES:
                parts = []
                for i, (seconds, wave, hz) in enumerate(notes):
                    part = os.path.join(tmp, f"{name}{i}.wav")
                    subprocess.run(["sox", "-n", "-b", "16", "-r", RATE, "-c", "1", part, "synth", str(seconds), wave,
                                    str(hz), "vol", "0.5", "fade", "0.005", str(seconds), "0.03"], check=True)
                    parts.append(part)
                wav = os.path.join(tmp, name + ".wav")
                subprocess.run(["sox"] + parts + [wav], check=True)
                out = os.path.join(FX, name + ".ogg")
                encode(wav, out)
                print(f"{out} ({os.path.getsize(out)} bytes)")
            return
        need("espeak-ng", "espeak-ng")
        if args.pt:
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            sys.dont_write_bytecode = True
            from scenes.common import pt_slug
            texts = [t for path in args.lists for t in read_list(path)] or subprocess.run(
                [sys.executable, os.path.join(ROOT, "tools", "make-scenes.py"), "--voices-pt"], check=True,
                capture_output=True, text=True).stdout.splitlines()
            folder, voice, name = PT, VOICE_PT, pt_slug
        else:
            lists = args.lists or [os.path.join(ROOT, "tools", "assets", "voices.txt")]
            texts = [t for path in lists for t in read_list(path)]
            folder, voice, name = WORDS, VOICE, slug
        os.makedirs(folder, exist_ok=True)
        for text in texts:
            # A Portuguese clip is named after its whole line: one that exists is up to date.
            if text and not (args.pt and os.path.exists(os.path.join(folder, name(text) + ".ogg"))):
                wav = os.path.join(tmp, "say.wav")
                # Slightly slow and clear, for young learners.
                subprocess.run(["espeak-ng", "-v", voice, "-s", "135", "-w", wav, text], check=True)
                out = os.path.join(folder, name(text) + ".ogg")
                encode(wav, out, TRIM)
                print(f"{out} ({os.path.getsize(out)} bytes): {text}")


if __name__ == "__main__":
    main()
