#!/usr/bin/python3
"""Builds the starter model set: one small ONNX file per model role with the
inputs and outputs its wrapper reads, the face pack archive, and the manifest
that pins every file's name, minimum size and SHA-256.

The scene model computes a real image descriptor (colour layout plus
oriented-gradient energy over a grid); the detectors find nothing and the
other models give fixed, neutral answers.

Usage: make_starter_models.py OUT_DIR MANIFEST_PATH
"""

import hashlib
import json
import math
import os
import sys
import zipfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8


def f32(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def i64(name, values):
    return numpy_helper.from_array(np.asarray(values, dtype=np.int64), name)


def finish(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="lumvane-starter")
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    # Fixed bytes for fixed input: the manifest's digests must not change
    # from one build to the next.
    with open(path, "wb") as f:
        f.write(model.SerializeToString(deterministic=True))


def l2_normalise(x, out, prefix):
    """Nodes dividing each row of x by its length; a small constant under the
    root keeps an all-zero row finite (it stays zero)."""
    nodes = [
        helper.make_node("ReduceSumSquare", [x], [prefix + "sumsq"], axes=[1], keepdims=1),
        helper.make_node("Add", [prefix + "sumsq", "l2_eps"], [prefix + "sumsq_eps"]),
        helper.make_node("Sqrt", [prefix + "sumsq_eps"], [prefix + "length"]),
        helper.make_node("Div", [x, prefix + "length"], [out]),
    ]
    return nodes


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


def make_scene(path):
    make_descriptor_model(path, "starter_scene", "pixel_values", 224, 8)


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


def make_object(path):
    # 84 channels (box and 80 class scores) over the 8,400 anchors of a
    # 640 x 640 input, all zero: no class reaches the threshold.
    anchors = 8400
    nodes, inits = zero_like_batch("images", "")
    inits.append(i64("out_shape", [1, 84, anchors]))
    nodes.append(helper.make_node("Expand", ["zeros", "out_shape"], ["output0"]))
    graph = helper.make_graph(
        nodes, "starter_object",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, ["batch", 3, 640, 640])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, ["batch", 84, anchors])],
        inits)
    finish(graph, path)


def make_face_detector(path):
    # Scores, boxes and key points for strides 8, 16 and 32 over a 640 x 640
    # input, two anchors a cell; every score is zero, so no face is found.
    nodes, inits = zero_like_batch("input.1", "")
    outputs = []
    for width in (1, 4, 10):
        for stride in (8, 16, 32):
            count = (640 // stride) ** 2 * 2
            name = "out_%d_%d" % (width, stride)
            shape_name = name + "_shape"
            inits.append(i64(shape_name, [count, width]))
            nodes.append(helper.make_node("Reshape", ["zeros", "flat_shape"], [name + "_flat"]))
            nodes.append(helper.make_node("Expand", [name + "_flat", shape_name], [name]))
            outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [count, width]))
    inits.append(i64("flat_shape", [1, 1]))
    graph = helper.make_graph(
        nodes, "starter_face_detector",
        [helper.make_tensor_value_info("input.1", TensorProto.FLOAT, [1, 3, 640, 640])],
        outputs, inits)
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
            "sha256": sha256_of(path), "min_size": os.path.getsize(path)}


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
    if len(sys.argv) != 3:
        sys.exit("usage: make_starter_models.py OUT_DIR MANIFEST_PATH")
    out_dir = os.path.abspath(sys.argv[1])
    manifest_path = sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    work = os.path.join(out_dir, "pack-members")
    os.makedirs(work, exist_ok=True)

    def out(name):
        return os.path.join(out_dir, name)

    make_scene(out("starter-scene.onnx"))
    make_object(out("starter-object.onnx"))
    make_expression(out("starter-expression.onnx"))
    make_gaze(out("starter-gaze.onnx"))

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
