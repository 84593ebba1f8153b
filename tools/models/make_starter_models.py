#!/usr/bin/python3
"""Builds the starter model set: one ONNX file per model role with the
inputs and outputs its wrapper reads, the face pack archive, and the manifest
that pins every file's name, minimum size and SHA-256.

The object detector and the face pack's detector are published weights
(fetched by scripts/setup into SOURCES_DIR) converted and wrapped by
wrap_models.py; the scene embedding (scene_embedding.py) runs part of the
detector's backbone beside a tone-free layout descriptor, centred on photos
that Debian's opencv-doc package ships. The face pack's recognition and landmark members,
the expression and the gaze models are placeholders with fixed, neutral
answers (the recognition placeholder is a plain image descriptor).

Beside the set it writes files the tests and benchmarks read:
descriptor-scene.onnx, the classical colour and gradient descriptor the scene
embedding is compared with; backbone-scene.onnx, the earlier scene embedding
(the whole backbone, averaged); and detector-network.onnx, the converted
detector network alone.

Usage: make_starter_models.py OUT_DIR MANIFEST_PATH SOURCES_DIR
"""

import hashlib
import json
import math
import os
import sys
import zipfile

import numpy as np
from onnx import TensorProto, helper

import scene_embedding
import tfjs_graph
import tfjs_to_onnx
import wrap_models

from wrap_models import IR_VERSION, OPSET, f32, i64, l2_normalise, save_model


def finish(graph, path):
    wrap_models.finish(graph, path, "lumvane-starter")


def descriptor_nodes(input_name, side, colour_grid, gradient_grid, prefix):
    """Nodes that turn an N x 3 x side x side image into an L2-normalised
    descriptor: the colour layout over a colour_grid square grid, and the
    energy of eight gradient orientations over a gradient_grid grid."""
    directions = 8
    inits = [
        f32(prefix + "luma", np.array([0.299, 0.587, 0.114]).reshape(1, 3, 1, 1)),
        f32(prefix + "sobel", np.array([
            [[[-1, 0, 1], [-2, 0, 2], [-1, 0, 1]]],
            [[[-1, -2, -1], [0, 0, 0], [1, 2, 1]]],
        ]) / 8.0),
        f32(prefix + "dirs", np.array([[math.cos(k * math.pi / directions),
                                        math.sin(k * math.pi / directions)]
                                       for k in range(directions)]).reshape(directions, 2, 1, 1)),
        f32(prefix + "colour_weight", [1.0]),
        f32(prefix + "gradient_weight", [1.0]),
        f32("l2_eps", [1e-12]),
    ]
    colour_cell = side // colour_grid
    gradient_cell = side // gradient_grid
    p = prefix
    nodes = [
        helper.make_node("AveragePool", [input_name], [p + "colour_cells"],
                         kernel_shape=[colour_cell, colour_cell], strides=[colour_cell, colour_cell]),
        helper.make_node("Flatten", [p + "colour_cells"], [p + "colour_flat"], axis=1),
    ]
    nodes += l2_normalise(p + "colour_flat", p + "colour_unit", p + "colour_")
    nodes += [
        helper.make_node("Conv", [input_name, p + "luma"], [p + "grey"]),
        helper.make_node("Conv", [p + "grey", p + "sobel"], [p + "grad"], pads=[1, 1, 1, 1]),
        helper.make_node("Conv", [p + "grad", p + "dirs"], [p + "proj"]),
        helper.make_node("Mul", [p + "proj", p + "proj"], [p + "proj2"]),
        # The fourth power narrows each direction's tuning, so the eight
        # channels tell orientations apart rather than echo the magnitude.
        helper.make_node("Mul", [p + "proj2", p + "proj2"], [p + "proj4"]),
        helper.make_node("AveragePool", [p + "proj4"], [p + "energy_cells"],
                         kernel_shape=[gradient_cell, gradient_cell],
                         strides=[gradient_cell, gradient_cell]),
        helper.make_node("Sqrt", [p + "energy_cells"], [p + "energy_root"]),
        helper.make_node("Flatten", [p + "energy_root"], [p + "energy_flat"], axis=1),
    ]
    nodes += l2_normalise(p + "energy_flat", p + "energy_unit", p + "energy_")
    nodes += [
        helper.make_node("Mul", [p + "colour_unit", p + "colour_weight"], [p + "colour_part"]),
        helper.make_node("Mul", [p + "energy_unit", p + "gradient_weight"], [p + "energy_part"]),
        helper.make_node("Concat", [p + "colour_part", p + "energy_part"], [p + "joined"], axis=1),
    ]
    return nodes, inits, p + "joined"


