#!/usr/bin/env python3
"""Draws the three starter pets and writes resources/starters/<id>/{pet.json, spritesheet.png}.

Standard library only and deterministic: the same script always writes the same bytes.

Each sheet is 8 x 11 cells of 192 x 208 pixels. A cell is drawn on a 48 x 52 art grid and scaled
by 4. Rows: 0 idle, 1 run right, 2 run left, 3 wave, 4 jump, 5 failed (sinks down to sleep),
6 waiting, 7 running (a busy loop), 8 review, 9 and 10 looking around (frame k of row 9 looks
k * 22.5 degrees clockwise from straight up, row 10 from straight down). Frames start at column 0.
"""

import json
import math
import os
import struct
import sys
import zlib

GRID_W, GRID_H, SCALE = 48, 52, 4
COLUMNS, ROWS = 8, 11
FRAMES = [6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8]
GROUND = 49  # the row the feet stand on


def hexrgb(h):
    return tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))


class Cell:
    """One frame on the art grid: colour names, None for empty."""

    def __init__(self):
        self.px = [[None] * GRID_W for _ in range(GRID_H)]

    def put(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < GRID_W and 0 <= y < GRID_H:
            self.px[y][x] = c

    def ellipse(self, cx, cy, rx, ry, base, shade=None, light=None):
        """A filled ellipse; the lower right rim in `shade`, a spot at the upper left in `light`."""
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                dx, dy = (x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry
                if dx * dx + dy * dy > 1.0:
                    continue
                c = base
                if shade:
                    sx, sy = (x + 0.5 - cx + 1.6) / rx, (y + 0.5 - cy + 1.8) / ry
                    if sx * sx + sy * sy > 1.0:
                        c = shade
                if light:
                    lx, ly = (x + 0.5 - (cx - rx * 0.45)) / (rx * 0.28), (y + 0.5 - (cy - ry * 0.5)) / (ry * 0.22)
                    if lx * lx + ly * ly <= 1.0:
                        c = light
                self.put(x, y, c)

    def rect(self, x0, y0, w, h, c):
        for y in range(int(y0), int(y0 + h)):
            for x in range(int(x0), int(x0 + w)):
                self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            if width == 1:
                self.put(x, y, c)
            else:
                self.ellipse(x, y, width / 2, width / 2, c)

    def triangle(self, a, b, c, col):
        xs, ys = [a[0], b[0], c[0]], [a[1], b[1], c[1]]
        for y in range(int(min(ys)) - 1, int(max(ys)) + 2):
            for x in range(int(min(xs)) - 1, int(max(xs)) + 2):
                px, py = x + 0.5, y + 0.5

                def side(p, q):
                    return (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])

                s1, s2, s3 = side(a, b), side(b, c), side(c, a)
                if (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0):
                    self.put(x, y, col)

    def outline(self, c):
        """A one-pixel outline around everything drawn."""
        add = []
        for y in range(GRID_H):
            for x in range(GRID_W):
                if self.px[y][x] is not None:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < GRID_W and 0 <= ny < GRID_H and self.px[ny][nx] not in (None, c):
                        add.append((x, y))
                        break
        for x, y in add:
            self.px[y][x] = c

    def mirrored(self):
        m = Cell()
        m.px = [list(reversed(row)) for row in self.px]
        return m


# ---- poses ---------------------------------------------------------------------------------------


def pose(**kw):
    p = dict(view="front", bob=0.0, lift=0.0, squash=0.0, arms=(0.0, 0.0), eyes="open", look=(0.0, 0.0),
             head_dx=0.0, head_dy=0.0, mouth="smile", leg=None, extra=None, lie=0.0, stretch=0.0, feet=(0.0, 0.0))
    p.update(kw)
    return p


def idle_row():
    out = []
    for k in range(6):
        b = [0, 0.5, 1, 1, 0.5, 0][k]
        out.append(pose(bob=b, squash=b * 0.6, eyes="closed" if k == 3 else "open"))
    return out


def run_row():
    return [pose(view="side", leg=k / 8.0, bob=abs(math.sin(k / 8.0 * 2 * math.pi)) * -1.5, mouth="open")
            for k in range(8)]


def wave_row():
    angles = [120, 150, 120, 90]
    # the paw away from the tail, raised beside the head
    return [pose(arms=(a, 0.0), mouth="open" if k % 2 else "smile", head_dx=-0.5 if k % 2 else 0) for k, a in
            enumerate(angles)]


def jump_row():
    # crouch, take off, top, come down, land
    return [pose(squash=3, bob=2, arms=(20, 20)),
            pose(lift=6, stretch=2, arms=(110, 110), mouth="open"),
            pose(lift=9, arms=(125, 125), mouth="open", eyes="happy"),
            pose(lift=5, stretch=1, arms=(80, 80), mouth="open"),
            pose(squash=2, bob=1.5, arms=(10, 10))]


def failed_row():
    # slumps, sits, lies down and sleeps: waking plays these backwards
    return [pose(mouth="flat", eyes="open", arms=(0, 0)),
            pose(mouth="flat", eyes="half", head_dy=1, bob=0.5),
            pose(mouth="flat", eyes="half", head_dy=2, bob=1.5, squash=1),
            pose(mouth="flat", eyes="closed", head_dy=3, bob=3, squash=2),
            pose(eyes="closed", mouth="flat", lie=0.5, head_dy=3),
            pose(eyes="closed", mouth="flat", lie=1.0),
            pose(eyes="closed", mouth="flat", lie=1.0, extra="z1"),
            pose(eyes="closed", mouth="flat", lie=1.0, squash=0.5, extra="z2")]


def waiting_row():
    looks = [(0, 0), (-1.5, 0), (-1.5, 0), (0, 0), (1.5, 0), (1.5, 0)]
    return [pose(look=l, feet=(0, 2 if k % 2 else 0), bob=0.8 if k % 2 else 0, mouth="flat", head_dx=l[0]) for k, l in
            enumerate(looks)]


def running_row():
    # busy: paws going fast, a little bounce (also played while eating)
    return [pose(arms=(60 + 50 * (k % 2), 110 - 50 * (k % 2)), bob=(k % 2) * 1.0, mouth="open" if k % 3 == 0 else "smile",
                 feet=(1.5 if k % 2 else 0, 0 if k % 2 else 1.5)) for k in range(6)]


def review_row():
    tilts = [0, 1, 2, 2, 1, 0]
    return [pose(head_dx=t, look=(0.8, -0.6), eyes="half" if k in (2, 3) else "open", mouth="flat",
                 arms=(0, 45), extra="think" if k in (2, 3, 4) else None) for k, t in enumerate(tilts)]


def look_row(start):
    out = []
    for k in range(8):
        a = math.radians(start + k * 22.5)
        dx, dy = math.sin(a), -math.cos(a)
        out.append(pose(look=(dx * 1.6, dy * 1.3), head_dx=dx * 1.5, head_dy=dy * 1.0))
    return out


ROW_POSES = [idle_row(), run_row(), None, wave_row(), jump_row(), failed_row(), waiting_row(), running_row(),
             review_row(), look_row(0), look_row(180)]


# ---- shared bits ---------------------------------------------------------------------------------


def draw_eyes(cell, p, pal, lx, rx, y, size=1):
    for ex in (lx, rx):
        if p["eyes"] == "closed":
            cell.rect(ex - 1, y, 3, 1, pal["ink"])
        elif p["eyes"] == "happy":  # a little arch
            cell.put(ex - 1, y, pal["ink"])
            cell.put(ex, y - 1, pal["ink"])
            cell.put(ex + 1, y, pal["ink"])
        elif p["eyes"] == "half":
            cell.rect(ex - 1, y, 3, 1, pal["ink"])
            cell.rect(ex - 1, y + 1, 3, 1, pal["eye"])
            cell.put(ex + round(p["look"][0] * 0.6), y + 1, pal["ink"])
        else:
            cell.rect(ex - 1, y - 1, 3, 3 + size - 1, pal["eye"])
            px = ex + max(-1, min(1, round(p["look"][0])))
            py = y + max(-1, min(1, round(p["look"][1])))
            cell.rect(px, py, 1, size, pal["ink"])


def draw_mouth(cell, p, pal, x, y):
    if p["mouth"] == "open":
        cell.rect(x - 1, y, 2, 2, pal["mouth"])
    elif p["mouth"] == "flat":
        cell.rect(x - 1, y, 3, 1, pal["ink"])
    else:
        cell.put(x - 1, y, pal["ink"])
        cell.put(x, y + 1, pal["ink"])
        cell.put(x + 1, y, pal["ink"])


def draw_extra(cell, p, pal):
    if p["extra"] in ("z1", "z2"):
        x, y = (37, 17) if p["extra"] == "z1" else (36, 15)
        cell.line(x, y, x + 4, y, pal["zz"])
        cell.line(x + 4, y, x, y + 4, pal["zz"])
        cell.line(x, y + 4, x + 4, y + 4, pal["zz"])
        if p["extra"] == "z2":
            cell.line(x + 6, y - 6, x + 9, y - 6, pal["zz"])
            cell.line(x + 9, y - 6, x + 6, y - 3, pal["zz"])
            cell.line(x + 6, y - 3, x + 9, y - 3, pal["zz"])
    elif p["extra"] == "think":
        for i, (x, y) in enumerate(((36, 12), (39, 9), (42, 5))):
            cell.ellipse(x, y, 0.8 + i * 0.5, 0.8 + i * 0.5, pal["zz"])


def arm_end(sx, sy, angle, length, side):
    """A limb from the shoulder: 0 degrees hangs down, 180 points up; side -1 left, +1 right."""
    a = math.radians(angle)
    return sx + side * math.sin(a) * length, sy + math.cos(a) * length


# ---- the fox -------------------------------------------------------------------------------------

FOX = dict(body="#e8772e", shade="#b8541f", light="#f7a561", cream="#f8ead0", cream_shade="#dcc59c",
           dark="#4a2a1e", eye="#ffffff", ink="#1f120c", mouth="#a8324a", nose="#2a1a14", zz="#6f8fd8",
           line="#2b1710")


def fox_front(cell, p, pal):
    lift, bob = p["lift"], p["bob"]
    base_y = GROUND - lift
    lie = p["lie"]
    if lie > 0:
        return fox_lying(cell, p, pal)
    sq, st = p["squash"], p["stretch"]
    # tail behind, curling up on the right
    cell.ellipse(34, base_y - 10 + bob, 6, 8, pal["body"], pal["shade"])
    cell.ellipse(37, base_y - 17 + bob, 3.5, 3.5, pal["cream"], pal["cream_shade"])
    # feet
    for fx, up in ((19, p["feet"][0]), (29, p["feet"][1])):
        cell.ellipse(fx, base_y - 1.5 - up, 3, 2, pal["dark"])
    # body
    bh = 9 - sq * 0.5 + st
    cell.ellipse(24, base_y - 2 - bh + bob * 0.3 + sq * 0.3, 9 + sq * 0.4, bh, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(24, base_y - 2 - bh * 0.7 + bob * 0.3 + sq * 0.3, 5, bh * 0.7, pal["cream"], pal["cream_shade"])
    # arms
    for side, ang in ((-1, p["arms"][0]), (1, p["arms"][1])):
        sx, sy = 24 + side * 7, base_y - 2 - bh * 1.5 + bob
        ex, ey = arm_end(sx, sy, ang, 8, side)
        cell.line(sx, sy, ex, ey, pal["body"], 3)
        cell.ellipse(ex, ey, 2, 2, pal["dark"])
    # head
    hx, hy = 24 + p["head_dx"], base_y - 2 - bh * 2 - 6 + bob + p["head_dy"]
    for side in (-1, 1):
        cell.triangle((hx + side * 3, hy - 5), (hx + side * 10, hy - 6), (hx + side * 9, hy - 15), pal["body"])
        cell.triangle((hx + side * 5.5, hy - 7), (hx + side * 8.5, hy - 7.5), (hx + side * 8.2, hy - 12), pal["dark"])
    cell.ellipse(hx, hy, 10, 8, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(hx - 5, hy + 3.5, 4, 3, pal["cream"])
    cell.ellipse(hx + 5, hy + 3.5, 4, 3, pal["cream"], pal["cream_shade"])
    cell.ellipse(hx, hy + 4, 3.5, 3, pal["cream"], pal["cream_shade"])
    cell.rect(hx - 1, hy + 2, 3, 2, pal["nose"])
    draw_eyes(cell, p, pal, round(hx - 4), round(hx + 4), round(hy - 1))
    draw_mouth(cell, p, pal, round(hx + 0.5), round(hy + 5))


def fox_lying(cell, p, pal):
    lie = p["lie"]
    y = GROUND - 1
    # curled up: body loaf, tail wrapped around the front
    cell.ellipse(25, y - 6 - (1 - lie) * 3, 13, 6 + (1 - lie) * 3 - p["squash"] * 0.5, pal["body"], pal["shade"],
                 pal["light"])
    hx, hy = 15, y - 8 - (1 - lie) * 4
    for side in (-1, 1):
        cell.triangle((hx + side * 2.5, hy - 4), (hx + side * 8, hy - 5), (hx + side * 6.5, hy - 12), pal["body"])
        cell.triangle((hx + side * 4.5, hy - 6), (hx + side * 6.8, hy - 6.5), (hx + side * 6.2, hy - 10), pal["dark"])
    cell.ellipse(hx, hy, 8.5, 6.5, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(hx, hy + 3, 5, 2.5, pal["cream"], pal["cream_shade"])
    cell.rect(hx - 1, hy + 2, 2, 1, pal["nose"])
    cell.ellipse(30, y - 2, 10, 3, pal["body"], pal["shade"])
    cell.ellipse(21, y - 2, 4, 2.6, pal["cream"], pal["cream_shade"])
    draw_eyes(cell, p, pal, round(hx - 3), round(hx + 3), round(hy - 1))


def fox_side(cell, p, pal):
    t = p["leg"] * 2 * math.pi
    bob = p["bob"]
    y = GROUND - 9 + bob
    # tail streaming behind
    cell.ellipse(10, y - 3 + math.sin(t) * 1.0, 7, 3.6, pal["body"], pal["shade"])
    cell.ellipse(5, y - 4 + math.sin(t) * 1.0, 2.6, 2.6, pal["cream"], pal["cream_shade"])
    # legs: far pair darker, near pair in front
    for phase, x0, col in ((0.5, 17, pal["shade"]), (0.0, 29, pal["shade"]), (0.0, 18, pal["dark"]),
                           (0.5, 30, pal["dark"])):
        a = math.sin(t + phase * 2 * math.pi)
        fx = x0 + a * 4
        fy = GROUND - 1 - max(0, math.cos(t + phase * 2 * math.pi)) * 2.5
        cell.line(x0, y + 2, fx, fy, col, 2.5)
    cell.ellipse(23, y, 10, 5.5, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(24, y + 3, 6.5, 2.3, pal["cream"], pal["cream_shade"])
    # head with snout pointing right
    hx, hy = 33, y - 7
    cell.triangle((hx - 4, hy - 4), (hx + 1, hy - 5), (hx - 3, hy - 12), pal["body"])
    cell.triangle((hx - 3, hy - 7), (hx - 0.5, hy - 7), (hx - 2.6, hy - 10.5), pal["dark"])
    cell.ellipse(hx, hy, 6.5, 5.5, pal["body"], pal["shade"], pal["light"])
    cell.triangle((hx + 3, hy - 1.5), (hx + 3, hy + 4), (hx + 10, hy + 2), pal["body"])
    cell.triangle((hx + 1, hy + 1.5), (hx + 1, hy + 4.5), (hx + 9, hy + 2.5), pal["cream"])
    cell.rect(hx + 9, hy + 1, 2, 2, pal["nose"])
    cell.rect(hx + 2, hy - 2, 2, 2, pal["eye"])
    cell.rect(hx + 3, hy - 2, 1, 2, pal["ink"])


# ---- the frog ------------------------------------------------------------------------------------

FROG = dict(body="#6cbf4a", shade="#468a33", light="#a3e07f", belly="#e9f0a6", belly_shade="#c7cf7e",
            spot="#3f7a2c", eye="#ffffff", ink="#16220f", mouth="#c8485a", zz="#6f8fd8", line="#1d3515",
            toe="#58a23c")


def frog_front(cell, p, pal):
    lift, bob, sq, st = p["lift"], p["bob"], p["squash"], p["stretch"]
    base_y = GROUND - lift
    lie = p["lie"]
    flat = lie * 3
    # back legs folded at the sides
    for side, up in ((-1, p["feet"][0]), (1, p["feet"][1])):
        cell.ellipse(24 + side * 11, base_y - 4 - up * 0.5 + flat * 0.3, 5, 4 - flat * 0.3, pal["body"], pal["shade"])
        cell.ellipse(24 + side * 14, base_y - 1 - up, 4, 1.6, pal["toe"])
    # body
    bh = 9 - sq * 0.6 + st - flat
    by = base_y - 1 - bh + bob * 0.4
    cell.ellipse(24, by, 12 + sq * 0.5 + flat, bh, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(24, by + bh * 0.35, 7 + flat * 0.5, bh * 0.6, pal["belly"], pal["belly_shade"])
    for sx, sy in ((16, by - 2), (31, by + 1)):
        cell.ellipse(sx, sy, 1.5, 1.2, pal["spot"])
    # front legs
    for side, ang in ((-1, p["arms"][0]), (1, p["arms"][1])):
        sx, sy = 24 + side * 9, by - 1
        ex, ey = arm_end(sx, sy, ang, 8 - flat, side)
        cell.line(sx, sy, ex, ey, pal["body"], 2.5)
        cell.ellipse(ex, ey + 0.5, 2, 1.2, pal["toe"])
    # head: wide, with two eye bumps on top
    hx, hy = 24 + p["head_dx"], by - bh - 5 + bob * 0.6 + p["head_dy"] + flat * 1.2
    cell.ellipse(hx, hy + 1, 12 + flat * 0.4, 6.5, pal["body"], pal["shade"], pal["light"])
    for side in (-1, 1):
        cell.ellipse(hx + side * 6, hy - 4, 4.5, 4.2, pal["body"], pal["shade"])
    # eyes inside the bumps
    for side in (-1, 1):
        ex, ey = round(hx + side * 6), round(hy - 4)
        if p["eyes"] in ("closed", "happy"):
            cell.rect(ex - 2, ey, 5, 1, pal["ink"])
        elif p["eyes"] == "half":
            cell.rect(ex - 2, ey - 1, 5, 1, pal["ink"])
            cell.rect(ex - 2, ey, 5, 2, pal["eye"])
            cell.rect(ex + round(p["look"][0] * 0.6), ey, 2, 2, pal["ink"])
        else:
            cell.ellipse(ex, ey, 3, 3, pal["eye"])
            px = ex + max(-1, min(1, round(p["look"][0]))) - 0.5
            py = ey + max(-1, min(1, round(p["look"][1]))) - 0.5
            cell.rect(px, py, 2, 2, pal["ink"])
    # mouth: a wide line
    my = round(hy + 3)
    if p["mouth"] == "open":
        cell.ellipse(hx, my + 0.5, 4, 1.6, pal["mouth"])
        cell.rect(hx - 4, my - 1, 9, 1, pal["ink"])
    elif p["mouth"] == "flat":
        cell.rect(hx - 4, my, 9, 1, pal["ink"])
    else:
        cell.rect(hx - 3, my, 7, 1, pal["ink"])
        cell.put(hx - 5, my - 1, pal["ink"])
        cell.put(hx - 4, my, pal["ink"])
        cell.put(hx + 5, my - 1, pal["ink"])
        cell.put(hx + 4, my, pal["ink"])
    cell.put(hx - 2, hy - 1, pal["spot"])
    cell.put(hx + 2, hy - 1, pal["spot"])


def frog_side(cell, p, pal):
    t = p["leg"] * 2 * math.pi
    hop = abs(math.sin(t)) * 5  # a frog runs in little hops, two a cycle
    y = GROUND - 8 - hop
    kick = abs(math.sin(t))
    # back leg: folded when down, kicked back when in the air
    cell.line(16, y + 2, 16 - kick * 8, GROUND - 2 - hop + kick * 2, pal["shade"], 4)
    cell.ellipse(15 - kick * 9, GROUND - 1 - hop + kick * 1.5, 4, 1.6, pal["toe"])
    cell.ellipse(16, y + 1, 6, 5, pal["body"], pal["shade"])
    cell.ellipse(25, y, 11, 7, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(26, y + 4, 7, 2.5, pal["belly"], pal["belly_shade"])
    cell.ellipse(19, y - 3, 1.5, 1.2, pal["spot"])
    # front leg reaching forward
    reach = math.cos(t) * 3
    cell.line(31, y + 4, 33 + reach, GROUND - 1 - hop * 0.6, pal["body"], 2.5)
    cell.ellipse(34 + reach, GROUND - 0.8 - hop * 0.6, 2.5, 1.2, pal["toe"])
    # head with the eye bump on top
    hx, hy = 34, y - 4
    cell.ellipse(hx, hy, 7, 5.5, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(hx - 1, hy - 5, 4, 3.8, pal["body"], pal["shade"])
    cell.ellipse(hx - 0.5, hy - 5, 2.6, 2.6, pal["eye"])
    cell.rect(hx, hy - 5.5, 2, 2, pal["ink"])
    cell.rect(hx + 1, hy + 2, 6, 1, pal["ink"])


# ---- the penguin ---------------------------------------------------------------------------------

PENGUIN = dict(body="#35425e", shade="#232c42", light="#5a6b93", belly="#f3f5f9", belly_shade="#cdd5e3",
               beak="#f39a2c", beak_shade="#c9721a", cheek="#f4a7b4", eye="#ffffff", ink="#0d1018",
               mouth="#c8485a", zz="#6f8fd8", line="#0b0e16")


def penguin_front(cell, p, pal):
    lift, bob, sq, st = p["lift"], p["bob"], p["squash"], p["stretch"]
    base_y = GROUND - lift
    lie = p["lie"]
    if lie > 0:
        return penguin_lying(cell, p, pal)
    # feet
    for fx, up in ((19, p["feet"][0]), (29, p["feet"][1])):
        cell.ellipse(fx, base_y - 1 - up, 3.5, 1.8, pal["beak"], pal["beak_shade"])
    bh = 13 - sq * 0.7 + st
    by = base_y - 2 - bh + bob * 0.4 + sq * 0.3
    # flippers behind the body's edge
    for side, ang in ((-1, p["arms"][0]), (1, p["arms"][1])):
        sx, sy = 24 + side * 9, by - 4
        ex, ey = arm_end(sx, sy, ang * 0.9, 9, side)
        cell.line(sx, sy, ex, ey, pal["body"], 3.2)
    cell.ellipse(24, by, 11 + sq * 0.4, bh, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(24, by + 2, 7.5 + sq * 0.3, bh - 3, pal["belly"], pal["belly_shade"])
    # head
    hx, hy = 24 + p["head_dx"], by - bh - 3 + bob * 0.5 + p["head_dy"]
    cell.ellipse(hx, hy, 9, 8, pal["body"], pal["shade"], pal["light"])
    # the white face mask: two lobes
    cell.ellipse(hx - 3.5, hy + 1.5, 3.8, 4.5, pal["belly"])
    cell.ellipse(hx + 3.5, hy + 1.5, 3.8, 4.5, pal["belly"], pal["belly_shade"])
    draw_eyes(cell, p, pal, round(hx - 3.5), round(hx + 3.5), round(hy))
    cell.put(hx - 6, hy + 3, pal["cheek"])
    cell.put(hx + 6, hy + 3, pal["cheek"])
    # beak
    if p["mouth"] == "open":
        cell.triangle((hx - 2.5, hy + 3), (hx + 2.5, hy + 3), (hx, hy + 5), pal["beak"])
        cell.triangle((hx - 2, hy + 5.5), (hx + 2, hy + 5.5), (hx, hy + 7.5), pal["beak_shade"])
    else:
        cell.triangle((hx - 2.5, hy + 3), (hx + 2.5, hy + 3), (hx, hy + 6.5), pal["beak"])
        cell.rect(hx, hy + 5, 1, 1, pal["beak_shade"])


def penguin_lying(cell, p, pal):
    lie = p["lie"]
    y = GROUND - 1
    # belly down, head resting on the front, flippers along the sides
    cell.ellipse(24, y - 5 - (1 - lie) * 3, 14, 6 + (1 - lie) * 3 - p["squash"] * 0.5, pal["body"], pal["shade"],
                 pal["light"])
    cell.ellipse(26, y - 2, 10, 2.5, pal["belly"], pal["belly_shade"])
    cell.ellipse(38, y - 1, 3, 1.5, pal["beak"], pal["beak_shade"])
    hx, hy = 13, y - 7 - (1 - lie) * 3
    cell.ellipse(hx, hy, 8, 7, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(hx - 3, hy + 1.5, 3.3, 4, pal["belly"])
    cell.ellipse(hx + 3, hy + 1.5, 3.3, 4, pal["belly"], pal["belly_shade"])
    draw_eyes(cell, p, pal, round(hx - 3), round(hx + 3), round(hy))
    cell.triangle((hx - 2, hy + 3), (hx + 2, hy + 3), (hx, hy + 6), pal["beak"])


def penguin_side(cell, p, pal):
    t = p["leg"] * 2 * math.pi
    bob = p["bob"]
    lean = 2  # leaning into the run
    y = GROUND - 14 + bob
    for phase, col in ((0.5, pal["beak_shade"]), (0.0, pal["beak"])):
        a = math.sin(t + phase * 2 * math.pi)
        fx = 23 + a * 4
        fy = GROUND - 1 - max(0, math.cos(t + phase * 2 * math.pi)) * 2
        cell.line(23, y + 10, fx, fy, col, 2)
        cell.ellipse(fx + 1.5, fy, 2.5, 1.3, col)
    cell.ellipse(22 + lean * 0.5, y, 9, 12, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(25 + lean * 0.5, y + 2, 5, 9, pal["belly"], pal["belly_shade"])
    # tail tip and flipper swinging back
    cell.triangle((13, y + 8), (14, y + 12), (9, y + 12), pal["body"])
    swing = math.sin(t) * 25
    sx, sy = 20, y - 4
    ex, ey = arm_end(sx, sy, 30 + swing, 9, -1)
    cell.line(sx, sy, ex, ey, pal["shade"], 3)
    # head
    hx, hy = 24 + lean, y - 13
    cell.ellipse(hx, hy, 7.5, 7, pal["body"], pal["shade"], pal["light"])
    cell.ellipse(hx + 3, hy + 1, 3.6, 4.2, pal["belly"], pal["belly_shade"])
    cell.triangle((hx + 6, hy), (hx + 6, hy + 3), (hx + 11, hy + 1.5), pal["beak"])
    cell.rect(hx + 3, hy - 1, 2, 2, pal["eye"])
    cell.rect(hx + 4, hy - 1, 1, 2, pal["ink"])
    cell.put(hx + 4, hy + 3, pal["cheek"])


# ---- sheets --------------------------------------------------------------------------------------

PETS = [
    dict(id="ember", name="Ember", description="A quick little fox with a bushy tail. Naps anywhere warm.",
         pal=FOX, front=fox_front, side=fox_side),
    dict(id="moss", name="Moss", description="A pond frog who hops about and likes a quiet corner.",
         pal=FROG, front=frog_front, side=frog_side),
    dict(id="pebble", name="Pebble", description="A small penguin in a hurry, all waddle and flippers.",
         pal=PENGUIN, front=penguin_front, side=penguin_side),
]


def draw_cell(pet, p):
    cell = Cell()
    if p["view"] == "side":
        pet["side"](cell, p, pet["pal"])
    else:
        pet["front"](cell, p, pet["pal"])
    cell.outline("line")
    draw_extra(cell, p, pet["pal"])  # marks float free of the outline
    return cell


def sheet_pixels(pet):
    w, h = COLUMNS * GRID_W * SCALE, ROWS * GRID_H * SCALE
    rows = [bytearray(w * 4) for _ in range(h)]
    line = hexrgb(pet["pal"]["line"])
    for r in range(ROWS):
        poses = ROW_POSES[r]
        cells = []
        if r == 2:
            cells = [draw_cell(pet, q).mirrored() for q in ROW_POSES[1]]
        else:
            cells = [draw_cell(pet, q) for q in poses]
        assert len(cells) == FRAMES[r], (r, len(cells))
        for c, cell in enumerate(cells):
            for y in range(GRID_H):
                for x in range(GRID_W):
                    name = cell.px[y][x]
                    if name is None:
                        continue
                    rgb = line if name == "line" else hexrgb(name)
                    for sy in range(SCALE):
                        row = rows[(r * GRID_H + y) * SCALE + sy]
                        for sx in range(SCALE):
                            at = ((c * GRID_W + x) * SCALE + sx) * 4
                            row[at:at + 4] = bytes((rgb[0], rgb[1], rgb[2], 255))
    return w, h, rows


def png_bytes(w, h, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def manifest(pet):
    return json.dumps({
        "id": pet["id"],
        "displayName": pet["name"],
        "description": pet["description"],
        "spritesheetPath": "spritesheet.png",
        "spriteVersionNumber": 2,
        "tumbleden": {"runFacing": "right"},
    }, indent=2)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "starters")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    for pet in PETS:
        folder = os.path.join(root, pet["id"])
        os.makedirs(folder, exist_ok=True)
        w, h, rows = sheet_pixels(pet)
        with open(os.path.join(folder, "spritesheet.png"), "wb") as f:
            f.write(png_bytes(w, h, rows))
        with open(os.path.join(folder, "pet.json"), "w", encoding="utf-8") as f:
            f.write(manifest(pet) + "\n")


if __name__ == "__main__":
    main()
