#!/usr/bin/env python3
"""Writes the import fuzzer's seeds into fuzz/corpus/import/ beside this script.

Ordinary models (a triangle as glTF with its buffer beside it, as GLB, OBJ and Collada; a small
skinned, animated glTF) so the fuzzer starts where real files go, and the hostile files the
importer must survive, which tests/import_hostile_test.cpp also runs through `stage import`:

  zero_count.dae          a float_array of count 0 that the mesh reads from (crashed the reader)
  instance_bomb.dae       30 levels of nodes that each instance the one below twice: 2^30 meshes
  glb_json_length.glb     a GLB whose JSON chunk claims 4 GB
  glb_truncated.glb       a GLB cut short and damaged, as a fuzzer leaves it
  glb_damaged.glb         the same with its lengths made to agree, so assimp meets the damage
  node_chain_20000.gltf   a chain of 20,000 nodes, each the only child of the one before
  climb.gltf              a buffer that climbs out of the folder ("../secret.bin")
  absolute.gltf           a buffer named by an absolute path
  climb.obj               an mtllib that climbs out of the folder

Run it again after a change and commit what it writes.
"""
import json
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "import")
TRIANGLE = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<3H", 0, 1, 2) + b"\0\0"


def write(name, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(OUT, name), mode) as f:
        f.write(data)


def triangle_gltf(uri):
    return {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "Tri", "mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
             "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
        ],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                        {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
        "buffers": [{"uri": uri, "byteLength": len(TRIANGLE)}] if uri is not None
        else [{"byteLength": len(TRIANGLE)}],
    }


def glb(doc, body):
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body += b"\0" * (-len(body) % 4)
    chunks = struct.pack("<II", len(text), 0x4E4F534A) + text
    chunks += struct.pack("<II", len(body), 0x004E4942) + body
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


def skinned_gltf():
    # Two joints, a quad skinned half to each, the second joint turning over a second.
    verts = [(-1, 0, 0), (1, 0, 0), (1, 2, 0), (-1, 2, 0)]
    data = b"".join(struct.pack("<3f", *v) for v in verts)
    data += struct.pack("<6H", 0, 1, 2, 0, 2, 3)
    data += b"".join(struct.pack("<4B", j, 0, 0, 0) for j in (0, 0, 1, 1))
    data += b"".join(struct.pack("<4f", 1, 0, 0, 0) for _ in verts)
    inverse = [struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1) for y in (0, 1)]
    data += b"".join(inverse)
    data += struct.pack("<2f", 0, 1)
    data += struct.pack("<8f", 0, 0, 0, 1, 0.7071068, 0, 0, 0.7071068)
    views = [(0, 48), (48, 12), (60, 16), (76, 64), (140, 128), (268, 8), (276, 32)]
    import base64
    return {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0, 2]}],
        "nodes": [{"name": "Hip", "children": [1]},
                  {"name": "Knee", "translation": [0, 1, 0]},
                  {"name": "Leg", "mesh": 0, "skin": 0}],
        "skins": [{"joints": [0, 1], "inverseBindMatrices": 4}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3},
                                    "indices": 1}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
             "min": [-1, 0, 0], "max": [1, 2, 0]},
            {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
            {"bufferView": 2, "componentType": 5121, "count": 4, "type": "VEC4"},
            {"bufferView": 3, "componentType": 5126, "count": 4, "type": "VEC4"},
            {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"},
            {"bufferView": 5, "componentType": 5126, "count": 2, "type": "SCALAR",
             "min": [0], "max": [1]},
            {"bufferView": 6, "componentType": 5126, "count": 2, "type": "VEC4"},
        ],
        "animations": [{"name": "Bend",
                        "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}],
                        "samplers": [{"input": 5, "output": 6}]}],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n} for o, n in views],
        "buffers": [{"uri": "data:application/octet-stream;base64," +
                     base64.b64encode(data).decode(), "byteLength": len(data)}],
    }


COLLADA = """<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="{count}">{values}</float_array>
<technique_common><accessor source="#pa" count="3" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
</accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
{nodes}<library_visual_scenes><visual_scene id="s"><node id="n" name="Tri">{instance}</node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
"""


def collada(count=9, values="0 0 0 1 0 0 0 1 0", nodes="", instance='<instance_geometry url="#g"/>'):
    return COLLADA.format(count=count, values=values, nodes=nodes, instance=instance)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("triangle.gltf", json.dumps(triangle_gltf("triangle.bin"), indent=1))
    write("triangle.bin", TRIANGLE)
    write("triangle.glb", glb(triangle_gltf(None), TRIANGLE))
    write("skinned.gltf", json.dumps(skinned_gltf(), separators=(",", ":")))
    write("triangle.obj", "o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    write("triangle.dae", collada())

    write("zero_count.dae", collada(count=0, values=""))
    levels = ['<node id="l0"><instance_geometry url="#g"/></node>']
    levels += ['<node id="l%d"><instance_node url="#l%d"/><instance_node url="#l%d"/></node>'
               % (i, i - 1, i - 1) for i in range(1, 31)]
    write("instance_bomb.dae", collada(nodes="<library_nodes>\n" + "\n".join(levels) +
                                       "\n</library_nodes>\n",
                                       instance='<instance_node url="#l30"/>'))
    good = glb(triangle_gltf(None), TRIANGLE)
    lying = bytearray(good)
    struct.pack_into("<I", lying, 12, 0xFFFFFFF0)
    write("glb_json_length.glb", bytes(lying))
    damaged = bytearray(good[: len(good) * 2 // 3])
    for at, value in ((9, 0x02), (30, 0x7B), (61, 0x00), (97, 0xFF), (150, 0x5D)):
        if at < len(damaged):
            damaged[at] = value
    write("glb_truncated.glb", bytes(damaged))
    # The same with lengths made to agree, so that assimp itself meets the damage.
    struct.pack_into("<I", damaged, 8, len(damaged))
    struct.pack_into("<I", damaged, 12, len(damaged) - 20)
    write("glb_damaged.glb", bytes(damaged))
    n = 20000
    chain = [{"children": [i + 1]} for i in range(n - 1)] + [{"mesh": 0}]
    doc = triangle_gltf("triangle.bin")
    doc["nodes"] = chain
    write("node_chain_20000.gltf", json.dumps(doc, separators=(",", ":")))

    write("climb.gltf", json.dumps(triangle_gltf("../secret.bin")))
    write("absolute.gltf", json.dumps(triangle_gltf("/etc/passwd")))
    write("climb.obj", "mtllib ../secret.mtl\no Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\n"
                       "f 1 2 3\n")


main()
