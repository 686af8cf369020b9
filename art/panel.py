# The front-panel photograph: blender -b -P art/panel.py -- OUT.png WIDTH HEIGHT SAMPLES
# Scene units are pixels of the final 2752 x 1536 picture; x runs right, picture y runs down
# (the scene's Y is -y). The orthographic camera looks straight down on the panel.
# Every place below is where the editor lays a live control over the picture; layout.py holds them.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmesh  # noqa: E402
import bpy  # noqa: E402
import common  # noqa: E402
import layout as L  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_FILE = os.path.join(ROOT, "resources", "BarlowSemiCondensed-Medium.ttf")

PANEL_TOP = 0.0
# The key light: a soft box beyond the panel's top edge, tilted down onto it.
KEY_Y, KEY_TILT, KEY_POWER = 1100.0, -25.0, 0.9e8
FILL_POWER = 2.5e7


# ---------------------------------------------------------------- outlines

def rounded_rect(x0, y0, x1, y1, r, steps=8):
    """Picture-space rounded rectangle as a counter-clockwise list of scene (X, Y) points."""
    r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
    pts = []
    corners = [(x1 - r, y1 - r, 270), (x1 - r, y0 + r, 0), (x0 + r, y0 + r, 90), (x0 + r, y1 - r, 180)]
    for cx, cy, a0 in corners:
        for i in range(steps + 1):
            a = math.radians(a0 + 90.0 * i / steps)
            # picture y runs down, so flip it into scene Y
            pts.append((cx + r * math.cos(a), -(cy - r * math.sin(a))))
    return pts


def circle(cx, cy, r, steps=96):
    return [(cx + r * math.cos(2 * math.pi * i / steps), -(cy - r * math.sin(2 * math.pi * i / steps)))
            for i in range(steps)]


def plate(name, outlines, thickness, bevel, material, z_top):
    """A flat plate from 2D outlines: nested outlines become holes. Its top face sits at z_top."""
    cu = bpy.data.curves.new(name, "CURVE")
    cu.dimensions = "2D"
    cu.fill_mode = "BOTH"
    cu.extrude = thickness / 2.0
    cu.bevel_depth = bevel
    cu.bevel_resolution = 3
    for pts in outlines:
        sp = cu.splines.new("POLY")
        sp.points.add(len(pts) - 1)
        for p, (x, y) in zip(sp.points, pts):
            p.co = (x, y, 0.0, 1.0)
        sp.use_cyclic_u = True
    obj = common.link_object(name, cu, material)
    obj.location.z = z_top - thickness / 2.0 - bevel
    return obj


def loft(name, loops, material, cap_top=True):
    """Joins loops of equal length [(points, z), ...] into a surface; caps the last loop."""
    bm = bmesh.new()
    rings = [[bm.verts.new((x, y, z)) for x, y in pts] for pts, z in loops]
    n = len(rings[0])
    for a, b in zip(rings, rings[1:]):
        for i in range(n):
            j = (i + 1) % n
            bm.faces.new((a[i], a[j], b[j], b[i]))
    if cap_top:
        bm.faces.new(rings[-1])
    mesh = bpy.data.meshes.new(name)
    bm.to_mesh(mesh)
    bm.free()
    common.smooth(mesh, 50)
    return common.link_object(name, mesh, material)


def quads_mesh(name, quads, z, material):
    """Flat printed marks: each quad is four picture-space points."""
    bm = bmesh.new()
    for q in quads:
        bm.faces.new([bm.verts.new((x, -y, z)) for x, y in q])
    mesh = bpy.data.meshes.new(name)
    bm.to_mesh(mesh)
    bm.free()
    return common.link_object(name, mesh, material)


