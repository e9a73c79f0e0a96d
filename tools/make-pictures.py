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
    from PIL import Image, ImageColor, ImageDraw, ImageFont, ImageOps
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


def recolour(img, colour):
    # A glyph the font has in the wrong colour (the red planet): its light and shade kept, its
    # hue made the one named.
    rgb = ImageColor.getrgb(colour)
    shade = tuple(c // 4 for c in rgb)
    light = tuple(c + (255 - c) // 2 for c in rgb)
    out = ImageOps.colorize(ImageOps.grayscale(img), shade, rgb, light).convert("RGBA")
    out.putalpha(img.getchannel("A"))
    return out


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


# Toys the emoji font lacks, drawn at four times the size and scaled down, so their edges come
# out smooth.
BIG = SIZE * 4


def smooth(draw_on):
    img = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
    draw_on(ImageDraw.Draw(img))
    return img.resize((SIZE, SIZE), Image.LANCZOS)


def toy(name):
    """The toys of the camera activity that the emoji font has no picture of."""
    c = BIG / 2

    def draw(d):
        if name == "marbles":
            for cx, cy, r, fill in ((0.36, 0.62, 0.2, "#3182ce"), (0.66, 0.64, 0.18, "#e53e3e"),
                                    (0.5, 0.36, 0.17, "#38a169")):
                x, y, rr = BIG * cx, BIG * cy, BIG * r
                d.ellipse((x - rr, y - rr, x + rr, y + rr), fill=fill, outline="#1a202c", width=6)
                d.arc((x - rr * 0.7, y - rr * 0.7, x + rr * 0.7, y + rr * 0.7), 200, 260, fill="#ffffff", width=14)
                d.ellipse((x - rr * 0.55, y - rr * 0.6, x - rr * 0.25, y - rr * 0.3), fill="#ffffffcc")
        elif name == "spinning_top":
            d.rectangle((c - 18, 40, c + 18, 170), fill="#744210")
            d.polygon([(c - 190, 200), (c + 190, 200), (c + 40, 430), (c, 480), (c - 40, 430)], fill="#e53e3e",
                      outline="#1a202c")
            d.ellipse((c - 200, 150, c + 200, 250), fill="#f6ad55", outline="#1a202c", width=6)
            for k, colour in enumerate(("#ecc94b", "#3182ce")):
                d.line((c - 150 + 60 * k, 290 + 40 * k, c + 150 - 60 * k, 290 + 40 * k), fill=colour, width=22)
        elif name == "rattle":
            d.rounded_rectangle((c - 34, 250, c + 34, 490), radius=30, fill="#d53f8c", outline="#1a202c", width=6)
            d.ellipse((c - 150, 40, c + 150, 320), fill="#fbd38d", outline="#1a202c", width=6)
            for cx, cy in ((-60, 130), (50, 110), (0, 220), (80, 200), (-80, 230)):
                d.ellipse((c + cx - 22, cy - 22, c + cx + 22, cy + 22), fill="#805ad5")
            d.ellipse((c - 60, 300, c + 60, 350), fill="#d53f8c", outline="#1a202c", width=6)
        elif name == "doll":
            # A rag doll: yarn hair, a round face, a dress, arms and legs.
            d.ellipse((c - 120, 20, c + 120, 250), fill="#975a16")
            d.ellipse((c - 95, 50, c + 95, 230), fill="#fed7b5", outline="#1a202c", width=6)
            for ex in (-38, 38):
                d.ellipse((c + ex - 12, 120, c + ex + 12, 144), fill="#1a202c")
            d.arc((c - 40, 140, c + 40, 200), 20, 160, fill="#c53030", width=8)
            for sx in (-1, 1):
                d.line((c + sx * 60, 270, c + sx * 175, 370), fill="#fed7b5", width=34)
                d.line((c + sx * 45, 430, c + sx * 60, 500), fill="#fed7b5", width=36)
                d.ellipse((c + sx * 60 - 30, 480, c + sx * 60 + 30, 510), fill="#2b6cb0")
            d.polygon([(c - 60, 240), (c + 60, 240), (c + 150, 450), (c - 150, 450)], fill="#d53f8c",
                      outline="#1a202c")
            d.ellipse((c - 25, 290, c + 25, 320), fill="#fbb6ce")
        elif name == "domino":
            x0, x1, y0, y1 = c - 120, c + 120, 24, BIG - 24
            d.rounded_rectangle((x0, y0, x1, y1), radius=36, fill="#fffff0", outline="#1a202c", width=10)
            d.line((x0 + 24, c, x1 - 24, c), fill="#1a202c", width=10)
            pip = 26
            for px, py in ((-60, -170), (60, -70), (0, -120), (-60, 80), (60, 80), (-60, 190), (60, 190)):
                d.ellipse((c + px - pip, c + py - pip, c + px + pip, c + py + pip), fill="#1a202c")
        else:
            raise ValueError(f"no toy drawing for \"{name}\"")

    return smooth(draw)


def group(rows, emoji):
    """Several glyphs in rows ("/" between rows, "," between glyphs), drawn as one picture: a
    family the font has only as a grey outline."""
    rows = [[[int(c, 16) for c in g.split("+")] for g in row.split(",")] for row in rows.split("/")]
    img = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
    # The first row (the grown-ups) a little taller than the others.
    weights = [1.25] + [1] * (len(rows) - 1)
    y = 0
    for row, weight in zip(rows, weights):
        height = int(BIG * weight / sum(weights))
        side = min(height, BIG // len(row))
        for i, codepoints in enumerate(row):
            glyph = emoji().image(codepoints)
            scale = side / max(glyph.size)
            glyph = glyph.resize((int(glyph.width * scale), int(glyph.height * scale)), Image.LANCZOS)
            x = (BIG - side * len(row)) // 2 + i * side + (side - glyph.width) // 2
            img.paste(glyph, (x, y + (height - glyph.height) // 2), glyph)
        y += height
    return fit(img)


def make(source, emoji):
    kind, _, arg = source.partition(":")
    if kind == "group":
        return group(arg, emoji)
    if kind == "emoji":
        codepoints, _, tint = arg.partition("@")
        img = fit(emoji().image([int(c, 16) for c in codepoints.split("+")]))
        return recolour(img, tint) if tint else img
    if kind == "color":
        return card(arg)
    if kind == "toy":
        return toy(arg)
    if kind == "digit":
        # Two digits in a smaller size, so the number keeps a margin inside its card.
        return text_on(card("#fef3c7"), arg, 96 if len(arg) < 2 else 68, "#2b6cb0")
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
