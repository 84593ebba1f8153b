"""Writes the small ONNX models that the inference tests and benchmarks run.

Usage: make_test_models.py OUT_DIR. Each model is a few nodes, made here so
that no model file is kept in the repository.
"""
import os
import sys
import tempfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path[:0] = [os.path.join(_ROOT, "tools", "models"), os.path.join(_ROOT, "tests", "tools", "models")]

import small_tfjs_graph  # noqa: E402
import tfjs_graph  # noqa: E402
import tfjs_to_onnx  # noqa: E402

OPSET = [helper.make_opsetid("", 13)]


def tensor(name, shape, elem=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, elem, shape)


def save(out_dir, file_name, nodes, inputs, outputs, initializers=()):
    graph = helper.make_graph(nodes, file_name.split(".")[0], inputs, outputs, list(initializers))
    model = helper.make_model(graph, producer_name="lumvane-tests", opset_imports=OPSET, ir_version=8)
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(out_dir, file_name))


def first_input_shapes(out_dir):
    """One identity model per first-input shape the batch capability reads."""
    shapes = {
        "dynamic_batch.onnx": [-1, 3, 8, 8],
        "symbolic_batch.onnx": ["batch", 3, 8, 8],
        "zero_batch.onnx": [0, 3, 8, 8],
        "fixed_batch_1.onnx": [1, 3, 8, 8],
        "fixed_batch_8.onnx": [8, 3, 8, 8],
        "scalar_input.onnx": [],
    }
    for file_name, shape in shapes.items():
        dims = [None if d == -1 else d for d in shape]
        save(out_dir, file_name, [helper.make_node("Identity", ["images"], ["out"])],
             [tensor("images", dims)], [tensor("out", dims)])


def converted_small_graph(out_dir):
    """The small TensorFlow.js graph through the converter."""
    with tempfile.TemporaryDirectory() as folder:
        graph = tfjs_graph.load_graph(small_tfjs_graph.write(folder))
    model = tfjs_to_onnx.convert_model(graph, "x", list(small_tfjs_graph.INPUT.shape), 17, 8, "lumvane-tests")
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(out_dir, "tfjs_small.onnx"))


def used_only(nodes, inits):
    """The initializers some node reads (the runtime warns about the rest)."""
    used = {name for n in nodes for name in n.input}
    return [i for i in inits if i.name in used]


def colour_cells(prefix, images, main, others, side, cell):
    """Nodes giving, per cell of `cell` pixels, how strongly channel `main`
    stands out over the other two (about 1 on a pure block of that colour,
    about 0 on grey and on the textured test photos): [b, 1, side/cell,
    side/cell]."""
    p = prefix
    return [
        helper.make_node("Max", [others[0], others[1]], [p + "others"]),
        helper.make_node("Sub", [main, p + "others"], [p + "lead"]),
        helper.make_node("Sub", [p + "lead", "colour_level"], [p + "over"]),
        helper.make_node("Mul", [p + "over", "colour_slope"], [p + "logit"]),
        helper.make_node("Sigmoid", [p + "logit"], [p + "score"]),
    ]


