#!/usr/bin/env python3
"""Writes small glTF characters beside this script, each showing one thing the importer must get
right. Run it again after a change and commit it with its output.

Most are the limb of make_limb.py: joints Root at the origin, Elbow 10 up (+Y), Tip 10 above
that; five square rings of four vertices at y = 0, 5, 10, 15, 20, the corners (x, z) = (1, 1),
(1, -1), (-1, -1), (-1, 1), so vertex 4r + c is corner c of ring r; rings below 10 follow Root,
above 10 the Elbow, the ring at 10 half each. "Bend" turns the elbow about +X over one second.

- vertices.gltf: no skin; a mesh of two primitives whose first has a vertex no face uses and a
  vertex at the same point as another.
- placed.gltf: the skeleton stands under an Armature node scaled 1/100 (joints 1000 apart), the
  mesh lies along -Z in its own space, and its node (under the Armature too) is moved and scaled;
  only the inverse bind matrices put the mesh up +Y around the joints.
- bind_pose.gltf: the elbow is bent 90 degrees in the nodes and at the first key, straight at the
  bind pose and at the last key.
- tip.gltf: the skin's joints are Root and Elbow only; Elbow_end, 10 above the elbow, is no
  joint.
- named_like_joint.gltf: the mesh node is called Elbow like the joint, and comes first.
- weights.gltf: a chain Root, A, B, C (10 apart up +Y) with an end node C_end; three vertices
  with four influences each.
- negative_weight.gltf: the limb with vertex 5 weighing 1.25 on Root and -0.25 on Elbow, which
  assimp would drop without a word.
- placed.dae: the limb as Collada, its mesh in centimetres (every coordinate times 100) that
  the skin's bind-shape matrix scales back to metres, its node moved by 100 along +X.
- interpolation.gltf: three one-triangle meshes, each moved by one channel over two seconds:
  Step by STEP translation keys (0, 0, 0), (0, 5, 0), (0, 9, 0) at 0, 1 and 2 s; Cubic by
  CUBICSPLINE translation keys (0, 0, 0) leaving at (3, 0, 0) per second and (1, 0, 0) arriving
  at (0, 0, 0), at 0 and 1 s; Grow by LINEAR scale keys 1 and 3 at 0 and 1 s.
"""
import base64
import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RING_HEIGHTS = [0.0, 5.0, 10.0, 15.0, 20.0]
RING = [(1.0, 1.0), (1.0, -1.0), (-1.0, -1.0), (-1.0, 1.0)]
HALF = math.sqrt(0.5)


