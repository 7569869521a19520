#!/usr/bin/env python3
"""Writes limb.gltf beside this script: a two-joint limb that bends, for the importer tests.

Joints: Root at the origin, Elbow 10 units up (+Y) from it, Tip 10 units up from the elbow.
LimbMesh is skinned to them: five square rings of four vertices at y = 0, 5, 10, 15, 20
(20 vertices, 4 quads = 8 triangles between each pair of rings, 32 triangles).
Animation "Bend" turns the elbow from no rotation at 0 s to 90 degrees about +X at 1 s.

The buffer is embedded as base64 so the file stands alone. Run it again after a change and
commit both files.
"""
import base64
import json
import math
import os
import struct

RING_HEIGHTS = [0.0, 5.0, 10.0, 15.0, 20.0]
# One square ring around the Y axis, corner by corner, counter-clockwise seen from +Y.
RING = [(1.0, 1.0), (1.0, -1.0), (-1.0, -1.0), (-1.0, 1.0)]


def weights_for(y):
    """Joint indices and weights: the lower half follows Root, the upper Elbow, the middle both."""
    if y < 10.0:
        return (0, 0, 0, 0), (1.0, 0.0, 0.0, 0.0)
    if y > 10.0:
        return (1, 0, 0, 0), (1.0, 0.0, 0.0, 0.0)
    return (0, 1, 0, 0), (0.5, 0.5, 0.0, 0.0)


def main():
    positions, joints, weights = [], [], []
    for y in RING_HEIGHTS:
        for x, z in RING:
            positions.append((x, y, z))
            j, w = weights_for(y)
            joints.append(j)
            weights.append(w)
    n = len(RING)
    indices = []
    for r in range(len(RING_HEIGHTS) - 1):
        for k in range(n):
            a, b = r * n + k, r * n + (k + 1) % n
            c, d = a + n, b + n
            indices += [a, b, d, a, d, c]

    # Inverse bind matrices (column-major): each joint's world transform at rest is a pure
    # translation up Y, so its inverse moves back down.
    joint_heights = [0.0, 10.0, 20.0]
    ibms = []
    for h in joint_heights:
        ibms += [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -h, 0, 1]

    half = math.sqrt(0.5)
    times = [0.0, 1.0]
    rotations = [(0.0, 0.0, 0.0, 1.0), (half, 0.0, 0.0, half)]

    views = []
    blob = b""

    def add(data, target=None):
        nonlocal blob
        while len(blob) % 4:
            blob += b"\0"
        view = {"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)}
        if target is not None:
            view["target"] = target
        views.append(view)
        blob += data
        return len(views) - 1

    pos_view = add(b"".join(struct.pack("<3f", *p) for p in positions), 34962)
    joint_view = add(b"".join(struct.pack("<4B", *j) for j in joints), 34962)
    weight_view = add(b"".join(struct.pack("<4f", *w) for w in weights), 34962)
    index_view = add(struct.pack("<%dH" % len(indices), *indices), 34963)
    ibm_view = add(struct.pack("<%df" % len(ibms), *ibms))
    time_view = add(struct.pack("<%df" % len(times), *times))
    rot_view = add(b"".join(struct.pack("<4f", *q) for q in rotations))

    xs = [p[0] for p in positions]
    ys = [p[1] for p in positions]
    zs = [p[2] for p in positions]
    accessors = [
        {"bufferView": pos_view, "componentType": 5126, "count": len(positions), "type": "VEC3",
         "min": [min(xs), min(ys), min(zs)], "max": [max(xs), max(ys), max(zs)]},
        {"bufferView": joint_view, "componentType": 5121, "count": len(joints), "type": "VEC4"},
        {"bufferView": weight_view, "componentType": 5126, "count": len(weights), "type": "VEC4"},
        {"bufferView": index_view, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
        {"bufferView": ibm_view, "componentType": 5126, "count": len(joint_heights),
         "type": "MAT4"},
        {"bufferView": time_view, "componentType": 5126, "count": len(times), "type": "SCALAR",
         "min": [times[0]], "max": [times[-1]]},
        {"bufferView": rot_view, "componentType": 5126, "count": len(rotations), "type": "VEC4"},
    ]

    gltf = {
        "asset": {"version": "2.0", "generator": "make_limb.py"},
        "scene": 0,
        "scenes": [{"nodes": [0, 3]}],
        "nodes": [
            {"name": "Root", "children": [1]},
            {"name": "Elbow", "translation": [0.0, 10.0, 0.0], "children": [2]},
            {"name": "Tip", "translation": [0.0, 10.0, 0.0]},
            {"name": "LimbMesh", "mesh": 0, "skin": 0},
        ],
        "meshes": [{"name": "Limb", "primitives": [{
            "attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2},
            "indices": 3, "mode": 4}]}],
        "skins": [{"joints": [0, 1, 2], "inverseBindMatrices": 4, "skeleton": 0}],
        "animations": [{
            "name": "Bend",
            "samplers": [{"input": 5, "output": 6, "interpolation": "LINEAR"}],
            "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}],
        }],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{
            "byteLength": len(blob),
            "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode(),
        }],
    }
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "limb.gltf")
    with open(out, "w", encoding="utf-8") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
