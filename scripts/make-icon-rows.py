#!/usr/bin/env python3
"""Writes toolkit/icon_rows.inc (the icon table) and resources/feather_licence.txt from the npm
package feather-icons 4.29.x, unpacked somewhere outside the repository:

    cd /tmp && npm pack feather-icons@4.29 && tar xzf feather-icons-4.29.*.tgz
    scripts/make-icon-rows.py /tmp/package

Feather's SVG elements are rewritten in the toolkit's path language: circle -> O, ellipse -> E,
rect -> R, line/polyline/polygon -> M and L/h/v (z for polygons), path data with its commands
turned into the ones the language's table uses (M L H V A absolute, a c h l s v z relative).
Shapes Feather lacks are drawn here by hand in Feather's style (24-unit box, 2-unit strokes).
Nothing of this runs at build time: the output is committed.
"""
import json
import math
import os
import re
import sys

BOX_SLACK = 1e-3

# IconId -> (name in the C++ enum, Feather icon name or None for a row given below).
ICONS = [
    (1, "Power", "power"), (2, "Play", None), (3, "Stop", None), (4, "Refresh", "refresh-cw"),
    (5, "Undo", "rotate-ccw"), (6, "Shield", "shield"), (7, "ShieldCheck", None), (8, "Globe", "globe"),
    (9, "Map", "map"), (10, "Layers", "layers"), (11, "Terminal", "terminal"), (12, "Bridge", None),
    (14, "Info", "info"), (15, "Folder", "folder"), (16, "Copy", "copy"), (17, "Check", "check"),
    (18, "Close", "x"), (19, "Trash", "trash"), (20, "Save", "save"), (21, "Eye", "eye"),
    (22, "Gauge", None), (23, "ArrowDown", "arrow-down"), (24, "ArrowUp", "arrow-up"),
    (25, "ArrowRight", "arrow-right"), (26, "ChevronRight", "chevron-right"),
    (27, "ChevronDown", "chevron-down"), (28, "Bookmark", "bookmark"), (29, "Clock", "clock"),
    (30, "Search", "search"), (31, "Shuffle", "shuffle"), (32, "Monitor", "monitor"),
    (33, "Server", "server"), (34, "Zap", "zap"), (35, "Lock", "lock"), (36, "Anchor", "anchor"),
    (37, "MapPin", "map-pin"), (38, "Sliders", "sliders"), (39, "Flag", "flag"), (40, "Scale", None),
    (41, "Activity", "activity"), (42, "Database", "database"), (43, "Warning", "alert-triangle"),
    (44, "AlertCircle", "alert-circle"), (45, "ErrorCircle", "x-circle"),
    (46, "CheckCircle", "check-circle"), (47, "Bell", "bell"), (48, "Sun", "sun"), (49, "Moon", "moon"),
    (50, "HalfCircle", None), (51, "Rings", None), (52, "Snowflake", None), (53, "Cloud", "cloud"),
    (54, "Link", "link"), (55, "File", "file"), (56, "LogIn", "log-in"), (57, "Inbox", "inbox"),
    (58, "Download", "download"), (59, "Plus", "plus"), (60, "Grid", None), (61, "Filter", "filter"),
    (62, "Hash", "hash"), (63, "Route", None), (64, "Mail", "mail"), (65, "Calendar", "calendar"),
    (66, "Tag", "tag"), (67, "FileText", "file-text"), (68, "RightsMark", None), (69, "Key", "key"),
    (70, "User", "user"), (71, "UserPlus", "user-plus"), (72, "UserCheck", "user-check"),
    (73, "UserX", "user-x"), (74, "Blocked", "slash"), (75, "LogOut", "log-out"),
]


def num(v):
    v = round(v, 3)
    if v == 0:
        v = 0.0
    text = ("%.3f" % v).rstrip("0").rstrip(".")
    if text.startswith("0."):
        text = text[1:]
    elif text.startswith("-0."):
        text = "-" + text[2:]
    return text or "0"


def nums(*values):
    # A minus sign separates numbers by itself, as in the table's own rows.
    text = ""
    for v in values:
        item = num(v)
        text += item if not text or item.startswith("-") else " " + item
    return text


