"""Wraps published detector and backbone weights in ONNX graphs with the
inputs and outputs the program's model wrappers read:

- the face detector: a 1 x 3 x 640 x 640 input normalised to [-1, 1], and
  per stride 8, 16 and 32 a score [N, 1], box [N, 4] and key point [N, 10]
  table, N = (640 / stride)^2 x 2, decoded as distances from the anchor
  centre (column x stride, row x stride) in stride units;
- the object detector: a 1 x 3 x 640 x 640 letterboxed RGB / 255 input and a
  1 x 84 x 8400 output (box centre, size, then 80 class scores per column);
- the scene embedding: an N x 3 x 224 x 224 ImageNet-normalised input and an
  N x D L2-normalised output.
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tfjs_to_onnx

OPSET = 17
IR_VERSION = 8

IMAGENET_MEAN = np.array([0.485, 0.456, 0.406])
IMAGENET_STD = np.array([0.229, 0.224, 0.225])

# The detector network's own input: BGR bytes, normalised per channel.
DETECTOR_MEAN_BGR = np.array([103.53, 116.28, 123.675])
DETECTOR_STD_BGR = np.array([57.375, 57.12, 58.395])
DETECTOR_SIDE = 416
DETECTOR_STRIDES = (8, 16, 32)
DETECTOR_BINS = 11
# The last backbone stage (stride 32), before the feature pyramid.
BACKBONE_OUTPUT = "PartitionedCall/onnx_tf_prefix_Concat_62"

FACE_SIDE = 640
OBJECT_SIDE = 640
OBJECT_COLUMNS = 8400

# Mouth corners lie on the line through the mouth centre parallel to the eyes,
# each this fraction of the eye distance away from the centre (the proportion
# of the usual five-point alignment template).
MOUTH_HALF_WIDTH = 0.414


def f32(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def i64(name, values):
    return numpy_helper.from_array(np.asarray(values, dtype=np.int64), name)


def save_model(model, path):
    onnx.checker.check_model(model)
    # Fixed bytes for fixed input: the manifest's digests must not change
    # from one build to the next.
    with open(path, "wb") as f:
        f.write(model.SerializeToString(deterministic=True))


def finish(graph, path, producer):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name=producer)
    model.ir_version = IR_VERSION
    save_model(model, path)


def l2_normalise(x, out, prefix):
    """Nodes dividing each row of x by its length; a small constant under the
    root keeps an all-zero row finite (it stays zero). Needs the initializer
    "l2_eps"."""
    return [
        helper.make_node("ReduceSumSquare", [x], [prefix + "sumsq"], axes=[1], keepdims=1),
        helper.make_node("Add", [prefix + "sumsq", "l2_eps"], [prefix + "sumsq_eps"]),
        helper.make_node("Sqrt", [prefix + "sumsq_eps"], [prefix + "length"]),
        helper.make_node("Div", [x, prefix + "length"], [out]),
    ]


def logit(p):
    return float(np.log(p / (1.0 - p)))


def channel_affine(name, source, output, weight, bias):
    """A 1 x 1 convolution mixing channels: output[o] = sum_i weight[o, i] x
    source[i] + bias[o]."""
    w = np.asarray(weight, dtype=np.float32).reshape(3, 3, 1, 1)
    return ([helper.make_node("Conv", [source, name + "_w", name + "_b"], [output])],
            [f32(name + "_w", w), f32(name + "_b", bias)])


# Face detector

def _embed_onnx(model, prefix, input_name, new_input):
    """The nodes and initializers of `model`, renamed under `prefix`, with its
    input read from `new_input`."""
    def rename(name):
        if name == "":
            return name
        return new_input if name == input_name else prefix + name

    nodes = []
    for node in model.graph.node:
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        copy.name = prefix + node.name if node.name else ""
        copy.input[:] = [rename(n) for n in node.input]
        copy.output[:] = [rename(n) for n in node.output]
        nodes.append(copy)
    used = {name for node in model.graph.node for name in node.input}
    inits = []
    for init in model.graph.initializer:
        if init.name not in used:
            continue
        copy = onnx.TensorProto()
        copy.CopyFrom(init)
        copy.name = prefix + init.name
        inits.append(copy)
    outputs = [prefix + o.name for o in model.graph.output]
    return nodes, inits, outputs


def face_anchor_centres(side):
    """Anchor centres of the face network in its input pixels: 2 anchors a
    cell on a 16 x 16 grid, then 6 a cell on an 8 x 8 grid."""
    centres = []
    for cells, per_cell in ((16, 2), (8, 6)):
        for row in range(cells):
            for col in range(cells):
                for _ in range(per_cell):
                    centres.append(((col + 0.5) * side / cells, (row + 0.5) * side / cells))
    return np.array(centres)


def face_decoding(side):
    """(W, B) such that raw regressors [A, 16] @ W + B give the 14 output
    values of each anchor placed in the first A slots of the stride-8 table:
    4 box distances and 10 key point offsets, in stride units."""
    anchors = face_anchor_centres(side)
    count = len(anchors)
    scale = FACE_SIDE / side
    stride = 8
    # Slot j's centre in the stride-8 table: cell j // 2 of an 80-wide grid.
    cells = np.arange(count) // 2
    slot = np.stack([(cells % (FACE_SIDE // stride)) * stride, (cells // (FACE_SIDE // stride)) * stride], 1)

    # Absolute coordinates (network pixels) as regressors @ M + anchor terms.
    m = np.zeros((16, 14))
    a = np.zeros((count, 14))
    # Box x1, y1, x2, y2 from centre offset and size.
    for k, (axis, half) in enumerate(((0, -0.5), (1, -0.5), (0, 0.5), (1, 0.5))):
        m[axis, k] = 1.0
        m[2 + axis, k] = half
        a[:, k] = anchors[:, axis]
    # Network key points: 0 eye on the image's left, 1 the other eye, 2 nose
    # tip, 3 mouth centre (4 and 5, the ears, are not used).
    def point(p):
        rows = np.zeros((16, 2))
        rows[4 + 2 * p, 0] = 1.0
        rows[5 + 2 * p, 1] = 1.0
        return rows
    eye_line = point(1) - point(0)
    outputs = [point(0), point(1), point(2),
               point(3) - MOUTH_HALF_WIDTH * eye_line, point(3) + MOUTH_HALF_WIDTH * eye_line]
    for k, rows in enumerate(outputs):
        m[:, 4 + 2 * k:6 + 2 * k] = rows
        # The anchor centre cancels in the eye line, so every point carries it once.
        a[:, 4 + 2 * k:6 + 2 * k] = anchors

    # To the 640 input's pixels, then distances from the slot in stride units:
    # x1, y1 count leftwards/upwards, everything else rightwards/downwards.
    sign = np.ones(14)
    sign[0:2] = -1.0
    slot_terms = np.concatenate([slot, slot] + [slot] * 5, axis=1)
    w = m * scale * sign / stride
    b = (a * scale - slot_terms) * sign / stride
    return w, b


def make_face_detector(network_path, side, threshold, path):
    """The face detector over the short-range network at `side` x `side`.
    Scores are shifted in logit space so that `threshold` of the network
    lands on the program's fixed face threshold of 0.65."""
    network = onnx.load(network_path)
    net_input = network.graph.input[0].name
    count = len(face_anchor_centres(side))
    slots = (FACE_SIDE // 8) ** 2 * 2

    nodes, inits = [], []
    if FACE_SIDE % side == 0:
        k = FACE_SIDE // side
        nodes.append(helper.make_node("AveragePool", ["input.1"], ["small"], kernel_shape=[k, k], strides=[k, k]))
    else:
        # Halve with a box filter first, so the linear resize does not alias.
        nodes.append(helper.make_node("AveragePool", ["input.1"], ["half"], kernel_shape=[2, 2], strides=[2, 2]))
        inits.append(i64("small_size", [1, 3, side, side]))
        nodes.append(helper.make_node("Resize", ["half", "", "", "small_size"], ["small"], mode="linear",
                                      coordinate_transformation_mode="half_pixel"))
    nodes.append(helper.make_node("Transpose", ["small"], ["small_nhwc"], perm=[0, 2, 3, 1]))
    net_nodes, net_inits, net_outputs = _embed_onnx(network, "net_", net_input, "small_nhwc")
    nodes += net_nodes
    inits += net_inits
    scores_a, scores_b, regs_a, regs_b = net_outputs

    w, b = face_decoding(side)
    inits += [
        i64("score_shape", [count, 1]), i64("reg_shape", [count, 16]),
        f32("score_shift", [logit(0.65) - logit(threshold)]),
        f32("decode_w", w), f32("decode_b", b),
        i64("table_split", [4, 10]),
        i64("pad_rows", [0, 0, slots - count, 0]),
    ]
    nodes += [
        helper.make_node("Concat", [scores_a, scores_b], ["scores_raw"], axis=1),
        helper.make_node("Reshape", ["scores_raw", "score_shape"], ["scores_col"]),
        helper.make_node("Add", ["scores_col", "score_shift"], ["scores_shifted"]),
        helper.make_node("Sigmoid", ["scores_shifted"], ["scores"]),
        helper.make_node("Concat", [regs_a, regs_b], ["regs_raw"], axis=1),
        helper.make_node("Reshape", ["regs_raw", "reg_shape"], ["regs"]),
        helper.make_node("MatMul", ["regs", "decode_w"], ["decoded_lin"]),
        helper.make_node("Add", ["decoded_lin", "decode_b"], ["decoded"]),
        helper.make_node("Split", ["decoded", "table_split"], ["boxes", "points"], axis=1),
        helper.make_node("Pad", ["scores", "pad_rows"], ["out_1_8"], mode="constant"),
        helper.make_node("Pad", ["boxes", "pad_rows"], ["out_4_8"], mode="constant"),
        helper.make_node("Pad", ["points", "pad_rows"], ["out_10_8"], mode="constant"),
    ]
    outputs = []
    for width in (1, 4, 10):
        for stride in (8, 16, 32):
            rows = (FACE_SIDE // stride) ** 2 * 2
            name = "out_%d_%d" % (width, stride)
            if stride != 8:
                # The other strides hold no anchors: empty (all-zero) tables.
                shape = name + "_shape"
                inits.append(i64(shape, [rows, width]))
                nodes.append(helper.make_node("ConstantOfShape", [shape], [name],
                                              value=helper.make_tensor("zero", TensorProto.FLOAT, [1], [0.0])))
            outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [rows, width]))
    graph = helper.make_graph(
        nodes, "face_detector",
        [helper.make_tensor_value_info("input.1", TensorProto.FLOAT, [1, 3, FACE_SIDE, FACE_SIDE])],
        outputs, inits)
    finish(graph, path, "lumvane-face-detector")


