# Builds the reference scenes for the scene-exchange tests inside Blender,
# exports each as binary FBX 7.4 and writes, per camera and frame, the world
# position (metres), world rotation and focal length that Blender evaluates.
#
#   blender -b --factory-startup --python-exit-code 1 \
#       --python sceneexchange/testdata/make_fixtures.py -- OUT_DIR
#
# With "--bench N OUT.fbx" instead of OUT_DIR it writes one camera with N
# baked keys per channel and then times Blender's own import of that file,
# printing "blender_import_seconds <s>".
#
# Reference values are given in the file's axis convention (Y up, the camera
# looking along its +X axis with +Y up), so a reader of the file can compare
# its own global transforms directly.

import json
import math
import os
import sys
import time

import bpy
from bpy_extras.io_utils import axis_conversion
from mathutils import Matrix

# Camera space of the file: view along +X, up +Y. A Blender camera views
# along -Z with +Y up; a quarter turn about Y takes one to the other.
CAMERA_TO_FILE = Matrix.Rotation(math.pi / 2.0, 4, 'Y')
WORLD_TO_FILE = axis_conversion(to_forward='-Z', to_up='Y').to_4x4()


def empty_scene(fps, fps_base, scale_length, frame_end):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = fps
    scene.render.fps_base = fps_base
    scene.unit_settings.system = 'METRIC'
    scene.unit_settings.scale_length = scale_length
    scene.frame_start = 0
    scene.frame_end = frame_end
    return scene


def add_object(scene, name, data=None):
    ob = bpy.data.objects.new(name, data)
    scene.collection.objects.link(ob)
    return ob


def add_camera(scene, name, lens=35.0, sensor_fit='AUTO'):
    cam = bpy.data.cameras.new(name)
    cam.lens = lens
    cam.sensor_fit = sensor_fit
    cam.sensor_width = 36.0
    cam.sensor_height = 24.0
    return add_object(scene, name, cam)


def key(ob, path, frame, value):
    setattr(ob, path, value)
    ob.keyframe_insert(path, frame=frame)


def linear_keys(ob):
    datas = [ob]
    if ob.type == 'CAMERA':
        datas.append(ob.data)
    for d in datas:
        if d.animation_data and d.animation_data.action:
            for fc in d.animation_data.action.fcurves:
                for kp in fc.keyframe_points:
                    kp.interpolation = 'LINEAR'


def export(path):
    bpy.ops.export_scene.fbx(
        filepath=path, use_selection=False, object_types={'CAMERA', 'EMPTY'},
        apply_unit_scale=True, apply_scale_options='FBX_SCALE_NONE',
        axis_forward='-Z', axis_up='Y', bake_anim=True,
        bake_anim_use_all_bones=False, bake_anim_use_nla_strips=False,
        bake_anim_use_all_actions=False, bake_anim_force_startend_keying=True,
        bake_anim_step=1.0, bake_anim_simplify_factor=0.0, add_leaf_bones=False,
        use_custom_props=False)


def reference(scene):
    """Every camera's evaluated world transform per frame, in metres."""
    unit = scene.unit_settings.scale_length
    cams = [ob for ob in scene.objects if ob.type == 'CAMERA']
    out = {
        "fps": scene.render.fps / scene.render.fps_base,
        "frame_start": scene.frame_start,
        "frame_end": scene.frame_end,
        "unit_metres": unit,
        "cameras": {},
    }
    for ob in cams:
        out["cameras"][ob.name] = {"frames": []}
    for f in range(scene.frame_start, scene.frame_end + 1):
        scene.frame_set(f)
        for ob in cams:
            m = WORLD_TO_FILE @ ob.matrix_world @ CAMERA_TO_FILE
            loc, rot, _ = m.decompose()
            r = rot.to_matrix()
            out["cameras"][ob.name]["frames"].append({
                "frame": f,
                "position": [round(c * unit, 9) for c in loc],
                "rotation": [[round(r[i][j], 9) for j in range(3)] for i in range(3)],
                # The exporter keys the lens of every camera, animated or not.
                "focal_length": round(ob.data.lens, 7),
            })
    return out


