# Knob caps seen straight from above: blender -b -P art/knob.py -- big|small OUT.png SIZE SAMPLES
# The editor spins these images, so every light is a ring or disc centred on the knob's axis:
# highlights stay put whatever the angle. The pointer (+Y) is the only thing that turns.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bpy  # noqa: E402
import common  # noqa: E402

# The cap's outer radius is 1; the frame is a little wider so the cap nearly fills it.
FRAME = 2.05
# Light: a soft disc straight above (watts), an emitting ring around it, and a dim grey world.
TOP_POWER = 30.0
RING_STRENGTH = 1.5
WORLD = 0.15
# Turned top face: groove density of the rings texture and the depth of its bump.
RING_SCALE = 25.0
BUMP = 0.45


def turned_face(name, base):
    """Lathe-turned metal: fine concentric grooves (a rings texture on the bump and roughness)."""
    mat = common.principled(name, base, metallic=1.0, roughness=0.25, anisotropic=0.7,
                            radial_tangent=True)
    nt = mat.node_tree
    bsdf = nt.nodes["Principled BSDF"]
    coord = common.node(nt, "ShaderNodeTexCoord")
    wave = common.node(nt, "ShaderNodeTexWave",
                       {"Scale": RING_SCALE, "Distortion": 1.5, "Detail": 2.0, "Detail Scale": 0.5},
                       {"Vector": coord.outputs["Object"]}, wave_type="RINGS", rings_direction="Z")
    common.drive_roughness(mat, wave.outputs["Fac"], 0.18, 0.34)
    bump = common.node(nt, "ShaderNodeBump", {"Strength": BUMP, "Distance": 0.002},
                       {"Height": wave.outputs["Fac"]})
    nt.links.new(bump.outputs["Normal"], bsdf.inputs["Normal"])
    return mat


def big_cap():
    """Turned aluminium on a black anodised skirt: a sloped skirt, a plain body, a chamfer and a turned flat top."""
    alu = common.principled("TurnedAluminium", (0.80, 0.81, 0.82), metallic=1.0, roughness=0.3,
                            anisotropic=0.6, radial_tangent=True, bump=(900.0, 0.04, 2.0))
    top = turned_face("TopFace", (0.78, 0.79, 0.80))
    skirt_black = common.principled("SkirtBlackAnodised", (0.035, 0.035, 0.04), metallic=0.8, roughness=0.35,
                                  anisotropic=0.6, radial_tangent=True, bump=(1500.0, 0.05, 2.0))
    skirt = [
        (0.70, 0.02, 0), (0.995, 0.02, 0), (1.0, 0.035, 0), (1.0, 0.07, 0), (0.99, 0.085, 0),
        (0.93, 0.15, 0), (0.86, 0.19, 0), (0.80, 0.205, 0),
    ]
    body = [
        (0.785, 0.205, 0.0), (0.785, 0.85, 0.0), (0.78, 0.88, 0.0),
        (0.765, 0.90, 0.0), (0.735, 0.93, 0.0), (0.725, 0.935, 0.0),
    ]
    face = [(0.725, 0.935, 0.0), (0.60, 0.935, 0.0), (0.16, 0.935, 0.0), (0.15, 0.93, 0.0),
            (0.12, 0.928, 0.0), (0.0, 0.928, 0.0)]
    common.link_object("Skirt", common.lathe("Skirt", skirt, 256), skirt_black)
    common.link_object("Body", common.lathe("Body", body, 360), alu)
    common.link_object("Face", common.lathe("Face", face, 360), top)
    paint = common.principled("PointerPaint", (0.93, 0.93, 0.91), roughness=0.35, specular=0.3)
    common.link_object("Pointer", common.box_mesh("Pointer", -0.028, 0.2, 0.028, 0.70, 0.93, 0.9385),
                       paint)
    common.link_object("SkirtPointer",
                       common.box_mesh("SkirtPointer", -0.022, 0.83, 0.022, 0.975, 0.06, 0.19), paint)


def small_cap():
    """Black moulded cap: fluted grip, rounded shoulder, slightly domed satin top."""
    plastic = common.principled("BlackPlastic", (0.025, 0.025, 0.028), roughness=0.3, specular=0.6,
                                bump=(400.0, 0.03, 2.0))
    flutes = lambda t: (0.5 + 0.5 * math.cos(40 * t)) ** 1.2  # noqa: E731
    prof = [
        (0.80, 0.0, 0.0), (1.0, 0.0, 0.024), (1.0, 0.55, 0.024), (0.99, 0.62, 0.024), (0.96, 0.68, 0.02),
        (0.91, 0.72, 0.014), (0.85, 0.74, 0.004), (0.80, 0.75, 0.0), (0.70, 0.758, 0.0),
        (0.50, 0.766, 0.0), (0.25, 0.771, 0.0), (0.0, 0.772, 0.0),
    ]
    common.link_object("Cap", common.lathe("Cap", prof, 1120, flutes), plastic)
    # A shallow turned aluminium insert in the top.
    insert = common.principled("InsertAluminium", (0.62, 0.63, 0.65), metallic=1.0, roughness=0.28,
                               anisotropic=0.7, radial_tangent=True, bump=(1200.0, 0.03, 2.0))
    ins = [(0.21, 0.772, 0), (0.21, 0.776, 0), (0.20, 0.781, 0), (0.0, 0.781, 0)]
    common.link_object("Insert", common.lathe("Insert", ins, 256), insert)
    paint = common.principled("PointerPaint", (0.95, 0.95, 0.93), roughness=0.4, specular=0.3)
    common.link_object("Pointer", common.box_mesh("Pointer", -0.032, 0.29, 0.032, 0.86, 0.70, 0.7735),
                       paint)


def lights(scene):
    common.world_colour(scene, (WORLD, WORLD, WORLD * 1.02), 1.0)
    # A wide soft disc straight above, and a ring around it for the bevels.
    common.area_light("Top", "DISK", 6.0, 6.0, TOP_POWER, (0.0, 0.0, 8.0))
    ring_mat = common.emitter("RingLight", (1.0, 0.99, 0.97), RING_STRENGTH)
    bpy.ops.mesh.primitive_torus_add(major_radius=5.0, minor_radius=1.0, major_segments=96,
                                     minor_segments=16, location=(0.0, 0.0, 4.5))
    ring = bpy.context.active_object
    ring.data.materials.append(ring_mat)
    common.hidden_light_object(ring)


def main():
    kind, out, size, samples = common.script_args()
    scene = common.reset_scene()
    common.ortho_camera(scene, 0.0, 0.0, 20.0, FRAME, int(size), int(size))
    scene.render.film_transparent = True
    scene.render.image_settings.color_mode = "RGBA"
    lights(scene)
    big_cap() if kind == "big" else small_cap()
    common.render_to(scene, out, int(samples))


main()
