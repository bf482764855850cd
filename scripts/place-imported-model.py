#!/usr/bin/env python3
"""Gives the model just imported into a scene a size that fits the scene and places it beside the
scene's other objects, resting on the ground plane: source models come in their own units (a glTF
engine in millimetres is hundreds of metres across at one unit a metre).
Usage: place-imported-model.py <scene-file> <asset-path-prefix> <largest-side-in-metres>
The model's entities are those whose mesh path starts with the prefix. The importer writes them
flat, unrotated and unscaled, each with its part's bounds; they are grouped under one Empty named
after the model, as the editor groups a model it places, which carries the size and the place. The
scene is rewritten in place."""
import copy
import json
import os
import sys
import tempfile

GAP = 1.5  # metres between the scene's other objects and the model


def bounds(objects, corners):
    lows = [min(corners(o)[0][i] for o in objects) for i in range(3)]
    highs = [max(corners(o)[1][i] for o in objects) for i in range(3)]
    return lows, highs


def mesh_corners(obj):
    position, scale, mesh = obj["transform"]["position"], obj["transform"]["scale"], obj["mesh"]
    ends = [[position[i] + scale[i] * mesh[end][i] for i in range(3)] for end in ("min", "max")]
    return ([min(a, b) for a, b in zip(*ends)], [max(a, b) for a, b in zip(*ends)])


def box_corners(obj):
    # The template's primitives are unit shapes sized by their scale.
    position, scale = obj["transform"]["position"], obj["transform"]["scale"]
    return ([position[i] - abs(scale[i]) / 2 for i in range(3)], [position[i] + abs(scale[i]) / 2 for i in range(3)])


def group_name(prefix):
    # "Assets/2CylinderEngine-" names the model 2CylinderEngine.
    return os.path.basename(prefix.rstrip("/")).rstrip("-") or "Model"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    scene_file, prefix, largest = sys.argv[1], sys.argv[2], float(sys.argv[3])
    with open(scene_file, encoding="utf-8") as file:
        scene = json.load(file)
    objects = scene["objects"]
    model = [o for o in objects if (o.get("mesh") or {}).get("path", "").startswith(prefix)]
    others = [o for o in objects if o not in model and "transform" in o]
    if not model:
        sys.exit(f"{scene_file} holds no entity of {prefix}")
    if any(any(o["transform"]["rotation"]) for o in model):
        sys.exit(f"{scene_file}: the entities of {prefix} are rotated; they are left as they are")
    low, high = bounds(model, mesh_corners)
    factor = largest / max(high[i] - low[i] for i in range(3))
    ground = (scene.get("ground") or {}).get("height", 0.0)
    if others:
        scene_low, scene_high = bounds(others, box_corners)
        target = [scene_high[0] + GAP + (high[0] - low[0]) * factor / 2, ground, (scene_low[2] + scene_high[2]) / 2]
    else:
        target = [0.0, ground, 0.0]
    # The group stands at the target, scaled; each part keeps its place within the model, measured from
    # the model's bottom centre.
    origin = [(low[0] + high[0]) / 2, low[1], (low[2] + high[2]) / 2]
    group = copy.deepcopy(model[0])
    for key in ("mesh", "parent"):
        group.pop(key, None)
    group.update(id=max(o["id"] for o in objects) + 1, name=group_name(prefix), primitive="Empty",
                 transform={"position": target, "rotation": [0.0, 0.0, 0.0], "scale": [factor] * 3})
    for obj in model:
        obj["parent"] = group["id"]
        position = obj["transform"]["position"]
        obj["transform"]["position"] = [position[i] - origin[i] for i in range(3)]
    objects.insert(objects.index(model[0]), group)
    scene["version"] = max(scene.get("version", 1), 2)  # the first version with parents
    folder = os.path.dirname(os.path.abspath(scene_file))
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False, suffix=".tmp", encoding="utf-8") as temp:
        json.dump(scene, temp, indent=2)
        temp.write("\n")
    os.replace(temp.name, scene_file)
    size = [round((high[i] - low[i]) * factor, 2) for i in range(3)]
    print(f"Placed {group['name']} ({len(model)} parts) beside the scene, {size[0]} × {size[1]} × {size[2]} m")


if __name__ == "__main__":
    main()
