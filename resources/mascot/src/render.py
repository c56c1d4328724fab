#!/usr/bin/env python3
"""Renders the mascot's animations from pelko.svg: each frame's values go into the template,
rsvg-convert draws the frame at 160 px (twice the 80-point ball) and ImageMagick's convert
joins the frames into a looping GIF. Run once after changing the artwork:

    apt-get install librsvg2-bin imagemagick
    resources/mascot/src/render.py

The GIFs and pelko_icon.png land in resources/mascot/ and are committed."""
import math
import pathlib
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE.parent
TEMPLATE = (HERE / "pelko.svg").read_text()

SMILE = "M44 112 C48 117 54 117 58 113"
OPEN = "M42 110 C46 122 58 122 60 110 Z"
CHOMP = "M44 112 C48 115 54 115 58 112 Z"


def frame(bob=0.0, tail=0.0, eye=8.0, spout=0.0, drop=50.0, mouth=SMILE, crumbs=0.0,
          crumb_y=112.0, fin=0.0):
    values = {
        "bob": f"{bob:.2f}", "shadow": f"{40 - bob:.2f}", "tail": f"{tail:.2f}",
        "eye": f"{eye:.2f}", "glint": "1" if eye > 3 else "0", "spout": f"{spout:.2f}",
        "drop": f"{drop:.2f}", "mouth": mouth, "crumbs": f"{crumbs:.2f}",
        "crumbY": f"{crumb_y:.2f}", "crumbY2": f"{crumb_y + 8:.2f}", "fin": f"{fin:.2f}",
    }
    svg = TEMPLATE
    for key, value in values.items():
        svg = svg.replace("{" + key + "}", value)
    return svg


def swim(n=12):
    return [frame(bob=3 * math.sin(2 * math.pi * i / n), tail=14 * math.sin(2 * math.pi * i / n),
                  fin=12 * math.cos(2 * math.pi * i / n)) for i in range(n)]


def blink(n=10):
    eyes = [8, 8, 8, 5, 1.2, 5, 8, 8, 8, 8]
    return [frame(bob=1.5 * math.sin(2 * math.pi * i / n), eye=eyes[i]) for i in range(n)]


def spout(n=12):
    frames = []
    for i in range(n):
        t = i / n
        frames.append(frame(bob=2 * math.sin(2 * math.pi * t), spout=math.sin(math.pi * t),
                            drop=52 - 14 * t, tail=6 * math.sin(2 * math.pi * t)))
    return frames


def eat(n=8):
    mouths = [OPEN, CHOMP, OPEN, CHOMP, OPEN, CHOMP, SMILE, SMILE]
    return [frame(bob=2 * math.sin(2 * math.pi * i / n), mouth=mouths[i],
                  crumbs=1.0 if i < 6 else 0.0, crumb_y=110 + 3 * i, eye=6) for i in range(n)]


def png(svg, path):
    source = path.with_suffix(".svg")
    source.write_text(svg)
    subprocess.run(["rsvg-convert", "-w", "160", "-h", "160", str(source), "-o", str(path)],
                   check=True)


def gif(name, frames, delay_cs):
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for index, svg in enumerate(frames):
            path = pathlib.Path(work) / f"{index:03d}.png"
            png(svg, path)
            paths.append(str(path))
        subprocess.run(["convert", "-delay", str(delay_cs), "-loop", "0", "-dispose", "background",
                        *paths, str(OUT / name)], check=True)


def main():
    gif("swim.gif", swim(), 8)
    gif("blink.gif", blink(), 9)
    gif("spout.gif", spout(), 8)
    gif("eat.gif", eat(), 12)
    with tempfile.TemporaryDirectory() as work:
        still = pathlib.Path(work) / "pelko_icon.png"
        png(frame(), still)
        (OUT / "pelko_icon.png").write_bytes(still.read_bytes())


if __name__ == "__main__":
    main()