def make_descriptor_model(path, graph_name, input_name, side, colour_grid):
    """A model whose output is the descriptor below, one row per image."""
    nodes, inits, joined = descriptor_nodes(input_name, side, colour_grid, 4, "")
    nodes += l2_normalise(joined, "embedding", "out_")
    dim = 3 * colour_grid * colour_grid + 8 * 16
    graph = helper.make_graph(
        nodes, graph_name,
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, ["batch", 3, side, side])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["batch", dim])],
        inits)
    finish(graph, path)


def make_descriptor_scene(path):
    make_descriptor_model(path, "descriptor_scene", "pixel_values", 224, 8)


# The face network at 256 x 256 finds faces down to about 40 pixels of the
# 640 input (the 128 one misses them below about 90); its false faces on
# animals and objects stay under this threshold.
FACE_NETWORK = "ONNX/face_detection_back_256x256_barracuda.onnx"
FACE_NETWORK_SIDE = 256
FACE_THRESHOLD = 0.82
DETECTOR_GRAPH = "models/nanodet.json"

# Photos the scene embedding's centres are fitted on: everyday scenes from
# opencv-doc. The tests measure the model on other photos (scikit-image's
# and matplotlib's), so the fit is never graded on what it saw.
SCENE_FIT_FOLDER = "/usr/share/doc/opencv-doc/examples"
SCENE_FIT_PHOTOS = [
    "alphamat/input_images/plant.jpg", "hfs/data/000.jpg", "hfs/data/001.jpg", "hfs/data/002.jpg",
    "fuzzy/input.png", "text/scenetext01.jpg", "text/scenetext02.jpg", "text/scenetext03.jpg",
    "text/scenetext04.jpg", "text/scenetext05.jpg", "text/scenetext06.jpg",
    "text/scenetext_segmented_word01.jpg", "text/scenetext_segmented_word03.jpg",
    "text/scenetext_segmented_word05.jpg",
] + ["data/" + name for name in (
    "Blender_Suzanne1.jpg", "aero1.jpg", "aloeL.jpg", "apple.jpg", "baboon.jpg", "board.jpg",
    "building.jpg", "butterfly.jpg", "chicky_512.png", "ela_original.jpg", "fruits.jpg", "graf1.png",
    "home.jpg", "left.jpg", "leuvenA.jpg", "licenseplate_motion.jpg", "messi5.jpg", "orange.jpg",
    "rubberwhale1.png", "smarties.png", "squirrel_cls.jpg", "starry_night.jpg", "stuff.jpg",
    "HappyFish.jpg")]


def scene_fit_photos():
    from PIL import Image
    photos = []
    for name in SCENE_FIT_PHOTOS:
        path = os.path.join(SCENE_FIT_FOLDER, name)
        if not os.path.isfile(path):
            sys.exit("make_starter_models: %s is missing; run scripts/setup" % path)
        with Image.open(path) as image:
            photos.append(np.asarray(image.convert("RGB")))
    return photos


def zero_like_batch(input_name, prefix):
    """Nodes giving an N x 1 x 1 zero tensor from an NCHW input, so that the
    outputs below follow the input's batch size."""
    return [
        helper.make_node("ReduceMean", [input_name], [prefix + "mean"], axes=[1, 2, 3], keepdims=1),
        helper.make_node("Reshape", [prefix + "mean", prefix + "col_shape"], [prefix + "col"]),
        helper.make_node("Mul", [prefix + "col", prefix + "zero"], [prefix + "zeros"]),
    ], [i64(prefix + "col_shape", [-1, 1, 1]), f32(prefix + "zero", [0.0])]


def batched_constant(input_name, row, output, side, graph_name, path):
    """A model whose output holds `row` (a fixed vector) once per image."""
    nodes, inits = zero_like_batch(input_name, "")
    inits.append(f32("row", np.asarray(row).reshape(1, 1, -1)))
    inits.append(i64("out_shape", [-1, len(row)]))
    nodes += [
        helper.make_node("Add", ["zeros", "row"], ["rows"]),
        helper.make_node("Reshape", ["rows", "out_shape"], [output]),
    ]
    graph = helper.make_graph(
        nodes, graph_name,
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, ["batch", 3, side, side])],
        [helper.make_tensor_value_info(output, TensorProto.FLOAT, ["batch", len(row)])],
        inits)
    finish(graph, path)


def make_face_recognition(path):
    # A real, if plain, face descriptor, so that embeddings of different
    # crops differ: the scene model's descriptor at 112 x 112.
    make_descriptor_model(path, "starter_face_recognition", "input.1", 112, 4)


def open_eye_landmarks():
    # 106 points in a 192 x 192 crop, all at the centre except the two eye
    # contours (points 33-42 and 87-96), which form open eyes (height/width 0.3).
    points = np.full((106, 2), 96.0)
    for first, cx in ((33, 64.0), (87, 128.0)):
        for k in range(10):
            angle = 2 * math.pi * k / 10
            points[first + k] = (cx + 20 * math.cos(angle), 80 + 6 * math.sin(angle))
    return points.reshape(-1)


