#!/usr/bin/python3
"""Makes the demo camera of content/cameras/demo/: a child's room seen by a phone held in the hand,
as a few pictures that the virtual camera plays in turn (tools/run-app.sh uses it on a machine
without a camera).

    tools/make-demo-camera.py

The output is checked in; tests and CI never run this. Needs python3-pil and optipng, and the
lesson pictures of content/pictures/ (tools/make-pictures.py).
"""
import math
import os
import subprocess
import sys

try:
    from PIL import Image, ImageDraw, ImageFilter
except ImportError:
    sys.exit("needs python3-pil (apt-get install python3-pil)")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "content", "cameras", "demo")
PICTURES = os.path.join(ROOT, "content", "pictures")
W, H = 640, 480  # a webcam's 4:3; a portrait preview shows its middle
FRAMES = 8
FPS = 4
SETTINGS = f"""# The demo camera: a room, as the virtual camera plays it (tools/make-demo-camera.py).
name: Câmera de demonstração
facing: front
fps: {FPS}
"""


def room(t):
    """The room at phase t (0..1): the hand that holds the phone sways a little, a cloud drifts."""
    margin = 24
    big = Image.new("RGB", (W + 2 * margin, H + 2 * margin))
    d = ImageDraw.Draw(big)
    bw, bh = big.size
    floor_y = int(bh * 0.66)
    for y in range(floor_y):  # the wall, lighter towards the window
        k = y / floor_y
        d.line((0, y, bw, y), fill=(int(250 - 30 * k), int(236 - 20 * k), int(210 - 25 * k)))
    for y in range(floor_y, bh):  # a wooden floor
        k = (y - floor_y) / (bh - floor_y)
        d.line((0, y, bw, y), fill=(int(196 - 40 * k), int(140 - 35 * k), int(92 - 30 * k)))
    for x in range(-bw, bw, 70):
        d.line((x + bw // 2, floor_y, x * 2 + bw // 2, bh), fill=(150, 104, 66), width=2)
    # The window with the sky and a cloud.
    wx0, wy0, wx1, wy1 = 230, 50, 450, 240
    d.rectangle((wx0 - 10, wy0 - 10, wx1 + 10, wy1 + 10), fill=(255, 255, 255))
    d.rectangle((wx0, wy0, wx1, wy1), fill=(150, 205, 245))
    cx = wx0 + 30 + (wx1 - wx0 - 60) * t
    for dx, dy, r in ((0, 0, 26), (26, -10, 30), (52, 0, 24)):
        d.ellipse((cx + dx - r, 130 + dy - r, cx + dx + r, 130 + dy + r), fill=(255, 255, 255))
    d.ellipse((wx1 - 70, wy0 + 20, wx1 - 20, wy0 + 70), fill=(255, 214, 90))
    d.line((wx0 + (wx1 - wx0) // 2, wy0, wx0 + (wx1 - wx0) // 2, wy1), fill=(255, 255, 255), width=8)
    d.line((wx0, wy0 + (wy1 - wy0) // 2, wx1, wy0 + (wy1 - wy0) // 2), fill=(255, 255, 255), width=8)
    # A shelf, a rug and a plant.
    d.rectangle((400, 280, 560, 292), fill=(120, 80, 50))
    d.ellipse((180, floor_y + 40, 500, floor_y + 140), fill=(214, 108, 140))
    d.ellipse((210, floor_y + 55, 470, floor_y + 125), fill=(236, 160, 185))
    for name, box in (("tree", (130, floor_y - 150, 230, floor_y + 10)), ("book", (430, 220, 490, 280)),
                      ("ball", (490, 236, 534, 280))):
        path = os.path.join(PICTURES, name + ".png")
        if os.path.exists(path):
            pic = Image.open(path).convert("RGBA").resize((box[2] - box[0], box[3] - box[1]), Image.LANCZOS)
            big.paste(pic, box[:2], pic)
    big = big.filter(ImageFilter.GaussianBlur(0.6))  # a phone camera is never quite sharp
    ox = margin + int(margin * 0.6 * math.sin(2 * math.pi * t))
    oy = margin + int(margin * 0.4 * math.sin(4 * math.pi * t))
    return big.crop((ox, oy, ox + W, oy + H))


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "camera.txt"), "w", encoding="utf-8") as f:
        f.write(SETTINGS)
    for i in range(FRAMES):
        path = os.path.join(OUT, f"frame{i + 1}.png")
        room(i / FRAMES).save(path, optimize=True)
        subprocess.run(["optipng", "-quiet", "-o2", "-strip", "all", path], check=False)
        print(f"{path} ({os.path.getsize(path)} bytes)")


if __name__ == "__main__":
    main()