def yolo_twins(out_dir):
    """Object detector twins with the real model's signature (a 640 x 640
    letterboxed input, an [n, 84, N] output) on a 20 x 20 grid of 32-pixel
    anchors: a red block lights "person" (class 0), a blue one "cat" (15).
    Variants: a green mark anywhere fails the run, a batch fixed to 2, the
    output transposed to [n, N, 84], and every batch answered as one row."""
    side, cell = 640, 32
    grid = side // cell
    anchors = grid * grid
    centres = (np.arange(grid, dtype=np.float32) + 0.5) * cell
    cx = np.tile(centres, grid)
    cy = np.repeat(centres, grid)
    boxes = np.stack([cx, cy, np.full(anchors, cell, np.float32), np.full(anchors, cell, np.float32)])
    inits = [
        numpy_helper.from_array(np.array([0.6], dtype=np.float32), "colour_level"),
        numpy_helper.from_array(np.array([20.0], dtype=np.float32), "colour_slope"),
        numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero"),
        numpy_helper.from_array(np.array([0, 1, anchors], dtype=np.int64), "flat_shape"),
        numpy_helper.from_array(boxes.reshape(1, 4, anchors), "anchor_boxes"),
        numpy_helper.from_array(np.zeros((1, 14, anchors), np.float32), "classes_1_14"),
        numpy_helper.from_array(np.zeros((1, 64, anchors), np.float32), "classes_16_79"),
        numpy_helper.from_array(np.array([0.5], dtype=np.float32), "mark_level"),
        numpy_helper.from_array(np.array([0], dtype=np.int64), "keep_batch"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "one_value"),
        numpy_helper.from_array(np.array([84], dtype=np.int64), "channels"),
        numpy_helper.from_array(np.array([-1], dtype=np.int64), "any_anchors"),
        numpy_helper.from_array(np.array([1, 84, -1], dtype=np.int64), "one_row"),
    ]
    base = [
        helper.make_node("AveragePool", ["images"], ["cells"], kernel_shape=[cell, cell], strides=[cell, cell]),
        helper.make_node("Split", ["cells"], ["r", "g", "b"], axis=1),
    ]
    base += colour_cells("red_", "images", "r", ["g", "b"], side, cell)
    base += colour_cells("blue_", "images", "b", ["r", "g"], side, cell)
    base += [
        helper.make_node("Reshape", ["red_score", "flat_shape"], ["person"]),
        helper.make_node("Reshape", ["blue_score", "flat_shape"], ["cat"]),
        helper.make_node("Mul", ["person", "zero"], ["nothing"]),
        helper.make_node("Add", ["nothing", "anchor_boxes"], ["boxes"]),
        helper.make_node("Add", ["nothing", "classes_1_14"], ["others_a"]),
        helper.make_node("Add", ["nothing", "classes_16_79"], ["others_b"]),
    ]
    columns = helper.make_node("Concat", ["boxes", "person", "others_a", "cat", "others_b"], ["output0"], axis=1)

    def twin(file_name, nodes, batch=None, out_shape=None):
        out_shape = out_shape or [batch or "batch", 84, anchors]
        save(out_dir, file_name, nodes, [tensor("images", [batch or "batch", 3, side, side])],
             [tensor("output0", out_shape)], used_only(nodes, inits))

    twin("yolo_twin.onnx", base + [columns])
    twin("yolo_twin_fixed2.onnx", base + [columns], batch=2)
    renamed = helper.make_node("Concat", columns.input, ["columns"], axis=1)
    twin("yolo_twin_transposed.onnx", base + [renamed,
         helper.make_node("Transpose", ["columns"], ["output0"], perm=[0, 2, 1])],
         out_shape=["batch", anchors, 84])
    twin("yolo_twin_one_row.onnx", base + [renamed,
         helper.make_node("Reshape", ["columns", "one_row"], ["output0"])], out_shape=[1, 84, None])
    # A green mark makes the reshape ask for 85 channels, which 84 x N values
    # never fill: the run fails with the runtime's own text.
    marked = base + [renamed] + colour_cells("green_", "images", "g", ["r", "b"], side, cell) + [
        helper.make_node("ReduceMax", ["green_score"], ["greenest"], keepdims=0),
        helper.make_node("Greater", ["greenest", "mark_level"], ["marked"]),
        helper.make_node("Cast", ["marked"], ["extra"], to=TensorProto.INT64),
        helper.make_node("Reshape", ["extra", "one_value"], ["extra_1"]),
        helper.make_node("Add", ["channels", "extra_1"], ["width"]),
        helper.make_node("Concat", ["keep_batch", "width", "any_anchors"], ["shape"], axis=0),
        helper.make_node("Reshape", ["columns", "shape"], ["output0"]),
    ]
    twin("yolo_twin_marked.onnx", marked, out_shape=["batch", None, None])