# Object detector and scene embedding, from the converted detector network

def detector_anchor_table():
    """Per anchor of the detector network: centre x, centre y, stride."""
    rows = []
    for stride in DETECTOR_STRIDES:
        cells = DETECTOR_SIDE // stride
        for row in range(cells):
            for col in range(cells):
                rows.append(((col + 0.5) * stride, (row + 0.5) * stride, stride))
    return np.array(rows)


def _rgb_to_detector_input(mean_in, std_in):
    """Weights and bias of the channel mix from RGB values v, whose bytes are
    (v x std_in + mean_in) x 255, to the network's normalised BGR input."""
    weight = np.zeros((3, 3))
    bias = np.zeros(3)
    for out in range(3):
        source = 2 - out  # BGR from RGB
        weight[out, source] = std_in[source] * 255.0 / DETECTOR_STD_BGR[out]
        bias[out] = (mean_in[source] * 255.0 - DETECTOR_MEAN_BGR[out]) / DETECTOR_STD_BGR[out]
    return weight, bias


def make_object_detector(graph, path):
    anchors = detector_anchor_table()
    count = len(anchors)
    scale = OBJECT_SIDE / DETECTOR_SIDE
    nodes, inits = [], []
    inits.append(i64("net_size", [1, 3, DETECTOR_SIDE, DETECTOR_SIDE]))
    nodes.append(helper.make_node("Resize", ["images", "", "", "net_size"], ["small"], mode="linear",
                                  coordinate_transformation_mode="half_pixel"))
    weight, bias = _rgb_to_detector_input(np.zeros(3), np.ones(3))
    mix_nodes, mix_inits = channel_affine("to_net", "small", "net_in", weight, bias)
    nodes += mix_nodes
    inits += mix_inits

    placeholder = graph.placeholders[0].name
    converted = tfjs_to_onnx.convert(graph, {placeholder: ("net_in", [1, 3, DETECTOR_SIDE, DETECTOR_SIDE])}, "net_")
    nodes += converted.nodes
    inits += converted.initializers
    # Outputs sorted by name: class scores of strides 8, 16, 32, then their box bins.
    names = [converted.outputs[n] for n in graph.outputs]
    classes, bins = names[:3], names[3:]

    # Box: expected distance (left, top, right, bottom) over the bins, in
    # strides; then centre and size in the 640 input's pixels.
    to_centre = np.array([[-0.5, 0, 1, 0], [0, -0.5, 0, 1], [0.5, 0, 1, 0], [0, 0.5, 0, 1]])
    inits += [
        i64("bins_shape", [count, 4, DETECTOR_BINS]),
        f32("bin_values", np.arange(DETECTOR_BINS).reshape(DETECTOR_BINS, 1)),
        i64("dist_shape", [count, 4]),
        f32("anchor_stride", anchors[:, 2:3] * scale),
        f32("to_centre", to_centre),
        f32("anchor_centre", np.concatenate([anchors[:, :2] * scale, np.zeros((count, 2))], 1)),
        i64("class_shape", [count, 80]),
        i64("pad_columns", [0, 0, 0, OBJECT_COLUMNS - count]),
        i64("out_shape", [1, 84, OBJECT_COLUMNS]),
    ]
    nodes += [
        helper.make_node("Concat", bins, ["bins_all"], axis=1),
        helper.make_node("Reshape", ["bins_all", "bins_shape"], ["bins"]),
        helper.make_node("Softmax", ["bins"], ["bin_p"], axis=2),
        helper.make_node("MatMul", ["bin_p", "bin_values"], ["dist_bins"]),
        helper.make_node("Reshape", ["dist_bins", "dist_shape"], ["dist_strides"]),
        helper.make_node("Mul", ["dist_strides", "anchor_stride"], ["dist"]),
        helper.make_node("MatMul", ["dist", "to_centre"], ["box_rel"]),
        helper.make_node("Add", ["box_rel", "anchor_centre"], ["box"]),
        helper.make_node("Concat", classes, ["classes_all"], axis=1),
        helper.make_node("Reshape", ["classes_all", "class_shape"], ["class_scores"]),
        helper.make_node("Concat", ["box", "class_scores"], ["rows"], axis=1),
        helper.make_node("Transpose", ["rows"], ["columns"], perm=[1, 0]),
        helper.make_node("Pad", ["columns", "pad_columns"], ["columns_all"], mode="constant"),
        helper.make_node("Reshape", ["columns_all", "out_shape"], ["output0"]),
    ]
    onnx_graph = helper.make_graph(
        nodes, "object_detector",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, OBJECT_SIDE, OBJECT_SIDE])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 84, OBJECT_COLUMNS])],
        inits)
    finish(onnx_graph, path, "lumvane-object-detector")


