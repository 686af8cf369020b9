# Where the editor's live controls sit on the 2752 x 1536 picture (the editor's own design
# coordinates are twice these). The panel scene prints around these places; the alignment
# check draws the editor's rectangles over the result.
from collections import namedtuple

WIDTH, HEIGHT = 2752, 1536

# label_y None: the label stands to the left of the knob (the column is too tight for labels below).
Knob = namedtuple("Knob", "cx cy r label label_y")
# Big knobs: the dial ticks and numbers around them are drawn live, so only the label is printed,
# below the whole dial.
BIG_KNOBS = [
    Knob(1752.0, 348.0, 115.0, "DECAY", 348.0 + 205.0),
    Knob(1775.5, 1061.5, 100.0, "PRE-DELAY", 1061.5 + 180.0),
    Knob(2301.0, 1061.0, 100.0, "SIZE", 1061.0 + 180.0),
]
SMALL_KNOBS = [
    Knob(1448.5, 226.0, 48.75, "WET", None),
    Knob(1448.5, 379.0, 48.75, "HIGH-CUT", None),
    Knob(1448.5, 529.0, 50.0, "LOW-CUT", None),
    Knob(2104.0, 536.0, 52.5, "WIDTH", 536.0 + 86.0),
    Knob(2088.0, 301.5, 55.0, "ZOOM", 301.5 + 89.0),
]

Rect = namedtuple("Rect", "x0 y0 x1 y1")


def centred(cx, cy, w, h):
    return Rect(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2)


# Openings for the live POWER and RESET keys (each key is 75 x 65 here, its body a little smaller).
KEY_OPENINGS = [centred(1448.5, 845.0, 72, 62), centred(1448.5, 1145.0, 72, 62)]
KEY_LEGENDS = [("POWER", 1448.5, 845.0 + 56), ("RESET", 1448.5, 1145.0 + 56)]
LAMP = (1447.0, 684.0)

Lever = namedtuple("Lever", "x stops legends on_plate legend_centre cap max_width")
LEVERS = [
    Lever(2035.0, [1033.5, 1086.0, 1145.0, 1198.5], ["ROOM", "HALL", "PLATE", "SPRING"], True,
          (2048.5 + 2141.0) / 2, 20, 80),
    Lever(2255.0, [238.0, 325.0], ["LIN", "dB"], False, None, 19, 2345 - 2291),
    Lever(2394.5, [238.5, 305.5, 368.5], ["DECAY", "WAVE", "X-Y"], False, None, 19, 2499 - 2431),
    Lever(2534.5, [237.0, 306.5, 387.0], ["HELP OFF", "HELP ON", "ABOUT"], False, None, 19, 2665 - 2571),
]
MODE_PLATE = (1992.0, 990.0, 2148.0, 1262.0)
DISPLAY_FRAME = (2016.0, 176.0, 2700.0, 446.0)

AB_KEY = centred(2036.5, 1359.0, 62, 58)
AB_OPENING = centred(2036.5, 1359.0, 76, 72)
AB_WINDOW = Rect(2105.0, 1326.0, 2162.0, 1390.0)
AB_TAG_A_Y, AB_TAG_B_Y = 1344.0, 1371.0

BEZEL = (186.0, 298.0, 1238.0, 1262.0)
GLASS = (231.0, 356.0, 1186.0, 1118.0)
PRESET_LEGEND = (710.0, 1182.5)

NAME = (196.0, 196.0)
MAKER = (2650.0, 1440.0)
SCREWS = [(48.0, 48.0), (2704.0, 48.0), (48.0, 1488.0), (2704.0, 1488.0)]
