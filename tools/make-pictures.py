#!/usr/bin/python3
"""Makes the lesson pictures of content/pictures/ from a picture table.

    tools/make-pictures.py [TABLE.tsv ...] [--only NAME ...]

Each table row is "NAME<TAB>SOURCE" (see tools/assets/pictures.tsv, the default table). The
output is checked in; tests and CI never run this. Needs Debian's fonts-noto-color-emoji,
python3-fonttools, python3-pil and optipng (tools/assets/generator-packages.txt).
"""
import argparse
import io
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMOJI_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
TEXT_FONT = os.path.join(ROOT, "content", "fonts", "DejaVuSans-Bold.ttf")
OUT = os.path.join(ROOT, "content", "pictures")
SIZE = 128  # every picture fits a 128 x 128 square

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    sys.exit("needs python3-pil (apt-get install python3-pil)")


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 2:
                sys.exit(f"{path}:{n}: expected NAME<TAB>SOURCE")
            rows.append((parts[0].strip(), parts[1].strip()))
    return rows


class Emoji:
    def __init__(self):
        try:
            from fontTools.ttLib import TTFont
        except ImportError:
            sys.exit("needs python3-fonttools (apt-get install python3-fonttools)")
        if not os.path.exists(EMOJI_FONT):
            sys.exit("needs fonts-noto-color-emoji (apt-get install fonts-noto-color-emoji)")
        self.font = TTFont(EMOJI_FONT)
        self.cmap = self.font.getBestCmap()
        self.strike = self.font["CBDT"].strikeData[0]

    def glyph(self, codepoints):
        # A sequence (a flag's two letters, a person with a joiner) is a ligature of the font's
        # substitutions; a single code point is in its character map.
        glyphs = [self.cmap.get(c) for c in codepoints]
        if None in glyphs:
            return None
        if len(glyphs) == 1:
            return glyphs[0]
        for lookup in self.font["GSUB"].table.LookupList.Lookup:
            for table in lookup.SubTable:
                for ligature in (getattr(table, "ligatures", None) or {}).get(glyphs[0], []):
                    if ligature.Component == glyphs[1:]:
                        return ligature.LigGlyph
        return None

    def image(self, codepoints):
        glyph = self.glyph(codepoints)
        if glyph is None or glyph not in self.strike:
            raise KeyError("no colour glyph for " + "+".join(f"U+{c:04X}" for c in codepoints))
        # The glyph's bitmap is a PNG of its own inside the CBDT table.
        return Image.open(io.BytesIO(self.strike[glyph].imageData)).convert("RGBA")


def fit(img):
    img.thumbnail((SIZE, SIZE), Image.LANCZOS)
    canvas = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    canvas.paste(img, ((SIZE - img.width) // 2, (SIZE - img.height) // 2), img)
    return canvas


def card(fill):
    img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    ImageDraw.Draw(img).rounded_rectangle((4, 4, SIZE - 5, SIZE - 5), radius=22, fill=fill)
    return img


def text_on(img, text, size, colour="#ffffff"):
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(TEXT_FONT, size)
    box = draw.textbbox((0, 0), text, font=font)
    x = (SIZE - (box[2] - box[0])) / 2 - box[0]
    y = (SIZE - (box[3] - box[1])) / 2 - box[1]
    draw.text((x, y), text, font=font, fill=colour)
    return img


def make(source, emoji):
    kind, _, arg = source.partition(":")
    if kind == "emoji":
        return fit(emoji().image([int(c, 16) for c in arg.split("+")]))
    if kind == "color":
        return card(arg)
    if kind == "digit":
        return text_on(card("#fef3c7"), arg, 96, "#2b6cb0")
    if kind == "badge":
        label, _, fill = arg.partition(":")
        img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
        ImageDraw.Draw(img).ellipse((2, 2, SIZE - 3, SIZE - 3), fill=fill, outline="#ffffff", width=6)
        return text_on(img, label, 48)
    raise ValueError(f"unknown source kind \"{kind}\"")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tables", nargs="*", default=[os.path.join(ROOT, "tools", "assets", "pictures.tsv")])
    ap.add_argument("--only", nargs="*", help="make only these names")
    args = ap.parse_args()
    os.makedirs(OUT, exist_ok=True)
    loaded = {}

    def emoji():
        if "font" not in loaded:
            loaded["font"] = Emoji()
        return loaded["font"]

    for table in args.tables:
        for name, source in read_table(table):
            if args.only and name not in args.only:
                continue
            path = os.path.join(OUT, name + ".png")
            make(source, emoji).save(path, optimize=True)
            subprocess.run(["optipng", "-quiet", "-o5", "-strip", "all", path], check=False)
            print(f"{path} ({os.path.getsize(path)} bytes) from {source}")


if __name__ == "__main__":
    main()
