# Writes the CGI move files that a 3D package hands the operator program,
# from a camera animated in Blender, and the values Blender evaluates for
# that camera, so the import can be checked against a real package.
#
#   blender -b --factory-startup --python-exit-code 1 \
#       --python operator/exchange/testdata/blender/make_cgi_fixtures.py -- OUT_DIR
#
# The rig's own axes are Blender's world axes: X along the track, Y to the
# left, Z up, lengths in metres. Each package's axes are those the operator
# program maps its coordinate systems to:
#   Maya Z up       (-y, x, z), tilt + 90
#   Maya Y up       (-y, z, -x)
#   Motion Builder  (x, z, -y), roll negated
#   3D Max          (y, -x, z)
#   LightWave       (-y, z, x), pan and tilt negated
#   Kuper           (-x, -y, z) for the camera, pan and roll negated, inches
# Pan is the heading of the view direction from the X axis towards Y, tilt
# its elevation, roll the turn of the camera's up vector about the view
# direction (positive towards the left of the picture), all in degrees.
#
# values.json holds, per frame, the camera position (metres), the unit view
# direction, the up vector and pan, tilt and roll, and the list of files
# with their data type, coordinate system and unit.

import json
import math
import os
import sys

import bpy

FPS = 25
FRAMES = 49
TARGET_DISTANCE = 5.0  # metres from the camera along its view

UNITS = {  # header word, file units per metre
    'm': ('IN_METRES ', 1.0),
    'ft': ('IN_FEET ', 3.2808399),
    'cm': ('IN_CENTIMETRES ', 100.0),
}


def to_package(coords, p):
    x, y, z = p
    return {
        'MAYAZ': (-y, x, z),
        'MAYAY': (-y, z, -x),
        'MB': (x, z, -y),
        '3DMAX': (y, -x, z),
        'LIGHTW': (-y, z, x),
        'KUPER': (-x, -y, z),
    }[coords]


def angles_to_package(coords, pan, tilt, roll):
    if coords == 'MAYAZ':
        return pan, tilt + 90.0, roll
    if coords == 'MB':
        return pan, tilt, -roll
    if coords == 'LIGHTW':
        return -pan, -tilt, roll
    if coords == 'KUPER':
        return -pan, tilt, -roll
    return pan, tilt, roll


def make_camera():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1.0
    scene.frame_start = 0
    scene.frame_end = FRAMES - 1
    cam = bpy.data.objects.new('Camera', bpy.data.cameras.new('Camera'))
    scene.collection.objects.link(cam)
    cam.rotation_mode = 'ZXY'
    # A crane-like move: along the track, rising, panning through 70 degrees,
    # tilting down and back up and rolling a little.
    for f, loc, rot in (
            (0, (-2.0, 1.5, 1.2), (75.0, 8.0, -40.0)),
            (16, (0.5, 0.25, 2.4), (62.0, -6.0, -5.0)),
            (32, (2.5, -1.0, 3.1), (95.0, 3.5, 20.0)),
            (48, (4.0, -2.0, 2.0), (80.0, -12.0, 30.0))):
        cam.location = loc
        cam.rotation_euler = [math.radians(a) for a in rot]
        cam.keyframe_insert('location', frame=f)
        cam.keyframe_insert('rotation_euler', frame=f)
    return scene, cam


def sample(scene, cam):
    frames = []
    for f in range(FRAMES):
        scene.frame_set(f)
        m = cam.matrix_world
        pos = m.translation
        rot = m.to_3x3().normalized()
        d = rot.col[2] * -1.0  # a camera looks along its local -Z
        up = rot.col[1]
        pan = math.atan2(d.y, d.x)
        tilt = math.atan2(d.z, math.hypot(d.x, d.y))
        # The up vector turned back by the pan and the tilt: roll is its
        # angle from the vertical towards +Y.
        cp, sp, ct, st = math.cos(pan), math.sin(pan), math.cos(tilt), math.sin(tilt)
        ux = cp * up.x + sp * up.y
        uy = -sp * up.x + cp * up.y
        uz = up.z
        rz = -st * ux + ct * uz
        roll = math.atan2(uy, rz)
        frames.append({
            'frame': f,
            'camera': [pos.x, pos.y, pos.z],
            'dir': [d.x, d.y, d.z],
            'up': [up.x, up.y, up.z],
            'pan': math.degrees(pan),
            'tilt': math.degrees(tilt),
            'roll': math.degrees(roll),
        })
    return frames