def make_face_landmarks(path):
    batched_constant("data", open_eye_landmarks(), "fc1", 192, "starter_face_landmarks", path)


def make_expression(path):
    # Eight logits a face, "Neutral" (the sixth class) ahead of the others.
    batched_constant("input", [0, 0, 0, 0, 0, 4, 0, 0], "logits", 260, "starter_expression", path)


def make_gaze(path):
    # Looks straight ahead whatever it is shown.
    nodes = [
        helper.make_node("ReduceMean", ["head_pose_angles"], ["pose_mean"], axes=[1], keepdims=1),
        helper.make_node("Mul", ["pose_mean", "zero"], ["pose_zero"]),
        helper.make_node("Add", ["pose_zero", "ahead"], ["gaze_vector"]),
    ]
    inits = [f32("zero", [0.0]), f32("ahead", [[0.0, 0.0, -1.0]])]
    eye = [1, 3, 60, 60]
    graph = helper.make_graph(
        nodes, "starter_gaze",
        [helper.make_tensor_value_info("left_eye_image", TensorProto.FLOAT, eye),
         helper.make_tensor_value_info("right_eye_image", TensorProto.FLOAT, eye),
         helper.make_tensor_value_info("head_pose_angles", TensorProto.FLOAT, [1, 3])],
        [helper.make_tensor_value_info("gaze_vector", TensorProto.FLOAT, [1, 3])],
        inits)
    finish(graph, path)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(65536), b""):
            digest.update(chunk)
    return digest.hexdigest()


def file_entry(label, path):
    return {"label": label, "remote": os.path.basename(path),
            "sha256": sha256_of(path), "min_size": os.path.getsize(path), "size": os.path.getsize(path)}


def write_pack(path, members):
    # Stored entries with a fixed time stamp: the archive's bytes, and so its
    # digest, are the same on every build.
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED) as pack:
        for name, source in members:
            info = zipfile.ZipInfo("starter_pack/" + name, date_time=(2024, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            with open(source, "rb") as f:
                pack.writestr(info, f.read())


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_starter_models.py OUT_DIR MANIFEST_PATH SOURCES_DIR")
    out_dir = os.path.abspath(sys.argv[1])
    manifest_path = sys.argv[2]
    sources = sys.argv[3]
    face_network = os.path.join(sources, "blazeface", FACE_NETWORK)
    detector_graph = os.path.join(sources, "human-models", DETECTOR_GRAPH)
    for path in (face_network, detector_graph):
        if not os.path.isfile(path):
            sys.exit("make_starter_models: %s is missing; run scripts/setup" % path)
    os.makedirs(out_dir, exist_ok=True)
    work = os.path.join(out_dir, "pack-members")
    os.makedirs(work, exist_ok=True)

    def out(name):
        return os.path.join(out_dir, name)

    detector = tfjs_graph.load_graph(detector_graph)
    centres = scene_embedding.fit_centres(detector, scene_fit_photos())
    scene_embedding.make_scene_embedding(detector, out("starter-scene.onnx"), centres)
    wrap_models.make_scene_embedding(detector, out("backbone-scene.onnx"))
    wrap_models.make_object_detector(detector, out("starter-object.onnx"))
    make_descriptor_scene(out("descriptor-scene.onnx"))
    network = tfjs_to_onnx.convert_model(detector, "input", [1, 3, 416, 416], OPSET, IR_VERSION, "lumvane-starter")
    save_model(network, out("detector-network.onnx"))
    make_expression(out("starter-expression.onnx"))
    make_gaze(out("starter-gaze.onnx"))

    def make_face_detector(path):
        wrap_models.make_face_detector(face_network, FACE_NETWORK_SIDE, FACE_THRESHOLD, path)

    members = [("detector", "detector.onnx", make_face_detector),
               ("recognition", "recognition.onnx", make_face_recognition),
               ("landmarks", "landmarks.onnx", make_face_landmarks)]
    pack_entries = []
    for role, name, make in members:
        source = os.path.join(work, name)
        make(source)
        pack_entries.append({"role": role, "name": name, "sha256": sha256_of(source),
                             "min_size": os.path.getsize(source)})
    write_pack(out("starter-facepack.zip"), [(name, os.path.join(work, name)) for _, name, _ in members])

    manifest = {
        "base_url": "file://" + out_dir + "/",
        "files": [
            file_entry("scene/scene", out("starter-scene.onnx")),
            file_entry("object/object", out("starter-object.onnx")),
            file_entry("facepack/pack", out("starter-facepack.zip")),
            file_entry("gaze/gaze", out("starter-gaze.onnx")),
            file_entry("expression/enet_b2_8", out("starter-expression.onnx")),
        ],
        "face_pack": pack_entries,
    }
    tmp = manifest_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    os.replace(tmp, manifest_path)


if __name__ == "__main__":
    main()