def line_quad(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    d = math.hypot(dx, dy)
    nx, ny = -dy / d * w / 2, dx / d * w / 2
    return [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]


def rect_quad(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


# ---------------------------------------------------------------- text

class Printer:
    """Sets text in the panel font by its measured ink, not by the font's nominal box."""

    def __init__(self):
        self.font = bpy.data.fonts.load(FONT_FILE)
        self.cap_per_size = self._measure_cap()

    def _make(self, body, size):
        cu = bpy.data.curves.new("Text", "FONT")
        cu.font = self.font
        cu.body = body
        cu.size = size
        cu.align_x = "LEFT"
        cu.align_y = "TOP_BASELINE"
        obj = common.link_object("Text:" + body, cu)
        bpy.context.view_layer.update()
        return obj

    @staticmethod
    def _ink(obj):
        xs = [c[0] for c in obj.bound_box]
        ys = [c[1] for c in obj.bound_box]
        return min(xs), max(xs), min(ys), max(ys)

    def _measure_cap(self):
        probe = self._make("H", 100.0)
        _, _, y0, y1 = self._ink(probe)
        bpy.data.objects.remove(probe)
        return (y1 - y0) / 100.0

    def text(self, body, x, y, cap, material, align="center", z=0.06, max_width=None, spacing=1.0):
        """Prints body with its capitals cap pixels tall, vertically centred on picture y;
        x is the ink's left edge, centre or right edge. Too wide text is narrowed to max_width."""
        size = cap / self.cap_per_size
        obj = self._make(body, size)
        obj.data.space_character = spacing
        bpy.context.view_layer.update()
        x0, x1, _, _ = self._ink(obj)
        sx = 1.0
        if max_width is not None and x1 - x0 > max_width:
            sx = max_width / (x1 - x0)
        width = (x1 - x0) * sx
        left = {"left": x, "center": x - width / 2, "right": x - width}[align]
        obj.scale = (sx, 1.0, 1.0)
        obj.location = (left - x0 * sx, -(y + cap / 2.0), z)
        obj.data.materials.append(material)
        return obj, width


# ---------------------------------------------------------------- materials

def brushed_panel():
    """Light anodised aluminium, brushed left to right."""
    mat = common.principled("PanelAluminium", (0.66, 0.665, 0.66), metallic=0.75, roughness=0.42,
                            anisotropic=0.55)
    nt = mat.node_tree
    bsdf = nt.nodes["Principled BSDF"]
    across = common.node(nt, "ShaderNodeCombineXYZ", {"X": 1.0})
    nt.links.new(across.outputs["Vector"], bsdf.inputs["Tangent"])
    coord = common.node(nt, "ShaderNodeTexCoord")
    # brush marks: a couple of pixels across, a few hundred long
    stretch = common.node(nt, "ShaderNodeMapping", {"Scale": (0.002, 0.15, 1.0)},
                          {"Vector": coord.outputs["Object"]})
    noise = common.node(nt, "ShaderNodeTexNoise", {"Scale": 3.0, "Detail": 8.0, "Roughness": 0.65},
                        {"Vector": stretch.outputs["Vector"]})
    common.drive_roughness(mat, noise.outputs["Fac"], 0.36, 0.48)
    shade = common.node(nt, "ShaderNodeMix", {6: (0.56, 0.565, 0.56, 1.0), 7: (0.72, 0.725, 0.72, 1.0)},
                        {0: noise.outputs["Fac"]}, data_type="RGBA")
    nt.links.new(shade.outputs[2], bsdf.inputs["Base Color"])
    return mat


def screen_glass():
    """Dark glass with the faint diagonal sheen of a window behind the photographer."""
    mat = common.principled("ScreenGlass", (0.002, 0.006, 0.005), roughness=0.12, specular=0.25)
    nt = mat.node_tree
    bsdf = nt.nodes["Principled BSDF"]
    coord = common.node(nt, "ShaderNodeTexCoord")
    sep = common.node(nt, "ShaderNodeSeparateXYZ", links={"Vector": coord.outputs["Object"]})
    # the sheen rises across a diagonal line through the glass's upper left corner
    diag = common.node(nt, "ShaderNodeMath", {1: 0.8}, {0: sep.outputs["X"], 2: sep.outputs["Y"]},
                       operation="MULTIPLY_ADD")
    corner = -L.GLASS[1] + 0.8 * L.GLASS[0]
    band = common.node(nt, "ShaderNodeMapRange",
                       {"From Min": corner - 260.0, "From Max": corner + 120.0, "To Min": 0.0, "To Max": 0.012},
                       {"Value": diag.outputs["Value"]}, interpolation_type="SMOOTHSTEP")
    nt.links.new(band.outputs["Result"], bsdf.inputs["Emission Strength"])
    bsdf.inputs["Emission"].default_value = (0.85, 0.9, 0.9, 1.0)
    return mat


def materials():
    m = {}
    m["panel"] = brushed_panel()
    m["ink"] = common.principled("DarkInk", (0.018, 0.018, 0.02), roughness=0.55, specular=0.35)
    m["white_ink"] = common.principled("WhiteInk", (0.80, 0.80, 0.78), roughness=0.5, specular=0.3)
    m["red_ink"] = common.principled("RedInk", (0.45, 0.035, 0.02), roughness=0.5, specular=0.3)
    m["black"] = common.principled("BlackAnodised", (0.018, 0.018, 0.02), metallic=0.6, roughness=0.38,
                                   bump=(0.6, 0.05, 3.0))
    m["plate"] = common.principled("DarkPlate", (0.03, 0.032, 0.035), metallic=0.5, roughness=0.45,
                                   bump=(0.8, 0.04, 3.0))
    m["hole"] = common.principled("Cavity", (0.006, 0.006, 0.007), roughness=0.8)
    m["glass"] = screen_glass()
    m["screen"] = common.principled("ScreenBehindGlass", (0.01, 0.03, 0.025), roughness=0.9)
    m["chrome"] = common.principled("Chrome", (0.85, 0.85, 0.86), metallic=1.0, roughness=0.12)
    m["chrome_satin"] = common.principled("SatinChrome", (0.7, 0.7, 0.71), metallic=1.0, roughness=0.25)
    m["screw"] = common.principled("ScrewSteel", (0.45, 0.45, 0.46), metallic=1.0, roughness=0.3)
    m["lens"] = common.principled("LedLens", (0.22, 0.012, 0.01), roughness=0.08, specular=0.6, coat=1.0)
    m["key"] = common.principled("KeyCap", (0.075, 0.075, 0.08), roughness=0.42, specular=0.45)
    return m


# ---------------------------------------------------------------- parts

def bezel_frame(name, x0, y0, x1, y1, r, rim, height, material):
    """A raised frame of width rim around the opening (x0, y0)-(x1, y1), rounded on top."""
    loops = [(rounded_rect(x0 - rim, y0 - rim, x1 + rim, y1 + rim, r + rim), -3.0),
             (rounded_rect(x0 - rim, y0 - rim, x1 + rim, y1 + rim, r + rim), height * 0.5),
             (rounded_rect(x0 - rim * 0.8, y0 - rim * 0.8, x1 + rim * 0.8, y1 + rim * 0.8, r + rim * 0.8), height * 0.9),
             (rounded_rect(x0 - rim * 0.5, y0 - rim * 0.5, x1 + rim * 0.5, y1 + rim * 0.5, r + rim * 0.5), height),
             (rounded_rect(x0 - rim * 0.2, y0 - rim * 0.2, x1 + rim * 0.2, y1 + rim * 0.2, r + rim * 0.2), height * 0.9),
             (rounded_rect(x0, y0, x1, y1, r), height * 0.4),
             (rounded_rect(x0, y0, x1, y1, r), -30.0)]
    return loft(name, loops, material, cap_top=False)


def knob_ticks(cx, cy, r0, r1, start, end, count, width):
    quads = []
    for i in range(count):
        a = math.radians(start + (end - start) * i / max(count - 1, 1))
        s, c = math.sin(a), math.cos(a)
        quads.append(line_quad(cx + s * r0, cy - c * r0, cx + s * r1, cy - c * r1, width))
    return quads


def build(m, pr):
    holes = []
    marks = []        # dark print on the aluminium
    light_marks = []  # white print on the dark plates and the bezel

    # Big knobs: a turned counterbore under each cap, nothing printed around them (their dial
    # scales are drawn live).
    for k in L.BIG_KNOBS:
        # The live dial numbers of the smaller two stand close to the cap: keep their ring narrow.
        bore = k.r + (9.0 if k.r > 110 else 4.0)
        holes.append(circle(k.cx, k.cy, bore, 160))
        loft("Counterbore", [(circle(k.cx, k.cy, bore, 160), -6.0)], m["panel"])
        pr.text(k.label, k.cx, k.label_y, 23, m["ink"], spacing=1.1)

    # Small knobs: printed dot-scale around each and the label below.
    for k in L.SMALL_KNOBS:
        r0, r1 = k.r + 8, k.r + 16
        marks += knob_ticks(k.cx, k.cy, r0, r1, -150, 150, 11, 3.0)
        marks += knob_ticks(k.cx, k.cy, r0, r1 + 4, -150, -150, 1, 4.0)
        marks += knob_ticks(k.cx, k.cy, r0, r1 + 4, 150, 150, 1, 4.0)
        holes.append(circle(k.cx, k.cy, 9, 32))  # shaft hole, hidden under the cap
        if k.label_y is None:
            pr.text(k.label, k.cx - r1 - 18, k.cy, 17, m["ink"], align="right", spacing=1.1)
        else:
            pr.text(k.label, k.cx, k.label_y, 19, m["ink"], spacing=1.1)

    # Keys: an opening in the panel; the key itself is drawn live.
    for key in L.KEY_OPENINGS:
        holes.append(rounded_rect(key.x0 - 9, key.y0 - 9, key.x1 + 9, key.y1 + 9, 16))
        loft("KeyWell", [(rounded_rect(key.x0, key.y0, key.x1, key.y1, 9), -30.0)], m["hole"])
        bezel_frame("KeyBezel", key.x0, key.y0, key.x1, key.y1, 9, 9, 3.5, m["black"])
    for text, x, y in L.KEY_LEGENDS:
        pr.text(text, x, y, 19, m["ink"], spacing=1.1)

    # Power lamp: chrome bezel in a round hole, dark red lens.
    lx, ly = L.LAMP
    holes.append(circle(lx, ly, 31, 96))
    bezel = common.lathe("LampBezel", [(31, 0.0, 0), (31.5, 3, 0), (30, 6, 0), (26, 8, 0), (22, 7.5, 0),
                                       (19.5, 5, 0)], 128, closed_top=False)
    common.link_object("LampBezel", bezel, m["chrome"]).location = (lx, -ly, 0)
    lens = common.lathe("LampLens", [(19.6, 4.5, 0), (17, 8.5, 0), (11, 11, 0), (0, 12, 0)], 96)
    common.link_object("LampLens", lens, m["lens"]).location = (lx, -ly, 0)

    # Levers: a slot through the panel (or its plate) and the printed stops.
    plates = []
    for lever in L.LEVERS:
        slot = rounded_rect(lever.x - 7, lever.stops[0] - 25, lever.x + 7, lever.stops[-1] + 25, 7, 6)
        target = light_marks if lever.on_plate else marks
        ink = m["white_ink"] if lever.on_plate else m["ink"]
        ink_z = 3.06 if lever.on_plate else 0.06
        holes.append(slot)
        if lever.on_plate:
            plates.append(slot)
        else:
            holes[-1] = rounded_rect(lever.x - 14, lever.stops[0] - 32, lever.x + 14, lever.stops[-1] + 32, 14, 8)
            bezel_frame("SlotBezel", lever.x - 7, lever.stops[0] - 25, lever.x + 7, lever.stops[-1] + 25,
                        7, 7, 3.0, m["black"])
        loft("SlotFloor", [(rounded_rect(lever.x - 7, lever.stops[0] - 25, lever.x + 7,
                                         lever.stops[-1] + 25, 7, 6), -40.0)], m["hole"])
        for stop, legend in zip(lever.stops, lever.legends):
            if lever.legend_centre is not None:
                pr.text(legend, lever.legend_centre, stop, lever.cap, ink, z=ink_z,
                        max_width=lever.max_width, spacing=1.1)
            else:
                target.append(line_quad(lever.x + 20, stop, lever.x + 28, stop, 3.0))
                pr.text(legend, lever.x + 36, stop, lever.cap, ink, align="left", z=ink_z,
                        max_width=lever.max_width, spacing=1.05)

    # Mode: a dark plate with white legends, so the live highlight band reads on it.
    mx0, my0, mx1, my1 = L.MODE_PLATE
    plate("ModePlate", [rounded_rect(mx0, my0, mx1, my1, 10)] + plates, 3.0, 0.8, m["plate"],
          PANEL_TOP + 3.0)
    pr.text("MODE", (mx0 + mx1) / 2, my1 - 17, 14, m["white_ink"], z=3.06, spacing=1.6)

    # Display group: a printed frame with its heading.
    gx0, gy0, gx1, gy1 = L.DISPLAY_FRAME
    _, hw = pr.text("DISPLAY", gx0 + 60, gy0, 16, m["ink"], align="left", spacing=1.6)
    w = 2.5
    marks += [rect_quad(gx0, gy0 - w / 2, gx0 + 48, gy0 + w / 2),
              rect_quad(gx0 + 72 + hw, gy0 - w / 2, gx1, gy0 + w / 2),
              rect_quad(gx0, gy1 - w / 2, gx1, gy1 + w / 2),
              rect_quad(gx0 - w / 2, gy0, gx0 + w / 2, gy1),
              rect_quad(gx1 - w / 2, gy0, gx1 + w / 2, gy1)]

    # A/B: a real key with its legend, and a window for the sliding tag.
    ax0, ay0, ax1, ay1 = L.AB_OPENING
    holes.append(rounded_rect(ax0, ay0, ax1, ay1, 9))
    loft("AbWell", [(rounded_rect(ax0, ay0, ax1, ay1, 9), -30.0)], m["hole"])
    kx0, ky0, kx1, ky1 = L.AB_KEY
    loft("AbKey", [(rounded_rect(kx0, ky0, kx1, ky1, 8), -20.0), (rounded_rect(kx0, ky0, kx1, ky1, 8), 3.0),
                   (rounded_rect(kx0 + 2, ky0 + 2, kx1 - 2, ky1 - 2, 7), 6.0),
                   (rounded_rect(kx0 + 6, ky0 + 6, kx1 - 6, ky1 - 6, 5), 7.0)], m["key"])
    pr.text("A/B", (kx0 + kx1) / 2, (ky0 + ky1) / 2, 18, m["white_ink"], z=7.1, spacing=1.05)
    wx0, wy0, wx1, wy1 = L.AB_WINDOW
    holes.append(rounded_rect(wx0 - 6, wy0 - 6, wx1 + 6, wy1 + 6, 13))
    loft("AbWindowFloor", [(rounded_rect(wx0, wy0, wx1, wy1, 7), -8.0)], m["hole"])
    bezel_frame("AbWindowBezel", wx0, wy0, wx1, wy1, 7, 6, 2.5, m["chrome_satin"])
    pr.text("A", wx1 + 14, L.AB_TAG_A_Y, 15, m["ink"], align="left")
    pr.text("B", wx1 + 14, L.AB_TAG_B_Y, 15, m["ink"], align="left")
    pr.text("COMPARE", (ax0 + wx1) / 2, ay1 + 24, 15, m["ink"], spacing=1.5)

    # Screen: a raised black bezel with the glass sunk into it.
    bx0, by0, bx1, by1 = L.BEZEL
    gx0, gy0, gx1, gy1 = L.GLASS
    loft("Bezel", [(rounded_rect(bx0, by0, bx1, by1, 22, 10), 0.0),
                   (rounded_rect(bx0 + 3, by0 + 3, bx1 - 3, by1 - 3, 19, 10), 9.0),
                   (rounded_rect(bx0 + 8, by0 + 8, bx1 - 8, by1 - 8, 16, 10), 12.0),
                   (rounded_rect(gx0 - 14, gy0 - 14, gx1 + 14, gy1 + 14, 38, 10), 12.0),
                   (rounded_rect(gx0 - 3, gy0 - 3, gx1 + 3, gy1 + 3, 32, 10), 6.0),
                   (rounded_rect(gx0, gy0, gx1, gy1, 30, 10), 4.0)], m["black"], cap_top=False)
    loft("Glass", [(rounded_rect(gx0, gy0, gx1, gy1, 30, 10), 4.0)], m["glass"])
    pr.text("PRESET", L.PRESET_LEGEND[0], L.PRESET_LEGEND[1], 15, m["white_ink"], z=12.06, spacing=1.5)

    # Product name and maker, printed on the aluminium.
    name, name_w = pr.text("HALVEX", L.NAME[0], L.NAME[1], 52, m["ink"], align="left", spacing=1.25)
    pr.text("STEREO REVERB", L.NAME[0] + name_w + 28, L.NAME[1] + 13, 22, m["ink"], align="left",
            spacing=1.5)
    pr.text("QUILLAX", L.MAKER[0], L.MAKER[1], 20, m["ink"], align="right", spacing=2.0)

    # Corner screws.
    for sx, sy in L.SCREWS:
        holes.append(circle(sx, sy, 15, 48))
        head = common.lathe("Screw", [(15.5, -2, 0), (15.5, 1.5, 0), (14, 3.5, 0), (10, 5, 0), (0, 5.6, 0)], 96)
        common.link_object("Screw", head, m["screw"]).location = (sx, -sy, 0)
        q = [rect_quad(sx - 8.5, sy - 1.2, sx + 8.5, sy + 1.2), rect_quad(sx - 1.2, sy - 8.5, sx + 1.2, sy + 8.5)]
        quads_mesh("ScrewCross", q, 5.7, m["hole"])

    # The panel sheet itself, with every hole, and darkness behind it.
    plate("Panel", [rounded_rect(-200, -200, L.WIDTH + 200, L.HEIGHT + 200, 0)] + holes, 6.0, 1.2,
          m["panel"], PANEL_TOP)
    loft("Chassis", [(rounded_rect(-200, -200, L.WIDTH + 200, L.HEIGHT + 200, 0), -60.0)], m["hole"])
    quads_mesh("Print", marks, 0.05, m["ink"])
    quads_mesh("PlatePrint", light_marks, 3.05, m["white_ink"])


def lights(scene):
    common.world_colour(scene, (0.16, 0.16, 0.165), 1.0)
    # Large soft box above the panel, a little to the upper left: soft shadows fall down-right.
    common.area_light("SoftBox", "RECTANGLE", 2600.0, 1500.0, KEY_POWER,
                      (L.WIDTH * 0.38, KEY_Y, 2600.0), (math.radians(KEY_TILT), math.radians(-7.0), 0.0))
    common.area_light("Fill", "RECTANGLE", 6000.0, 4000.0, FILL_POWER,
                      (L.WIDTH * 0.5, -L.HEIGHT * 0.5, 4500.0))


def main():
    out, width, height, samples = common.script_args()
    scene = common.reset_scene()
    scene.render.image_settings.color_mode = "RGB"
    common.ortho_camera(scene, L.WIDTH / 2, -L.HEIGHT / 2, 1000.0, L.WIDTH, int(width), int(height))
    m = materials()
    pr = Printer()
    build(m, pr)
    lights(scene)
    crop = os.environ.get("CROP")  # "x0,y0,x1,y1" in picture pixels: preview a part only
    if crop:
        x0, y0, x1, y1 = (float(v) for v in crop.split(","))
        r = scene.render
        r.use_border, r.use_crop_to_border = True, True
        r.border_min_x, r.border_max_x = x0 / L.WIDTH, x1 / L.WIDTH
        r.border_min_y, r.border_max_y = 1.0 - y1 / L.HEIGHT, 1.0 - y0 / L.HEIGHT
    common.render_to(scene, out, int(samples))


main()