def make_scene_embedding(graph, path, side=224):
    """The detector's backbone, averaged over the image, each value replaced
    by its signed square root, centred on the row's mean and L2-normalised.
    The averaged activations are nearly all positive and a few channels
    dominate, so plain cosines of any two photos sit high; the root and the
    centring leave frames of one burst close and push other scenes apart."""
    nodes, inits = [], []
    weight, bias = _rgb_to_detector_input(IMAGENET_MEAN, IMAGENET_STD)
    mix_nodes, mix_inits = channel_affine("to_net", "pixel_values", "net_in", weight, bias)
    nodes += mix_nodes
    inits += mix_inits
    placeholder = graph.placeholders[0].name
    backbone = tfjs_to_onnx.prune(graph, [BACKBONE_OUTPUT])
    converted = tfjs_to_onnx.convert(backbone, {placeholder: ("net_in", [1, 3, side, side])}, "net_")
    nodes += converted.nodes
    inits += converted.initializers
    features = converted.outputs[BACKBONE_OUTPUT]
    width = converted.shapes[BACKBONE_OUTPUT][1]
    inits.append(f32("l2_eps", [1e-12]))
    nodes += [
        helper.make_node("GlobalAveragePool", [features], ["pooled"]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        helper.make_node("Abs", ["flat"], ["root_abs"]),
        helper.make_node("Sqrt", ["root_abs"], ["root_sqrt"]),
        helper.make_node("Sign", ["flat"], ["root_sign"]),
        helper.make_node("Mul", ["root_sign", "root_sqrt"], ["rooted"]),
        helper.make_node("ReduceMean", ["rooted"], ["row_mean"], axes=[1], keepdims=1),
        helper.make_node("Sub", ["rooted", "row_mean"], ["centred"]),
    ] + l2_normalise("centred", "embedding", "l2_")
    onnx_graph = helper.make_graph(
        nodes, "scene_embedding",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, ["batch", 3, side, side])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["batch", width])],
        inits)
    finish(onnx_graph, path, "lumvane-scene-embedding")
