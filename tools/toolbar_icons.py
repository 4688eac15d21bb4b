#!/usr/bin/env python3
"""Draws the main tool bar's 16 x 16 pictures and the program's icon as PNG files into
Zentrav/res/toolbar/. Run it again after changing a picture; the PNG files are kept in the tree and
compiled into the program by the shell's resource file."""
import math
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Zentrav", "res", "toolbar")

INK = (0, 0, 96, 255)
GREEN = (0, 150, 0, 255)
RED = (200, 0, 0, 255)
BLUE = (30, 80, 200, 255)
GREY = (128, 128, 128, 255)
LIGHT = (200, 200, 200, 255)
WHITE = (255, 255, 255, 255)
YELLOW = (235, 190, 40, 255)
ORANGE = (240, 130, 0, 255)
MAGENTA = (200, 0, 200, 255)
CYAN = (0, 160, 180, 255)
BLACK = (0, 0, 0, 255)
PINK = (240, 140, 170, 255)
SCREEN = (16, 40, 24, 255)


class Canvas:
    def __init__(self, size=16):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def dot(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        self.line(x0, y0, x1, y0, c)
        self.line(x0, y1, x1, y1, c)
        self.line(x0, y0, x0, y1, c)
        self.line(x1, y0, x1, y1, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.dot(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def path(self, points, c):
        for (a, b) in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], c)

    def poly(self, points, c):
        # Fills the pixel centres inside the polygon, then draws its edges.
        n = len(points)
        for y in range(self.size):
            for x in range(self.size):
                px, py = x + 0.001, y + 0.001  # the points are pixel centres
                inside = False
                for i in range(n):
                    (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                    if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                        inside = not inside
                if inside:
                    self.dot(x, y, c)
        self.path(list(points) + [points[0]], c)

    def circle(self, cx, cy, r, c):
        for i in range(64):
            a = 2 * math.pi * i / 64
            self.dot(int(round(cx + r * math.cos(a))), int(round(cy + r * math.sin(a))), c)

    def wave(self, x0, x1, mid, amp, cycles, c):
        prev = None
        for x in range(x0, x1 + 1):
            y = int(round(mid - amp * math.sin(2 * math.pi * cycles * (x - x0) / max(x1 - x0, 1))))
            if prev:
                self.line(prev[0], prev[1], x, y, c)
            prev = (x, y)

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        head = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def magnifier(c):
    c.circle(6, 6, 4, INK)
    c.line(9, 9, 14, 14, INK)
    c.line(10, 9, 14, 13, INK)


def icons():
    d = {}

    def icon(name):
        def wrap(f):
            c = Canvas()
            f(c)
            d[name] = c
            return f
        return wrap

    @icon("document-open")
    def _(c):
        c.rect(1, 3, 6, 5, YELLOW)
        c.rect(1, 5, 14, 13, YELLOW)
        c.frame(1, 5, 14, 13, INK)
        c.path([(1, 5), (1, 3), (6, 3), (7, 5)], INK)

    @icon("document-save")
    def _(c):
        c.rect(1, 1, 14, 14, BLUE)
        c.rect(4, 2, 11, 6, WHITE)
        c.rect(5, 10, 10, 14, INK)
        c.frame(1, 1, 14, 14, INK)

    @icon("document-print")
    def _(c):
        c.rect(4, 1, 11, 6, WHITE)
        c.frame(4, 1, 11, 6, INK)
        c.rect(1, 6, 14, 11, LIGHT)
        c.frame(1, 6, 14, 11, INK)
        c.rect(4, 11, 11, 14, WHITE)
        c.frame(4, 11, 11, 14, INK)
        c.dot(12, 8, GREEN)

    @icon("capture-one-shot")
    def _(c):
        c.poly([(4, 2), (12, 7), (4, 12)], GREEN)
        c.line(3, 14, 13, 14, INK)

    @icon("capture-continuous")
    def _(c):
        c.poly([(1, 3), (7, 8), (1, 13)], GREEN)
        c.poly([(8, 3), (14, 8), (8, 13)], GREEN)

    @icon("capture-stop")
    def _(c):
        c.rect(3, 3, 12, 12, RED)
        c.frame(3, 3, 12, 12, (120, 0, 0, 255))

    @icon("capture-force-trigger")
    def _(c):
        c.path([(1, 12), (7, 12), (7, 4), (14, 4)], INK)
        c.poly([(7, 0), (10, 4), (4, 4)], ORANGE)
        c.line(7, 4, 7, 8, ORANGE)

    @icon("capture-abort")
    def _(c):
        c.line(2, 2, 13, 13, RED)
        c.line(3, 2, 13, 12, RED)
        c.line(2, 3, 12, 13, RED)
        c.line(13, 2, 2, 13, RED)
        c.line(12, 2, 2, 12, RED)
        c.line(13, 3, 3, 13, RED)

    for name, x in (("trigger-left", 2), ("trigger-center", 7), ("trigger-right", 13)):
        def draw(c, x=x):
            c.wave(0, 15, 9, 4, 1.5, BLUE)
            c.line(x, 2, x, 15, RED)
            c.poly([(x - 2, 0), (x + 2, 0), (x, 2)], RED)
        icon(name)(draw)

    @icon("zoom-in")
    def _(c):
        magnifier(c)
        c.line(4, 6, 8, 6, INK)
        c.line(6, 4, 6, 8, INK)

    @icon("zoom-out")
    def _(c):
        magnifier(c)
        c.line(4, 6, 8, 6, INK)

    @icon("deep-memory-zoom")
    def _(c):
        for y in (11, 13, 15):
            c.line(0, y, 15, y, GREY)
        magnifier(c)
        c.rect(5, 5, 7, 7, BLUE)

    @icon("arrange-channels")
    def _(c):
        c.wave(0, 15, 3, 2, 2, RED)
        c.wave(0, 15, 8, 2, 2, GREEN)
        c.wave(0, 15, 13, 2, 2, BLUE)

    @icon("persistence")
    def _(c):
        c.wave(0, 15, 9, 5, 1, LIGHT)
        c.wave(0, 15, 8, 5, 1, GREY)
        c.wave(0, 15, 7, 5, 1, GREEN)

    @icon("erase-display")
    def _(c):
        c.poly([(1, 10), (8, 3), (14, 9), (7, 15)], PINK)
        c.line(1, 10, 8, 3, INK)
        c.line(4, 13, 11, 6, INK)

    @icon("math")
    def _(c):
        c.line(1, 5, 7, 5, INK)
        c.line(4, 2, 4, 8, INK)
        c.line(8, 11, 14, 11, INK)
        c.line(9, 14, 13, 8, GREY)

    @icon("fft")
    def _(c):
        for x, h in ((2, 4), (4, 11), (6, 7), (8, 3), (10, 5), (12, 2)):
            c.rect(x, 14 - h, x + 1, 14, BLUE)
        c.line(0, 15, 15, 15, INK)

    @icon("extended-math")
    def _(c):
        c.path([(1, 9), (3, 8), (5, 14), (8, 2), (15, 2)], INK)
        c.line(9, 6, 14, 11, BLUE)
        c.line(14, 6, 9, 11, BLUE)

    @icon("waveform-parameters")
    def _(c):
        c.path([(0, 12), (4, 12), (4, 4), (11, 4), (11, 12), (15, 12)], BLUE)
        c.line(5, 8, 10, 8, RED)
        c.dot(6, 7, RED)
        c.dot(6, 9, RED)
        c.dot(9, 7, RED)
        c.dot(9, 9, RED)

    @icon("autosave-playback")
    def _(c):
        c.rect(0, 0, 9, 9, BLUE)
        c.rect(2, 1, 7, 3, WHITE)
        c.poly([(9, 7), (15, 11), (9, 15)], GREEN)

    @icon("go-first")
    def _(c):
        c.rect(2, 3, 3, 12, INK)
        c.poly([(13, 3), (5, 7), (13, 12)], INK)

    @icon("media-seek-backward")
    def _(c):
        c.poly([(7, 3), (1, 7), (7, 12)], BLUE)
        c.poly([(14, 3), (8, 7), (14, 12)], BLUE)

    @icon("media-playback-start")
    def _(c):
        c.poly([(4, 2), (12, 7), (4, 13)], INK)

    @icon("media-seek-forward")
    def _(c):
        c.poly([(1, 3), (7, 7), (1, 12)], BLUE)
        c.poly([(8, 3), (14, 7), (8, 12)], BLUE)

    @icon("go-last")
    def _(c):
        c.rect(12, 3, 13, 12, INK)
        c.poly([(2, 3), (10, 7), (2, 12)], INK)

    @icon("media-playback-stop")
    def _(c):
        c.rect(4, 4, 11, 11, INK)

    @icon("cursor-1")
    def _(c):
        c.wave(0, 15, 9, 4, 1, GREY)
        for y in range(3, 16, 2):
            c.dot(5, y, MAGENTA)
        c.poly([(3, 0), (7, 0), (5, 2)], MAGENTA)

    @icon("cursor-2")
    def _(c):
        c.wave(0, 15, 7, 4, 1, GREY)
        for y in range(0, 13, 2):
            c.dot(10, y, CYAN)
        c.poly([(8, 15), (12, 15), (10, 13)], CYAN)

    @icon("track-mode")
    def _(c):
        c.line(3, 0, 3, 15, MAGENTA)
        c.line(12, 0, 12, 15, CYAN)
        c.line(4, 8, 11, 8, INK)
        c.poly([(9, 6), (11, 8), (9, 10)], INK)
        c.poly([(6, 6), (4, 8), (6, 10)], INK)

    @icon("superres")
    def _(c):
        c.path([(0, 14), (3, 14), (3, 10), (7, 10), (7, 6), (11, 6), (11, 2), (15, 2)], GREY)
        c.line(0, 13, 13, 0, GREEN)
        c.line(1, 13, 14, 0, GREEN)

    @icon("window-new")
    def _(c):
        c.rect(0, 2, 11, 4, BLUE)
        c.rect(1, 5, 10, 12, WHITE)
        c.frame(0, 2, 11, 12, INK)
        c.line(13, 9, 13, 15, GREEN)
        c.line(10, 12, 15, 12, GREEN)

    @icon("view-fullscreen")
    def _(c):
        for (x, y, dx, dy) in ((0, 0, 1, 1), (15, 0, -1, 1), (0, 15, 1, -1), (15, 15, -1, -1)):
            c.line(x, y, x + 4 * dx, y, INK)
            c.line(x, y, x, y + 4 * dy, INK)
            c.line(x, y, x + 3 * dx, y + 3 * dy, INK)
        c.rect(5, 5, 10, 10, LIGHT)

    icon_big = Canvas(32)
    icon_big.rect(1, 3, 30, 28, GREY)
    icon_big.rect(3, 5, 28, 26, SCREEN)
    for x in range(3, 29, 5):
        for y in range(5, 27, 2):
            icon_big.dot(x, y, (40, 90, 60, 255))
    icon_big.wave(3, 28, 15, 8, 1.5, (90, 255, 120, 255))
    d["zentrav"] = icon_big
    return d


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, canvas in icons().items():
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(canvas.png())
    return 0


if __name__ == "__main__":
    sys.exit(main())