def face_twins(out_dir):
    """Face detector twins with the real detector's input (1 x 3 x 640 x 640,
    values (v - 127.5) / 128) and only its stride-32 tables, written in the
    order key points, scores, boxes: a magenta block filling a 32-pixel cell
    lights anchor 0 of that cell, with box distances of one stride and fixed
    key points. The marked twin fails its run on a green block."""
    side, cell = 640, 32
    grid = side // cell
    anchors = grid * grid * 2
    points = np.tile(np.array([-0.3, -0.3, 0.3, -0.3, 0.0, 0.0, -0.25, 0.35, 0.25, 0.35], np.float32), (anchors, 1))
    inits = [
        numpy_helper.from_array(np.array([1.4], dtype=np.float32), "magenta_level"),
        numpy_helper.from_array(np.array([10.0], dtype=np.float32), "magenta_slope"),
        numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero"),
        numpy_helper.from_array(np.array([grid * grid, 1], dtype=np.int64), "cell_column"),
        numpy_helper.from_array(np.ones((anchors, 4), np.float32), "box_table"),
        numpy_helper.from_array(points, "point_table"),
        numpy_helper.from_array(np.array([1.0], dtype=np.float32), "mark_level"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "one_value"),
        numpy_helper.from_array(np.array([anchors], dtype=np.int64), "rows"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "width_one"),
        numpy_helper.from_array(np.array([-1], dtype=np.int64), "any_width"),
    ]
    nodes = [
        helper.make_node("AveragePool", ["input.1"], ["cells"], kernel_shape=[cell, cell], strides=[cell, cell]),
        helper.make_node("Split", ["cells"], ["r", "g", "b"], axis=1),
        helper.make_node("Min", ["r", "b"], ["red_blue"]),
        helper.make_node("Sub", ["red_blue", "g"], ["magenta"]),
        helper.make_node("Sub", ["magenta", "magenta_level"], ["over"]),
        helper.make_node("Mul", ["over", "magenta_slope"], ["logit"]),
        helper.make_node("Sigmoid", ["logit"], ["cell_score"]),
        helper.make_node("Reshape", ["cell_score", "cell_column"], ["anchor0"]),
        helper.make_node("Mul", ["anchor0", "zero"], ["anchor1"]),
        helper.make_node("Concat", ["anchor0", "anchor1"], ["both"], axis=1),
        helper.make_node("Identity", ["box_table"], ["boxes_32"]),
        helper.make_node("Identity", ["point_table"], ["points_32"]),
    ]
    outputs = [tensor("points_32", [anchors, 10]), tensor("scores_32", [anchors, 1]), tensor("boxes_32", [anchors, 4])]
    image = [tensor("input.1", [1, 3, side, side])]
    plain = nodes + [helper.make_node("Concat", ["rows", "width_one"], ["score_shape"], axis=0),
                     helper.make_node("Reshape", ["both", "score_shape"], ["scores_32"])]
    save(out_dir, "face_twin.onnx", plain, image, outputs, used_only(plain, inits))
    # A green block asks for one more score row than there are anchors.
    marked = nodes + [
        helper.make_node("Max", ["r", "b"], ["red_or_blue"]),
        helper.make_node("Sub", ["g", "red_or_blue"], ["green"]),
        helper.make_node("ReduceMax", ["green"], ["greenest"], keepdims=0),
        helper.make_node("Greater", ["greenest", "mark_level"], ["marked"]),
        helper.make_node("Cast", ["marked"], ["extra"], to=TensorProto.INT64),
        helper.make_node("Reshape", ["extra", "one_value"], ["extra_1"]),
        helper.make_node("Add", ["rows", "extra_1"], ["score_rows"]),
        # [rows, -1]: a shape the runtime cannot fold away beforehand.
        helper.make_node("Concat", ["score_rows", "any_width"], ["score_shape"], axis=0),
        helper.make_node("Reshape", ["both", "score_shape"], ["scores_32"])]
    save(out_dir, "face_twin_marked.onnx", marked, image,
         [tensor("points_32", [anchors, 10]), tensor("scores_32", [None, 1]), tensor("boxes_32", [anchors, 4])],
         used_only(marked, inits))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    first_input_shapes(out_dir)
    converted_small_graph(out_dir)
    yolo_twins(out_dir)
    face_twins(out_dir)

    # Two outputs in a fixed order: the input, and its negation.
    save(out_dir, "two_outputs.onnx",
         [helper.make_node("Identity", ["images"], ["same"]),
          helper.make_node("Neg", ["images"], ["negated"])],
         [tensor("images", ["batch", 3, 2, 2])],
         [tensor("same", ["batch", 3, 2, 2]), tensor("negated", ["batch", 3, 2, 2])])

    # No input at all: one constant output.
    const = numpy_helper.from_array(np.array([1.5, 2.5], dtype=np.float32), "value")
    save(out_dir, "no_input.onnx",
         [helper.make_node("Constant", [], ["out"], value=const)], [], [tensor("out", [2])])

    # A first input that is a sequence, not a tensor.
    seq = helper.make_tensor_sequence_value_info("items", TensorProto.FLOAT, None)
    save(out_dir, "sequence_input.onnx",
         [helper.make_node("SequenceLength", ["items"], ["count"])],
         [seq], [tensor("count", [], TensorProto.INT64)])

    # An output that is not f32.
    save(out_dir, "int_output.onnx",
         [helper.make_node("Cast", ["images"], ["out"], to=TensorProto.INT64)],
         [tensor("images", ["batch", 3, 2, 2])], [tensor("out", ["batch", 3, 2, 2], TensorProto.INT64)])

    # Named inputs: the head-pose input alone, doubled.
    two = numpy_helper.from_array(np.array([2.0], dtype=np.float32), "two")
    save(out_dir, "head_pose_only.onnx",
         [helper.make_node("Mul", ["head_pose_angles", "two"], ["doubled"])],
         [tensor("head_pose_angles", [1, 3])], [tensor("doubled", [1, 3])], [two])

    # A scene-model-sized network: 3x3 convolution, ReLU, global pooling.
    rng = np.random.default_rng(7)
    weights = numpy_helper.from_array(rng.standard_normal((16, 3, 3, 3)).astype(np.float32) * 0.1, "w")
    bias = numpy_helper.from_array(np.zeros(16, dtype=np.float32), "b")
    save(out_dir, "conv224.onnx",
         [helper.make_node("Conv", ["images", "w", "b"], ["conv"], pads=[1, 1, 1, 1]),
          helper.make_node("Relu", ["conv"], ["relu"]),
          helper.make_node("GlobalAveragePool", ["relu"], ["pooled"]),
          helper.make_node("Flatten", ["pooled"], ["embedding"])],
         [tensor("images", ["batch", 3, 224, 224])], [tensor("embedding", ["batch", 16])],
         [weights, bias])
    # The same network taking exactly one image, or exactly four.
    for file_name, n in (("conv224_fixed1.onnx", 1), ("conv224_fixed4.onnx", 4)):
        save(out_dir, file_name,
             [helper.make_node("Conv", ["images", "w", "b"], ["conv"], pads=[1, 1, 1, 1]),
              helper.make_node("Relu", ["conv"], ["relu"]),
              helper.make_node("GlobalAveragePool", ["relu"], ["pooled"]),
              helper.make_node("Flatten", ["pooled"], ["embedding"])],
             [tensor("images", [n, 3, 224, 224])], [tensor("embedding", [n, 16])],
             [weights, bias])
    conv = [helper.make_node("Conv", ["images", "w", "b"], ["conv"], pads=[1, 1, 1, 1]),
            helper.make_node("Relu", ["conv"], ["relu"])]
    # Outputs of the wrong shape for a scene model: one row per image but of
    # rank 3, and a 2 x 2 grid of vectors per image.
    axes = numpy_helper.from_array(np.array([2], dtype=np.int64), "axes")
    save(out_dir, "scene_rank3.onnx",
         conv + [helper.make_node("GlobalAveragePool", ["relu"], ["pooled"]),
                 helper.make_node("Flatten", ["pooled"], ["flat"]),
                 helper.make_node("Unsqueeze", ["flat", "axes"], ["embedding"])],
         [tensor("images", ["batch", 3, 224, 224])], [tensor("embedding", ["batch", 16, 1])],
         [weights, bias, axes])
    save(out_dir, "scene_grid2.onnx",
         conv + [helper.make_node("AveragePool", ["relu"], ["embedding"], kernel_shape=[112, 112],
                                  strides=[112, 112])],
         [tensor("images", ["batch", 3, 224, 224])], [tensor("embedding", ["batch", 16, 2, 2])],
         [weights, bias])
    # The scene input itself as the embedding: shows what the model was fed.
    save(out_dir, "flatten224.onnx", [helper.make_node("Flatten", ["images"], ["embedding"])],
         [tensor("images", ["batch", 3, 224, 224])], [tensor("embedding", ["batch", 3 * 224 * 224])])
    # The conv network that fails a whole run when any image of the batch is
    # marked (nearly white: mean normalised value above 2): its output is then
    # reshaped to rows of 17, which 16 values a row never fill.
    consts = [numpy_helper.from_array(np.array([2.0], dtype=np.float32), "mark_level"),
              numpy_helper.from_array(np.array([-1], dtype=np.int64), "any_rows"),
              numpy_helper.from_array(np.array([16], dtype=np.int64), "row_len")]
    save(out_dir, "marked_scene.onnx",
         conv + [helper.make_node("GlobalAveragePool", ["relu"], ["pooled"]),
                 helper.make_node("Flatten", ["pooled"], ["flat"]),
                 helper.make_node("ReduceMean", ["images"], ["image_means"], axes=[1, 2, 3], keepdims=0),
                 helper.make_node("ReduceMax", ["image_means"], ["brightest"], keepdims=1),
                 helper.make_node("Greater", ["brightest", "mark_level"], ["marked"]),
                 helper.make_node("Cast", ["marked"], ["extra"], to=TensorProto.INT64),
                 helper.make_node("Add", ["row_len", "extra"], ["width"]),
                 helper.make_node("Concat", ["any_rows", "width"], ["shape"], axis=0),
                 helper.make_node("Reshape", ["flat", "shape"], ["embedding"])],
         [tensor("images", ["batch", 3, 224, 224])], [tensor("embedding", ["batch", None])],
         [weights, bias] + consts)

    # Any image size in, its channel means out: stands in for the detectors,
    # recognition, landmark and expression models where only loading and one
    # run matter.
    save(out_dir, "pooled_any.onnx",
         [helper.make_node("GlobalAveragePool", ["images"], ["pooled"]),
          helper.make_node("Flatten", ["pooled"], ["out"])],
         [tensor("images", ["batch", 3, "h", "w"])], [tensor("out", ["batch", 3])])

    # A scene model whose every output is 0 / 0.
    zero = numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero")
    save(out_dir, "nan_scene.onnx",
         [helper.make_node("GlobalAveragePool", ["images"], ["pooled"]),
          helper.make_node("Flatten", ["pooled"], ["flat"]),
          helper.make_node("Mul", ["flat", "zero"], ["zeros"]),
          helper.make_node("Div", ["zeros", "zero"], ["embedding"])],
         [tensor("images", ["batch", 3, 224, 224])], [tensor("embedding", ["batch", 3])], [zero])


if __name__ == "__main__":
    main()
