# Shared helpers for the Halvex art scenes (run inside Blender: blender -b -P <scene>.py -- args).
import math
import sys

import bmesh
import bpy
from mathutils import Vector


def script_args():
    """Arguments after the '--' that separates them from Blender's own."""
    argv = sys.argv
    return argv[argv.index("--") + 1:] if "--" in argv else []


def reset_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.use_denoising = False
    scene.cycles.max_bounces = 6
    scene.cycles.glossy_bounces = 4
    scene.cycles.diffuse_bounces = 3
    scene.cycles.transmission_bounces = 4
    scene.cycles.sample_clamp_indirect = 4.0
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0.0
    scene.view_settings.gamma = 1.0
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_depth = "16"
    scene.render.use_persistent_data = False
    threads = 6
    scene.render.threads_mode = "FIXED"
    scene.render.threads = threads
    return scene


def ortho_camera(scene, centre_x, centre_y, height, ortho_scale, res_x, res_y):
    cam_data = bpy.data.cameras.new("Camera")
    cam_data.type = "ORTHO"
    cam_data.ortho_scale = ortho_scale
    cam_data.clip_start = 0.01
    cam_data.clip_end = height * 4
    cam = bpy.data.objects.new("Camera", cam_data)
    cam.location = (centre_x, centre_y, height)
    scene.collection.objects.link(cam)
    scene.camera = cam
    scene.render.resolution_x = res_x
    scene.render.resolution_y = res_y
    scene.render.resolution_percentage = 100
    return cam


def world_colour(scene, rgb, strength=1.0):
    world = bpy.data.worlds.new("World")
    world.use_nodes = True
    bg = world.node_tree.nodes["Background"]
    bg.inputs["Color"].default_value = (*rgb, 1.0)
    bg.inputs["Strength"].default_value = strength
    scene.world = world
    return world


def link_object(name, mesh, material=None, collection=None):
    obj = bpy.data.objects.new(name, mesh)
    (collection or bpy.context.scene.collection).objects.link(obj)
    if material is not None:
        mesh.materials.append(material)
    return obj


def smooth(mesh, angle_deg=35.0):
    for poly in mesh.polygons:
        poly.use_smooth = True
    mesh.use_auto_smooth = True
    mesh.auto_smooth_angle = math.radians(angle_deg)


def lathe(name, profile, segments, modulation=None, closed_top=True):
    """Revolves a profile of (radius, z, modulation weight) points about Z.

    modulation(theta) returns a factor 0..1; a point's radius becomes
    r * (1 - weight * modulation(theta)), which carves flutes or knurls.
    A final point with radius 0 closes the top with a fan."""
    bm = bmesh.new()
    rings = []
    for r, z, w in profile:
        if r <= 0.0:
            rings.append([bm.verts.new((0.0, 0.0, z))])
            continue
        ring = []
        for i in range(segments):
            t = 2.0 * math.pi * i / segments
            rr = r * (1.0 - (w * modulation(t) if modulation and w else 0.0))
            ring.append(bm.verts.new((rr * math.cos(t), rr * math.sin(t), z)))
        rings.append(ring)
    for a, b in zip(rings, rings[1:]):
        if len(b) == 1:
            for i in range(segments):
                bm.faces.new((a[i], a[(i + 1) % segments], b[0]))
        elif len(a) == 1:
            for i in range(segments):
                bm.faces.new((a[0], b[(i + 1) % segments], b[i]))
        else:
            for i in range(segments):
                j = (i + 1) % segments
                bm.faces.new((a[i], a[j], b[j], b[i]))
    mesh = bpy.data.meshes.new(name)
    bm.to_mesh(mesh)
    bm.free()
    smooth(mesh)
    return mesh


def box_mesh(name, x0, y0, x1, y1, z0, z1):
    bm = bmesh.new()
    v = [bm.verts.new((x, y, z)) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    for f in faces:
        bm.faces.new([v[i] for i in f])
    mesh = bpy.data.meshes.new(name)
    bm.to_mesh(mesh)
    bm.free()
    return mesh


def node(nt, kind, values=None, links=None, **props):
    """Adds a shader node: props are its settings, values its unlinked input values and links
    maps its input names (or indices) to the output sockets that feed them."""
    n = nt.nodes.new(kind)
    for key, value in props.items():
        setattr(n, key, value)
    for key, value in (values or {}).items():
        n.inputs[key].default_value = value
    for key, socket in (links or {}).items():
        nt.links.new(socket, n.inputs[key])
    return n


def principled(name, base, metallic=0.0, roughness=0.5, specular=0.5, anisotropic=0.0,
               radial_tangent=False, bump=None, coat=0.0):
    """A Principled BSDF material. radial_tangent brushes it in circles about the object's Z
    axis (turned-metal look); bump = (scale, strength, detail) adds fine noise to the normal."""
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nt = mat.node_tree
    bsdf = nt.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (*base, 1.0)
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    bsdf.inputs["Specular"].default_value = specular
    bsdf.inputs["Anisotropic"].default_value = anisotropic
    bsdf.inputs["Clearcoat"].default_value = coat
    if radial_tangent:
        tangent = node(nt, "ShaderNodeTangent", direction_type="RADIAL", axis="Z")
        nt.links.new(tangent.outputs["Tangent"], bsdf.inputs["Tangent"])
    if bump is not None:
        scale, strength, detail = bump
        noise = node(nt, "ShaderNodeTexNoise", {"Scale": scale, "Detail": detail})
        bnode = node(nt, "ShaderNodeBump", {"Strength": strength}, {"Height": noise.outputs["Fac"]})
        nt.links.new(bnode.outputs["Normal"], bsdf.inputs["Normal"])
    return mat


def emitter(name, rgb, strength):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nt = mat.node_tree
    for n in list(nt.nodes):
        nt.nodes.remove(n)
    out = nt.nodes.new("ShaderNodeOutputMaterial")
    em = nt.nodes.new("ShaderNodeEmission")
    em.inputs["Color"].default_value = (*rgb, 1.0)
    em.inputs["Strength"].default_value = strength
    nt.links.new(em.outputs["Emission"], out.inputs["Surface"])
    return mat


def hidden_light_object(obj):
    """A light-giving mesh the camera does not see and that casts no shadow."""
    obj.visible_camera = False
    obj.visible_shadow = False
    return obj


def area_light(name, shape, size, size_y, power, location, rotation=(0.0, 0.0, 0.0)):
    """An area light; shape is "DISK" or "RECTANGLE" (size_y only counts for the latter)."""
    data = bpy.data.lights.new(name, "AREA")
    data.shape = shape
    data.size = size
    data.size_y = size_y
    data.energy = power
    obj = bpy.data.objects.new(name, data)
    obj.location = location
    obj.rotation_euler = rotation
    bpy.context.scene.collection.objects.link(obj)
    return obj


def drive_roughness(mat, factor_socket, low, high):
    """Lets a texture's 0..1 output vary the material's roughness between low and high."""
    nt = mat.node_tree
    span = node(nt, "ShaderNodeMapRange", {"To Min": low, "To Max": high}, {"Value": factor_socket})
    nt.links.new(span.outputs["Result"], nt.nodes["Principled BSDF"].inputs["Roughness"])


def render_to(scene, path, samples):
    scene.cycles.samples = samples
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)
