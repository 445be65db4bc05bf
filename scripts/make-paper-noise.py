#!/usr/bin/env python3
"""Writes Kessa/Resources/paper-noise.rgba: 128 x 128 pixels of grain, 4 bytes a pixel (red, green,
blue, alpha), rows from the top, no header. A fixed seed keeps the file the same on every run."""
import pathlib
import random

SIDE = 128
rng = random.Random(20250)
pixels = bytearray()
for _ in range(SIDE * SIDE):
    # Independent grain per channel, centred on mid grey; alpha carries a fourth sample.
    pixels += bytes(max(0, min(255, int(rng.gauss(128, 40)))) for _ in range(4))
out = pathlib.Path(__file__).resolve().parent.parent / "Kessa" / "Resources" / "paper-noise.rgba"
out.write_bytes(pixels)
print(f"{out}: {len(pixels)} bytes")