def compact(text):
    # Drops a command letter that repeats the one before (implicit repetition), except after M,
    # whose extra numbers would be read as lines.
    out = ""
    previous = None
    for letter, args in re.findall(r"([A-Za-z])([^A-Za-z]*)", text):
        if letter == previous and letter not in "MZzOER" and args:
            out += args if args.startswith("-") else " " + args
        else:
            out += letter + args
        previous = letter
    return out


def rotated(points, degrees):
    a = math.radians(degrees)
    return [(12 + (x - 12) * math.cos(a) - (y - 12) * math.sin(a),
             12 + (x - 12) * math.sin(a) + (y - 12) * math.cos(a)) for x, y in points]


def polyline(points):
    return "M" + nums(*points[0]) + "".join("L" + nums(*p) for p in points[1:])


def snowflake():
    # Three arms through the centre, each end with a small chevron pointing outward.
    parts = []
    for turn in (0, 60, 120):
        arm = rotated([(12, 2), (12, 22)], turn)
        parts.append(polyline(arm))
        for chevron in ([(9.5, 2.5), (12, 5), (14.5, 2.5)], [(9.5, 21.5), (12, 19), (14.5, 21.5)]):
            parts.append(polyline(rotated(chevron, turn)))
    return compact("".join(parts))


# Rows not taken from Feather: the ones given verbatim with the program's design and the shapes
# Feather does not have, drawn in its style.
HAND_ROWS = {
    2: ("M7 4.5l12 7.5-12 7.5z", None),
    3: ("R5 5 14 14 3", None),
    7: ("M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10zM9 12l2 2 4-4", None),
    12: ("M2 8h20M5 8v12M19 8v12M5 18a8 8 0 0 1 14 0M9.5 8v3.5M14.5 8v3.5", None),
    22: ("M4.93 19.07a10 10 0 1 1 14.14 0O12 14 2M13.41 12.59l3.59-3.59", None),
    40: ("M12 3v18M8 21h8M5 7h14M5 7l-3 8M5 7l3 8M2 15a3 3 0 0 0 6 0M19 7l-3 8M19 7l3 8"
         "M16 15a3 3 0 0 0 6 0", None),
    50: ("O12 12 9", "M12 3a9 9 0 0 1 0 18z"),
    51: ("O12 10 2O12 10 5O12 10 8M12 18v4", None),
    52: (snowflake(), None),
    60: ("R3 3 7 7 1.5R14 3 7 7 1.5R14 14 7 7 1.5R3 14 7 7 1.5", None),
    63: ("O5 19 2O19 5 2M7 19h10.5a3.5 3.5 0 0 0 0-7h-11a3.5 3.5 0 0 1 0-7H17", None),
    68: ("O12 12 10M14.83 9.17a4 4 0 1 0 0 5.66", None),
}


# Rows the program's design gives verbatim that are Feather translations: the script must
# reproduce them exactly, which checks the translation.
GIVEN_ROWS = {
    1: "M18.36 6.64a9 9 0 1 1-12.73 0M12 2v10",
    6: "M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z",
    8: "O12 12 10M2 12h20M12 2a15.3 15.3 0 0 1 4 10 15.3 15.3 0 0 1-4 10 15.3 15.3 0 0 1-4-10 15.3 15.3 0 0 1 4-10z",
    14: "O12 12 10M12 16v-4M12 8h.01",
    21: "M1 12s4-8 11-8 11 8 11 8-4 8-11 8-11-8-11-8zO12 12 3",
    42: "E12 5 9 3M21 12c0 1.66-4 3-9 3s-9-1.34-9-3M3 5v14c0 1.66 4 3 9 3s9-1.34 9-3V5",
}


def attrs(tag):
    return {k: v for k, v in re.findall(r'([\w-]+)="([^"]*)"', tag)}


def numbers_of(text):
    return [float(t) for t in re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", text)]


def line_row(x1, y1, x2, y2):
    if y1 == y2:
        return "M" + nums(x1, y1) + "h" + num(x2 - x1)
    if x1 == x2:
        return "M" + nums(x1, y1) + "v" + num(y2 - y1)
    return "M" + nums(x1, y1) + "L" + nums(x2, y2)


def straight_through(a, b, c):
    # b lies on the segment from a to c.
    cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    dot = (b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1])
    return abs(cross) < 1e-9 and dot >= 0