class Gltf:
    def __init__(self):
        self.blob = b""
        self.views, self.accessors, self.nodes = [], [], []
        self.meshes, self.skins, self.animations, self.scene = [], [], [], []

    def accessor(self, fmt, component, kind, rows, minmax=False):
        rows = [r if isinstance(r, (tuple, list)) else (r,) for r in rows]
        data = b"".join(struct.pack("<" + fmt, *r) for r in rows)
        while len(self.blob) % 4:
            self.blob += b"\0"
        self.views.append({"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)})
        self.blob += data
        a = {"bufferView": len(self.views) - 1, "componentType": component, "count": len(rows),
             "type": kind}
        if minmax:
            cols = list(zip(*rows))
            a["min"] = [min(c) for c in cols]
            a["max"] = [max(c) for c in cols]
        self.accessors.append(a)
        return len(self.accessors) - 1

    def floats(self, kind, rows, minmax=False):
        size = {"SCALAR": 1, "VEC3": 3, "VEC4": 4, "MAT4": 16}[kind]
        return self.accessor("%df" % size, 5126, kind, rows, minmax)

    def node(self, **fields):
        self.nodes.append(fields)
        return len(self.nodes) - 1

    def write(self, name):
        g = {"asset": {"version": "2.0", "generator": "make_characters.py"}, "scene": 0,
             "scenes": [{"nodes": self.scene}], "nodes": self.nodes}
        for key in ("meshes", "skins", "animations"):
            if getattr(self, key):
                g[key] = getattr(self, key)
        g["accessors"] = self.accessors
        g["bufferViews"] = self.views
        g["buffers"] = [{"byteLength": len(self.blob), "uri": "data:application/octet-stream;base64,"
                         + base64.b64encode(self.blob).decode()}]
        with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
            json.dump(g, f, indent=1)
            f.write("\n")


def translate(x, y, z):
    """Column-major, as glTF stores matrices."""
    return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]


def mat_mul(a, b):
    """a times b, both column-major 4x4."""
    return [sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]


def limb_rings(to_mesh=lambda p: p):
    positions = [to_mesh((x, y, z)) for y in RING_HEIGHTS for x, z in RING]
    n = len(RING)
    indices = []
    for r in range(len(RING_HEIGHTS) - 1):
        for k in range(n):
            a, b = r * n + k, r * n + (k + 1) % n
            indices += [a, b, b + n, a, b + n, a + n]
    joints, weights = [], []
    for y in RING_HEIGHTS:
        for _ in RING:
            if y < 10.0:
                joints.append((0, 0, 0, 0)), weights.append((1.0, 0.0, 0.0, 0.0))
            elif y > 10.0:
                joints.append((1, 0, 0, 0)), weights.append((1.0, 0.0, 0.0, 0.0))
            else:
                joints.append((0, 1, 0, 0)), weights.append((0.5, 0.5, 0.0, 0.0))
    return positions, indices, joints, weights


def add_limb_mesh(g, to_mesh=lambda p: p, spoil=lambda joints, weights: None):
    positions, indices, joints, weights = limb_rings(to_mesh)
    spoil(joints, weights)
    g.meshes.append({"name": "Limb", "primitives": [{
        "attributes": {"POSITION": g.floats("VEC3", positions, True),
                       "JOINTS_0": g.accessor("4B", 5121, "VEC4", joints),
                       "WEIGHTS_0": g.floats("VEC4", weights)},
        "indices": g.accessor("H", 5123, "SCALAR", indices), "mode": 4}]})
    return len(g.meshes) - 1


def add_bend(g, elbow, rotations=((0.0, 0.0, 0.0, 1.0), (HALF, 0.0, 0.0, HALF))):
    g.animations.append({"name": "Bend", "samplers": [{
        "input": g.floats("SCALAR", [0.0, 1.0], True),
        "output": g.floats("VEC4", list(rotations)), "interpolation": "LINEAR"}],
        "channels": [{"sampler": 0, "target": {"node": elbow, "path": "rotation"}}]})


def vertices():
    g = Gltf()
    first = g.floats("VEC3", [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (1, 0, 0), (5, 5, 5)],
                     True)
    second = g.floats("VEC3", [(0, 0, 1), (1, 0, 1), (1, 1, 1)], True)
    g.meshes.append({"name": "Sheet", "primitives": [
        {"attributes": {"POSITION": first},
         "indices": g.accessor("H", 5123, "SCALAR", [0, 1, 2, 0, 2, 3, 4, 2, 0])},
        {"attributes": {"POSITION": second},
         "indices": g.accessor("H", 5123, "SCALAR", [2, 1, 0])}]})
    g.scene = [g.node(name="Sheet", mesh=0)]
    g.write("vertices.gltf")


def placed():
    g = Gltf()
    # Mesh space lies along -Z: the world point (x, y, z) is (x, z, -y) there, and a quarter
    # turn about +X takes it back.
    rot_x = [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1]
    mesh = add_limb_mesh(g, lambda p: (p[0], p[2], -p[1]))
    scale_up = [100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1]
    ibms = [mat_mul(scale_up, mat_mul(translate(0, -h, 0), rot_x)) for h in (0.0, 10.0, 20.0)]
    tip = g.node(name="Tip", translation=[0.0, 1000.0, 0.0])
    elbow = g.node(name="Elbow", translation=[0.0, 1000.0, 0.0], children=[tip])
    root = g.node(name="Root", children=[elbow])
    body = g.node(name="LimbMesh", mesh=mesh, skin=0, translation=[100.0, 0.0, 0.0],
                  scale=[7.0, 7.0, 7.0])
    g.scene = [g.node(name="Armature", scale=[0.01, 0.01, 0.01], children=[root, body])]
    g.skins.append({"joints": [root, elbow, tip], "inverseBindMatrices":
                    g.floats("MAT4", ibms)})
    add_bend(g, elbow)
    g.write("placed.gltf")


def straight_limb(g, name_mesh="LimbMesh", elbow_rotation=None, spoil=lambda j, w: None):
    mesh = add_limb_mesh(g, spoil=spoil)
    tip = g.node(name="Tip", translation=[0.0, 10.0, 0.0])
    elbow_fields = {"name": "Elbow", "translation": [0.0, 10.0, 0.0], "children": [tip]}
    if elbow_rotation:
        elbow_fields["rotation"] = list(elbow_rotation)
    elbow = g.node(**elbow_fields)
    root = g.node(name="Root", children=[elbow])
    body = g.node(name=name_mesh, mesh=mesh, skin=0)
    g.skins.append({"joints": [root, elbow, tip], "inverseBindMatrices":
                    g.floats("MAT4", [translate(0, -h, 0) for h in (0.0, 10.0, 20.0)])})
    return root, elbow, body


def bind_pose():
    g = Gltf()
    bent = (HALF, 0.0, 0.0, HALF)
    root, elbow, body = straight_limb(g, elbow_rotation=bent)
    g.scene = [root, body]
    add_bend(g, elbow, rotations=(bent, (0.0, 0.0, 0.0, 1.0)))
    g.write("bind_pose.gltf")


def tip():
    g = Gltf()
    mesh = add_limb_mesh(g)
    end = g.node(name="Elbow_end", translation=[0.0, 10.0, 0.0])
    elbow = g.node(name="Elbow", translation=[0.0, 10.0, 0.0], children=[end])
    root = g.node(name="Root", children=[elbow])
    body = g.node(name="LimbMesh", mesh=mesh, skin=0)
    g.skins.append({"joints": [root, elbow], "inverseBindMatrices":
                    g.floats("MAT4", [translate(0, -h, 0) for h in (0.0, 10.0)])})
    add_bend(g, elbow)
    g.scene = [root, body]
    g.write("tip.gltf")


def named_like_joint():
    g = Gltf()
    root, elbow, body = straight_limb(g, name_mesh="Elbow")
    g.scene = [body, root]
    add_bend(g, elbow)
    g.write("named_like_joint.gltf")


def weights():
    g = Gltf()
    # Vertex v lies 1 off the chain at height 5 + 10 v; its weights on joints Root, A, B, C.
    positions = [(1.0, 5.0, 0.0), (1.0, 15.0, 0.0), (1.0, 25.0, 0.0)]
    joints = [(0, 1, 2, 3), (3, 2, 1, 0), (1, 3, 0, 2)]
    weights_ = [(0.4, 0.3, 0.2, 0.1), (0.1, 0.2, 0.3, 0.4), (0.25, 0.25, 0.375, 0.125)]
    g.meshes.append({"name": "Chain", "primitives": [{
        "attributes": {"POSITION": g.floats("VEC3", positions, True),
                       "JOINTS_0": g.accessor("4B", 5121, "VEC4", joints),
                       "WEIGHTS_0": g.floats("VEC4", weights_)},
        "indices": g.accessor("H", 5123, "SCALAR", [0, 1, 2]), "mode": 4}]})
    end = g.node(name="C_end", translation=[0.0, 10.0, 0.0])
    c = g.node(name="C", translation=[0.0, 10.0, 0.0], children=[end])
    b = g.node(name="B", translation=[0.0, 10.0, 0.0], children=[c])
    a = g.node(name="A", translation=[0.0, 10.0, 0.0], children=[b])
    root = g.node(name="Root", children=[a])
    body = g.node(name="ChainMesh", mesh=0, skin=0)
    g.skins.append({"joints": [root, a, b, c], "inverseBindMatrices":
                    g.floats("MAT4", [translate(0, -h, 0) for h in (0.0, 10.0, 20.0, 30.0)])})
    g.scene = [root, body]
    g.write("weights.gltf")


def negative_weight():
    def spoil(joints, weights):
        joints[5], weights[5] = (0, 1, 0, 0), (1.25, -0.25, 0.0, 0.0)
    g = Gltf()
    root, elbow, body = straight_limb(g, spoil=spoil)
    g.scene = [root, body]
    g.write("negative_weight.gltf")


def collada():
    positions, indices, joints, weights = limb_rings(lambda p: tuple(100.0 * c for c in p))
    # Each vertex's influences as (joint, weight index) pairs, weights listed once each.
    vcount, v, weight_values = [], [], []
    for js, ws in zip(joints, weights):
        pairs = [(j, w) for j, w in zip(js, ws) if w > 0.0]
        vcount.append(len(pairs))
        for j, w in pairs:
            v += [j, len(weight_values)]
            weight_values.append(w)

    def nums(values):
        return " ".join("%g" % x for x in values)

    def row_major_translate(h):
        return [1, 0, 0, 0, 0, 1, 0, -h, 0, 0, 1, 0, 0, 0, 0, 1]

    ibms = sum((row_major_translate(h) for h in (0.0, 10.0, 20.0)), [])
    flat = [c for p in positions for c in p]
    text = f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="limb-mesh" name="Limb">
      <mesh>
        <source id="limb-pos">
          <float_array id="limb-pos-array" count="{len(flat)}">{nums(flat)}</float_array>
          <technique_common>
            <accessor source="#limb-pos-array" count="{len(positions)}" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="limb-verts"><input semantic="POSITION" source="#limb-pos"/></vertices>
        <triangles count="{len(indices) // 3}">
          <input semantic="VERTEX" source="#limb-verts" offset="0"/>
          <p>{nums(indices)}</p>
        </triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_controllers>
    <controller id="limb-skin">
      <skin source="#limb-mesh">
        <bind_shape_matrix>0.01 0 0 0 0 0.01 0 0 0 0 0.01 0 0 0 0 1</bind_shape_matrix>
        <source id="limb-joints">
          <Name_array id="limb-joints-array" count="3">Root Elbow Tip</Name_array>
          <technique_common>
            <accessor source="#limb-joints-array" count="3" stride="1"><param name="JOINT" type="name"/></accessor>
          </technique_common>
        </source>
        <source id="limb-ibm">
          <float_array id="limb-ibm-array" count="48">{nums(ibms)}</float_array>
          <technique_common>
            <accessor source="#limb-ibm-array" count="3" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor>
          </technique_common>
        </source>
        <source id="limb-weights">
          <float_array id="limb-weights-array" count="{len(weight_values)}">{nums(weight_values)}</float_array>
          <technique_common>
            <accessor source="#limb-weights-array" count="{len(weight_values)}" stride="1"><param name="WEIGHT" type="float"/></accessor>
          </technique_common>
        </source>
        <joints>
          <input semantic="JOINT" source="#limb-joints"/>
          <input semantic="INV_BIND_MATRIX" source="#limb-ibm"/>
        </joints>
        <vertex_weights count="{len(vcount)}">
          <input semantic="JOINT" source="#limb-joints" offset="0"/>
          <input semantic="WEIGHT" source="#limb-weights" offset="1"/>
          <vcount>{nums(vcount)}</vcount>
          <v>{nums(v)}</v>
        </vertex_weights>
      </skin>
    </controller>
  </library_controllers>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene">
      <node id="Root" name="Root" sid="Root" type="JOINT">
        <node id="Elbow" name="Elbow" sid="Elbow" type="JOINT">
          <translate>0 10 0</translate>
          <node id="Tip" name="Tip" sid="Tip" type="JOINT"><translate>0 10 0</translate></node>
        </node>
      </node>
      <node id="LimbMesh" name="LimbMesh" type="NODE">
        <translate>100 0 0</translate>
        <instance_controller url="#limb-skin"><skeleton>#Root</skeleton></instance_controller>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
"""
    with open(os.path.join(HERE, "placed.dae"), "w", encoding="utf-8") as f:
        f.write(text)


def interpolation():
    g = Gltf()
    corners = g.floats("VEC3", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], True)
    g.meshes.append({"name": "Triangle", "primitives": [{"attributes": {"POSITION": corners}}]})
    step = g.node(name="Step", mesh=0)
    cubic = g.node(name="Cubic", mesh=0)
    grow = g.node(name="Grow", mesh=0)
    g.scene = [step, cubic, grow]
    three = g.floats("SCALAR", [0.0, 1.0, 2.0], True)
    two = g.floats("SCALAR", [0.0, 1.0], True)
    g.animations.append({"name": "Moves", "samplers": [
        {"input": three, "interpolation": "STEP",
         "output": g.floats("VEC3", [(0, 0, 0), (0, 5, 0), (0, 9, 0)])},
        # Each key's incoming tangent, value and outgoing tangent.
        {"input": two, "interpolation": "CUBICSPLINE",
         "output": g.floats("VEC3", [(0, 0, 0), (0, 0, 0), (3, 0, 0),
                                     (0, 0, 0), (1, 0, 0), (0, 0, 0)])},
        {"input": two, "interpolation": "LINEAR",
         "output": g.floats("VEC3", [(1, 1, 1), (3, 3, 3)])}],
        "channels": [{"sampler": 0, "target": {"node": step, "path": "translation"}},
                     {"sampler": 1, "target": {"node": cubic, "path": "translation"}},
                     {"sampler": 2, "target": {"node": grow, "path": "scale"}}]})
    g.write("interpolation.gltf")


if __name__ == "__main__":
    vertices()
    placed()
    bind_pose()
    tip()
    named_like_joint()
    weights()
    negative_weight()
    collada()
    interpolation()