def header(kind, coords, unit, columns):
    return ('# Written by make_cgi_fixtures.py from a Blender camera\n'
            'DATA_TYPE %s %s_COORDS %s LENS35mm \n' % (kind, coords, UNITS[unit][0]) +
            'POINTS %d SPEED %4.2f  TIME %4.2f \n' % (FRAMES, FPS, (FRAMES - 1) / FPS) +
            'Frame' + columns + '\n')


def cgi_file(kind, coords, unit, frames):
    factor = UNITS[unit][1]
    if kind == 'CARTS_RAW':
        text = header(kind, coords, unit, '      XV          YV          ZV          XT          YT          ZT          ROLL ')
    elif kind == '3NODE_RAW':
        text = header(kind, coords, unit, '      XV          YV          ZV          XT          YT          ZT'
                      '            XH          YH          ZH ')
    else:
        text = header(kind, coords, unit, '      XV          YV          ZV        Pan       Tilt       Roll')
    for fr in frames:
        c = fr['camera']
        d = fr['dir']
        u = fr['up']
        t = [c[i] + TARGET_DISTANCE * d[i] for i in range(3)]
        h = [c[i] + u[i] for i in range(3)]
        cp = [v * factor for v in to_package(coords, c)]
        tp = [v * factor for v in to_package(coords, t)]
        hp = [v * factor for v in to_package(coords, h)]
        pan, tilt, roll = angles_to_package(coords, fr['pan'], fr['tilt'], fr['roll'])
        text += '%4d,' % fr['frame']
        if kind == 'EULER_RAW':
            text += '%#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f,' % (cp[0], cp[1], cp[2], pan, tilt, roll)
        else:
            text += '%#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f,' % (cp[0], cp[1], cp[2], tp[0], tp[1], tp[2])
            if kind == '3NODE_RAW':
                text += '%#10.5f, %#10.5f, %#10.5f ' % (hp[0], hp[1], hp[2])
            else:
                text += ' %#10.5f' % roll
        text += '\n'
    return text + '\x1a'


def lightwave_file(frames):
    text = 'LWMO\n1\n9\n%d\n' % FRAMES
    for fr in frames:
        c = to_package('LIGHTW', fr['camera'])
        pan, tilt, roll = angles_to_package('LIGHTW', fr['pan'], fr['tilt'], fr['roll'])
        text += '%#8.5f %#8.5f %#8.5f %#8.5f %#8.5f %#8.5f' % (c[0], c[1], c[2], pan, tilt, roll)
        text += ' 1 1 1\n%d 0 0 0 0 \n' % fr['frame']
    return text + '\x1a'


def kuper_file(frames):
    text = 'Axes = VTrack,VEW,VNS,VPan,VTilt,VRoll\n'
    for fr in frames:
        c = [v * 39.370079 for v in to_package('KUPER', fr['camera'])]
        pan, tilt, roll = angles_to_package('KUPER', fr['pan'], fr['tilt'], fr['roll'])
        text += '%#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f, %#10.5f,\n' % (c[0], c[1], c[2], pan, tilt, roll)
    return text + '\x1a'


def main():
    out = sys.argv[sys.argv.index('--') + 1]
    os.makedirs(out, exist_ok=True)
    scene, cam = make_camera()
    frames = sample(scene, cam)
    files = []
    units = ['m', 'ft', 'cm']
    n = 0
    for kind in ('CARTS_RAW', '3NODE_RAW', 'EULER_RAW'):
        for coords in ('MAYAZ', 'MAYAY', 'MB', '3DMAX'):
            unit = units[n % 3]
            n += 1
            name = '%s_%s_%s.xyz' % (kind.split('_')[0].lower(), coords.lower(), unit)
            with open(os.path.join(out, name), 'w', newline='\n') as f:
                f.write(cgi_file(kind, coords, unit, frames))
            files.append({'name': name, 'type': kind, 'coords': coords, 'unit': unit})
    with open(os.path.join(out, 'camera.mot'), 'w', newline='\n') as f:
        f.write(lightwave_file(frames))
    files.append({'name': 'camera.mot', 'type': 'LWMO', 'coords': 'LIGHTW', 'unit': 'm'})
    with open(os.path.join(out, 'virtual.kup'), 'w', newline='\n') as f:
        f.write(kuper_file(frames))
    files.append({'name': 'virtual.kup', 'type': 'KUPER_VIRTUAL', 'coords': 'KUPER', 'unit': 'in'})
    with open(os.path.join(out, 'values.json'), 'w', newline='\n') as f:
        json.dump({'fps': FPS, 'target_distance': TARGET_DISTANCE, 'files': files, 'frames': frames}, f, indent=1)
        f.write('\n')


main()