def poly_row(values, closed):
    points = list(zip(values[0::2], values[1::2]))
    if closed and points[0] == points[-1]:
        points = points[:-1]
    # A corner-less middle point (Feather's "3 6 5 6 21 6") draws the same without it, and some
    # Direct2D implementations stroke such a join badly.
    i = 1
    while i < len(points) - 1:
        if straight_through(points[i - 1], points[i], points[i + 1]):
            del points[i]
        else:
            i += 1
    if len(points) == 2 and not closed:
        return line_row(*points[0], *points[1])
    text = "M" + nums(*points[0]) + "".join("L" + nums(*p) for p in points[1:])
    return text + ("z" if closed else "")


def tokens(d):
    # Path data tokens; arc flags may be written without separators, so they are read one digit each.
    out = []
    i = 0
    command = None
    arg_index = 0
    number = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
    while i < len(d):
        c = d[i]
        if c in " ,\t\r\n":
            i += 1
        elif c.isalpha():
            command = c
            arg_index = 0
            out.append(c)
            i += 1
        else:
            if command in "Aa" and arg_index % 7 in (3, 4):
                out.append(float(c))
                i += 1
            else:
                m = number.match(d, i)
                if not m:
                    raise ValueError("bad path data at %r" % d[i:])
                out.append(float(m.group()))
                i = m.end()
            arg_index += 1
    return out


ARGS = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "A": 7, "Z": 0}


def path_row(d):
    toks = tokens(d)
    out = []
    cx = cy = sx = sy = 0.0
    last = None
    ctrl = (0.0, 0.0)  # last cubic control point (absolute)
    qctrl = (0.0, 0.0)  # last quadratic control point (absolute)
    i = 0
    command = None
    while i < len(toks):
        if isinstance(toks[i], str):
            command = toks[i]
            i += 1
            if command in "Zz":
                out.append("z")
                cx, cy = sx, sy
                last = "Z"
                continue
        n = ARGS[command.upper()]
        args = toks[i:i + n]
        if len(args) < n or any(isinstance(a, str) for a in args):
            raise ValueError("short command in %r" % d)
        i += n
        rel = command.islower()
        up = command.upper()

        def absolute(px, py):
            return (px + cx, py + cy) if rel else (px, py)

        if up == "M":
            x, y = absolute(*args)
            out.append("M" + nums(x, y))
            cx, cy, sx, sy = x, y, x, y
            command = "l" if rel else "L"
            last = "L"
            continue
        if up == "L":
            x, y = absolute(*args)
            out.append(("l" + nums(x - cx, y - cy)) if rel else ("L" + nums(x, y)))
        elif up == "H":
            x, y = (args[0] + cx if rel else args[0]), cy
            out.append(("h" + num(x - cx)) if rel else ("H" + num(x)))
        elif up == "V":
            x, y = cx, (args[0] + cy if rel else args[0])
            out.append(("v" + num(y - cy)) if rel else ("V" + num(y)))
        elif up in "CS":
            if up == "C":
                c1 = absolute(args[0], args[1])
                c2 = absolute(args[2], args[3])
                x, y = absolute(args[4], args[5])
                out.append("c" + nums(c1[0] - cx, c1[1] - cy, c2[0] - cx, c2[1] - cy, x - cx, y - cy))
            else:
                c2 = absolute(args[0], args[1])
                x, y = absolute(args[2], args[3])
                if last not in ("Q", "T"):
                    # The language's S reflects like SVG's: after C or S, else the current point.
                    out.append("s" + nums(c2[0] - cx, c2[1] - cy, x - cx, y - cy))
                else:
                    # After a quadratic (written as c here) SVG's S starts at the current point.
                    out.append("c" + nums(0, 0, c2[0] - cx, c2[1] - cy, x - cx, y - cy))
                    up = "C"
            ctrl = c2
        elif up in "QT":
            if up == "Q":
                q = absolute(args[0], args[1])
                x, y = absolute(args[2], args[3])
            else:
                q = (2 * cx - qctrl[0], 2 * cy - qctrl[1]) if last in ("Q", "T") else (cx, cy)
                x, y = absolute(args[0], args[1])
            c1 = (cx + 2 / 3 * (q[0] - cx), cy + 2 / 3 * (q[1] - cy))
            c2 = (x + 2 / 3 * (q[0] - x), y + 2 / 3 * (q[1] - y))
            out.append("c" + nums(c1[0] - cx, c1[1] - cy, c2[0] - cx, c2[1] - cy, x - cx, y - cy))
            qctrl = q
            ctrl = c2
            up = "Q" if up == "Q" else "T"
        elif up == "A":
            rx, ry, rot, large, sweep = args[:5]
            x, y = absolute(args[5], args[6])
            letter, end = ("a", (x - cx, y - cy)) if rel else ("A", (x, y))
            out.append(letter + nums(rx, ry, rot, int(large), int(sweep), *end))
        cx, cy = x, y
        last = up
    return "".join(out)


