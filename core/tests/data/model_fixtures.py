#!/usr/bin/env python3
"""Writes model asset fixtures with Python's own zlib, struct and json, so the
engine's decoder is checked against an independent writer.

Usage: model_fixtures.py <output folder>

Writes v1, v2 and v3 models as raw and deflated containers and as JSON, and a
set of broken containers under corrupt/, one per decoding failure.
"""
import json
import os
import struct
import sys
import zlib

MAGIC = b"ZERELMSH"


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def vertex(part, i):
    # The C++ test builds the same values: keep the two in step.
    return {
        "position": [f32(part + i * 0.5), -0.0 if i == 0 else f32(0.1 * i), 1e-45 if i == 1 else f32(-3.75 * i)],
        "normal": [0.0, 0.0, 1.0],
        "uv": [f32(i / 3.0), f32(1 - i / 7.0)],
        "tangent": [1.0, 0.0, 0.0, -1.0 if i % 2 else 1.0],
        "color": [f32(i / 4.0), 16.0, 0.0, 1.0],
    }


def material(texture=None):
    m = {"color": [0.5, 0.25, 1.0], "metallic": 0.0, "roughness": 0.5, "emission": 0.0}
    if texture:
        m["base_color_texture"] = texture
    return m


def transform(part):
    return {"position": [float(part), 0.0, -2.5], "rotation": [0.0, 90.0, 0.0], "scale": [1.0, 2.0, 1.0]}


IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]


def model(version):
    """The model each container format can hold, as the JSON file form."""
    name = 'crate "A" \u00fcn\u00efcode'
    if version == 1:
        parts = [
            {"name": "base", "vertices": [vertex(0, i) for i in range(4)], "indices": [0, 1, 2, 0, 2, 3],
             "transform": transform(0), "material": material("Textures/crate.png")},
            {"name": "lid", "vertices": [vertex(1, i) for i in range(3)], "indices": [2, 1, 0],
             "transform": transform(1), "material": material()},
        ]
        rig = {
            "nodes": [{"name": "root", "parent": None, "translation": [0.0, 1.0, 0.0],
                       "rotation": [0.0, 0.0, 0.0, 1.0], "scale": [1.0, 1.0, 1.0]}],
            "skins": [],
            "parts": [{"node": 0, "skin": None, "bind_world": IDENTITY, "joints": [], "weights": []}
                      for _ in parts],
            "clips": [{"name": "idle", "duration": 1.0, "tracks": [
                {"node": 0, "property": "Rotation", "interpolation": "Linear", "times": [0.0, 1.0],
                 "values": [[0.0, 0.0, 0.0, 1.0], [0.0, 1.0, 0.0, 0.0]]}]}],
        }
        return {"version": 1, "name": name, "parts": parts, "rig": rig}
    base = {"name": "base", "vertices": [vertex(0, i) for i in range(6)],
            "indices": [0, 1, 2, 0, 2, 3, 3, 4, 5, 5, 4, 0], "transform": transform(0), "material": material(),
            "lods": [{"indices": [0, 1, 2, 0, 2, 3], "error": 0.25}]}
    if version == 2:
        base["lods"].append({"indices": [0, 1, 2], "error": 0.5})
    else:
        base["lods"].append({"indices": [0, 1, 2], "error": 1.0, "standin": {
            "vertices": [vertex(7, i) for i in range(3)], "albedo": "Textures/a.standin.png",
            "normal": "Textures/a.standin-normal.png", "source": "Textures/a.png", "depth": 0.125}})
    return {"version": 1, "name": name, "parts": [base]}


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def header_of(asset):
    """The BinaryHeader: the asset with counts in place of the lists."""
    parts = []
    for part in asset["parts"]:
        lods = []
        for lod in part.get("lods", []):
            level = {"indices": len(lod["indices"]), "error": lod["error"]}
            if "standin" in lod:
                s = lod["standin"]
                level["standin"] = {"vertices": len(s["vertices"]), "albedo": s["albedo"],
                                    "normal": s.get("normal"), "source": s["source"], "depth": s.get("depth", 0.0)}
            lods.append(level)
        parts.append({"name": part["name"], "vertices": len(part["vertices"]), "indices": len(part["indices"]),
                      "transform": part["transform"], "material": part["material"], "lods": lods})
    header = {"name": asset["name"], "parts": parts}
    if "rig" in asset:
        header["rig"] = asset["rig"]
    return header


def pack_vertices(vertices):
    out = b""
    for v in vertices:
        out += struct.pack("<16f", *(v["position"] + v["normal"] + v["uv"] + v["tangent"] + v["color"]))
    return out


def pack_indices(indices):
    return struct.pack("<%dI" % len(indices), *indices)


def payload_of(asset):
    out = b""
    for part in asset["parts"]:
        out += pack_vertices(part["vertices"]) + pack_indices(part["indices"])
        lods = part.get("lods", [])
        for lod in lods:
            out += pack_indices(lod["indices"])
        for lod in lods:
            if "standin" in lod:
                out += pack_vertices(lod["standin"]["vertices"])
    return out


def deflate(raw):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    return packer.compress(raw) + packer.flush()


def container(header, payload, version, flags=1, reserved=0, header_size=None, checksum=None):
    """`payload` is stored as given (deflate it first for flags 1)."""
    body = header + payload
    crc = zlib.crc32(body) & 0xFFFFFFFF if checksum is None else checksum
    size = len(header) if header_size is None else header_size
    return MAGIC + struct.pack("<IIQQII", version, flags, size, len(payload), crc, reserved) + body