def scene_free_metres():
    """24 fps, metres: free cameras in several rotation orders, one under an
    animated parent, one rolling and one panning steadily, an animated lens."""
    scene = empty_scene(24, 1.0, 1.0, 30)
    rig = add_object(scene, "Rig")
    rig.rotation_mode = 'XYZ'
    for f, (x, rz) in ((0, (0.0, 0.0)), (30, (3.0, 0.6))):
        key(rig, "location", f, (x, 1.0, 0.5))
        key(rig, "rotation_euler", f, (0.0, 0.0, rz))
    linear_keys(rig)

    for name, order in (("CamXYZ", 'XYZ'), ("CamZXY", 'ZXY'), ("CamYZX", 'YZX')):
        cam = add_camera(scene, name)
        cam.rotation_mode = order
        if name == "CamZXY":
            cam.parent = rig
        for f, loc, rot in ((0, (1.0, -4.0, 1.5), (1.2, 0.1, 0.3)),
                            (15, (2.0, -3.0, 2.0), (1.5, -0.4, 1.1)),
                            (30, (0.5, -2.0, 1.0), (1.0, 0.3, 2.4))):
            key(cam, "location", f, loc)
            key(cam, "rotation_euler", f, rot)
        if name == "CamXYZ":
            cam.data.lens = 24.0
            cam.data.keyframe_insert("lens", frame=0)
            cam.data.lens = 85.0
            cam.data.keyframe_insert("lens", frame=30)

    # Steady roll about the view axis: tilt to the horizon, then turn about
    # the view direction, 15 degrees a frame.
    roller = add_camera(scene, "Roller")
    roller.rotation_mode = 'XYZ'
    for f in (0, 30):
        key(roller, "location", f, (0.0, 0.0, 1.0))
        key(roller, "rotation_euler", f, (math.pi / 2, math.radians(15.0 * f), 0.3))
    # Steady pan about the up axis, 15 degrees a frame.
    panner = add_camera(scene, "Panner")
    panner.rotation_mode = 'XYZ'
    for f in (0, 30):
        key(panner, "location", f, (0.0, 2.0, 1.0))
        key(panner, "rotation_euler", f, (math.pi / 2, 0.0, math.radians(15.0 * f)))
    for ob in scene.objects:
        linear_keys(ob)
    return scene


def scene_aimed_cm():
    """25 fps, centimetres: a camera aimed at a moving target and a camera
    whose up direction follows a turning empty, a lens in field-of-view
    terms on a vertical sensor."""
    scene = empty_scene(25, 1.0, 0.01, 25)
    target = add_object(scene, "Target")
    for f, loc in ((0, (0.0, 0.0, 100.0)), (25, (150.0, 80.0, 60.0))):
        key(target, "location", f, loc)
    up = add_object(scene, "UpLink")
    for f, rot in ((0, (0.0, 0.0, 0.0)), (25, (0.0, 0.8, 0.0))):
        key(up, "rotation_euler", f, rot)

    aimed = add_camera(scene, "Aimed", lens=50.0)
    for f, loc in ((0, (250.0, -400.0, 160.0)), (25, (-100.0, -300.0, 220.0))):
        key(aimed, "location", f, loc)
    c = aimed.constraints.new('TRACK_TO')
    c.target = target
    c.track_axis = 'TRACK_NEGATIVE_Z'
    c.up_axis = 'UP_Y'

    uplinked = add_camera(scene, "UpLinked", lens=28.0, sensor_fit='VERTICAL')
    uplinked.data.lens_unit = 'FOV'
    uplinked.location = (0.0, -500.0, 300.0)
    c = uplinked.constraints.new('TRACK_TO')
    c.target = up
    c.track_axis = 'TRACK_NEGATIVE_Z'
    c.up_axis = 'UP_Y'
    c.use_target_z = True
    uplinked.data.lens = 28.0
    uplinked.data.keyframe_insert("lens", frame=0)
    uplinked.data.lens = 40.0
    uplinked.data.keyframe_insert("lens", frame=25)
    for ob in scene.objects:
        linear_keys(ob)
    return scene


def scene_ntsc():
    """29.97 fps, metres, a camera 250 units from the origin on X turning in
    'YXZ' order."""
    scene = empty_scene(30, 1.001, 1.0, 20)
    cam = add_camera(scene, "Ntsc")
    cam.rotation_mode = 'YXZ'
    for f, loc, rot in ((0, (2.5, 0.0, 0.0), (1.4, 0.2, -0.5)),
                        (20, (2.5, 1.0, 0.5), (1.6, -0.3, 0.9))):
        key(cam, "location", f, loc)
        key(cam, "rotation_euler", f, rot)
    linear_keys(cam)
    return scene


def make_bench(keys, path):
    scene = empty_scene(25, 1.0, 1.0, keys - 1)
    cam = add_camera(scene, "BenchCam")
    for f in range(0, keys, 50):
        key(cam, "location", f, (math.sin(f * 0.01) * 5.0, f * 0.001, 1.5))
        key(cam, "rotation_euler", f, (1.4 + 0.1 * math.sin(f * 0.02), 0.0, f * 0.003))
    cam.data.keyframe_insert("lens", frame=0)
    cam.data.lens = 70.0
    cam.data.keyframe_insert("lens", frame=keys - 1)
    export(path)
    bpy.ops.wm.read_factory_settings(use_empty=True)
    t0 = time.perf_counter()
    bpy.ops.import_scene.fbx(filepath=path)
    print("blender_import_seconds %.6f" % (time.perf_counter() - t0))


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if argv and argv[0] == "--bench":
        make_bench(int(argv[1]), argv[2])
        return
    out_dir = argv[0] if argv else os.path.dirname(os.path.abspath(__file__))
    for name, build in (("free_m", scene_free_metres), ("aimed_cm", scene_aimed_cm),
                        ("ntsc", scene_ntsc)):
        scene = build()
        export(os.path.join(out_dir, name + ".fbx"))
        with open(os.path.join(out_dir, name + ".json"), "w") as f:
            json.dump(reference(scene), f, indent=1)
            f.write("\n")


main()