def feather_row(svg):
    parts = []
    for name, body in re.findall(r"<(\w+)(\s[^>]*)>", svg):
        a = attrs(body)
        f = lambda k, default=None: float(a[k]) if k in a else default
        if name == "circle":
            parts.append("O" + nums(f("cx"), f("cy"), f("r")))
        elif name == "ellipse":
            parts.append("E" + nums(f("cx"), f("cy"), f("rx"), f("ry")))
        elif name == "rect":
            r = f("rx", f("ry", 0.0))
            parts.append("R" + nums(f("x", 0.0), f("y", 0.0), f("width"), f("height"), r))
        elif name == "line":
            parts.append(line_row(f("x1"), f("y1"), f("x2"), f("y2")))
        elif name in ("polyline", "polygon"):
            parts.append(poly_row(numbers_of(a["points"]), name == "polygon"))
        elif name == "path":
            parts.append(path_row(a["d"]))
        else:
            raise ValueError("unknown element " + name)
    return compact("".join(parts))


ALLOWED = set("MLHVAOERachlsvz")


def check_row(text):
    # Only the commands the table uses, plain decimal numbers, blanks as the one separator.
    for c in text:
        if c.isalpha() and c not in ALLOWED:
            raise ValueError("command %r in %r" % (c, text))
        if not (c.isalpha() or c.isdigit() or c in " .-"):
            raise ValueError("character %r in %r" % (c, text))
    for value in numbers_of(text.replace("E", " E ")):
        if abs(value) > 24 + BOX_SLACK:
            raise ValueError("number %s outside the box in %r" % (value, text))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon-rows.py PATH_TO_UNPACKED_feather-icons_PACKAGE")
    package = sys.argv[1]
    meta = json.load(open(os.path.join(package, "package.json")))
    if not meta.get("version", "").startswith("4.29."):
        sys.exit("expected feather-icons 4.29.x, found " + meta.get("version", "?"))
    shapes = json.load(open(os.path.join(package, "dist", "icons.json")))
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    lines = ["// The icon table: one row per IconId except the gear (built in code).",
             "// Written by scripts/make-icon-rows.py from feather-icons %s (MIT licence, resource 210);"
             % meta["version"],
             "// rows marked \"drawn by hand\" are shapes Feather lacks, drawn in its style.", ""]
    for icon_id, name, feather in ICONS:
        if icon_id in GIVEN_ROWS and feather_row(shapes[feather]) != GIVEN_ROWS[icon_id]:
            sys.exit("translation of %s differs from the given row: %s" % (feather, feather_row(shapes[feather])))
        if icon_id in HAND_ROWS:
            stroke, fill = HAND_ROWS[icon_id]
            origin = "drawn by hand"
        else:
            stroke, fill = feather_row(shapes[feather]), None
            origin = "Feather \"%s\"" % feather
        for text in (stroke, fill):
            if text is not None:
                check_row(text)
        quote = lambda t: "nullptr" if t is None else '"%s"' % t
        lines.append("{%d, %s, %s},  // Icon%s, %s" % (icon_id, quote(stroke), quote(fill), name, origin))
    with open(os.path.join(top, "toolkit", "icon_rows.inc"), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")

    licence = open(os.path.join(package, "LICENSE"), encoding="utf-8").read()
    licence = licence.replace("\r\n", "\n").rstrip("\n") + "\n"
    with open(os.path.join(top, "resources", "feather_licence.txt"), "wb") as out:
        out.write(licence.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