def good(version, raw=False):
    asset = model(version)
    payload = payload_of(asset)
    return container(compact(header_of(asset)), payload if raw else deflate(payload), version, 0 if raw else 1)


def with_header(version, change, payload=None):
    """A v`version` container whose header is changed by `change`."""
    asset = model(version)
    header = header_of(asset)
    change(header)
    raw = payload_of(asset) if payload is None else payload
    return container(compact(header), deflate(raw), version)


def corrupt_cases():
    v1 = good(1)
    cases = {}
    cases["short-magic"] = b"ZERELMS"
    cases["truncated-39"] = v1[:39]
    cases["version-0"] = v1[:8] + struct.pack("<II", 0, 2) + v1[16:]
    cases["version-4"] = v1[:8] + struct.pack("<II", 4, 2) + v1[16:]
    cases["flags-2"] = v1[:12] + struct.pack("<I", 2) + v1[16:]
    cases["reserved-1"] = v1[:36] + struct.pack("<I", 1) + v1[40:]
    cases["header-size-max"] = v1[:16] + struct.pack("<Q", 2**64 - 1) + v1[24:]
    cases["trailing-byte"] = v1 + b"\0"
    header_byte = bytearray(v1)
    header_byte[41] ^= 0x20
    cases["crc-header"] = bytes(header_byte)
    payload_byte = bytearray(v1)
    payload_byte[-1] ^= 0x01
    cases["crc-payload"] = bytes(payload_byte)
    cases["empty-40"] = MAGIC + struct.pack("<IIQQII", 1, 0, 0, 0, 0, 0)
    cases["header-not-json"] = container(b"{\"name\":", b"", 1, flags=0)

    def set_part(key, value):
        def change(header):
            header["parts"][0][key] = value
        return change

    cases["part-vertices"] = with_header(1, set_part("vertices", 750001))
    cases["part-indices"] = with_header(1, set_part("indices", 750001))
    cases["v1-with-levels"] = container(good(2)[40:40 + struct.unpack("<Q", good(2)[16:24])[0]], b"", 1,
                                        flags=0)
    v3 = model(3)
    cases["v2-with-standin"] = container(compact(header_of(v3)), deflate(payload_of(v3)), 2)

    def nine_levels(header):
        header["parts"][0]["lods"] = [{"indices": 3, "error": 0.0}] * 9
    cases["nine-levels"] = with_header(2, nine_levels)

    def level_too_big(header):
        header["parts"][0]["lods"][0]["indices"] = 13
    cases["level-more-indices"] = with_header(2, level_too_big)

    def big_standin(header):
        header["parts"][0]["lods"][1]["standin"]["vertices"] = 750001
    cases["standin-vertices"] = with_header(3, big_standin)

    def heavy(header):
        part = header["parts"][0]
        part["vertices"], part["indices"] = 3, 450000
        header["parts"] = [part, dict(part, name="second")]
        header.pop("rig")
    cases["model-triangles"] = with_header(1, heavy, payload=b"")

    def over_cap(header):
        part = header["parts"][0]
        part["vertices"], part["indices"] = 750000, 3
        header["parts"] = [dict(part, name="p%d" % i) for i in range(6)]
        header.pop("rig")
    cases["payload-over-cap"] = with_header(1, over_cap, payload=b"")

    raw = payload_of(model(1))
    header = compact(header_of(model(1)))
    cases["deflate-invalid"] = container(header, b"\x07\x00", 1)
    packed = deflate(raw)
    cases["deflate-truncated"] = container(header, packed[: len(packed) // 2], 1)
    cases["deflate-one-more"] = container(header, deflate(raw + b"\0"), 1)
    # Short streams whose last code ends in the input's last byte while the
    # output reaches the parts' size: the inflater reads all input before it
    # yields the bytes past the limit.
    for extra, period in ((1, 280), (100, 204)):
        past = bytes(i % period & 0xFF for i in range(len(raw) + extra))
        cases["deflate-%d-more" % extra] = container(header, deflate(past), 1)
    cases["deflate-one-less"] = container(header, deflate(raw[:-1]), 1)
    cases["raw-one-less"] = container(header, raw[:-1], 1, flags=0)

    # Decodes, then fails validation: the fifth index of part 0 is 9.
    broken = model(1)
    broken["parts"][0]["indices"][4] = 9
    cases["index-out-of-range"] = container(compact(header_of(broken)), deflate(payload_of(broken)), 1)
    return cases


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "corrupt"), exist_ok=True)
    files = {}
    for version in (1, 2, 3):
        files["v%d-deflated.zerelasset" % version] = good(version)
        files["v%d-raw.zerelasset" % version] = good(version, raw=True)
        files["v%d.json.zerelasset" % version] = compact(model(version))
    # A v3 container may hold no stand-in, a v2 container no level at all.
    v2 = model(2)
    files["v2-as-v3.zerelasset"] = container(compact(header_of(v2)), deflate(payload_of(v2)), 3)
    v1 = model(1)
    files["v1-as-v2.zerelasset"] = container(compact(header_of(v1)), deflate(payload_of(v1)), 2)
    for name, data in corrupt_cases().items():
        files[os.path.join("corrupt", name + ".zerelasset")] = data
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
