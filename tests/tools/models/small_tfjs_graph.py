"""A small TensorFlow.js graph model with hand-computed results, written as
model.json plus one weight file. It goes through every operator the graph
converter knows: the Python test checks the numpy evaluator against these
results, and the build converts it (tfjs_small.onnx) for a C++ test that runs
the converted graph in ONNX Runtime against the same results.

The input x is 1 x 3 x 3 x 1 (NHWC) holding 1..9 row by row.
"""

import base64
import json
import os

import numpy as np

INPUT = np.arange(1, 10, dtype=np.float32).reshape(1, 3, 3, 1)

# Zero padding, a 3 x 3 convolution with two filters (neighbourhood sum, and
# the centre alone), biases (0, -5), then a leaky ReLU with alpha 0.5.
_SUMS = [[12, 21, 16], [27, 45, 33], [24, 39, 28]]
_CENTRE = [[-2, -1.5, -1], [-0.5, 0, 1], [2, 3, 4]]
# Positions of half-pixel linear resizing from 3 to 6 samples, clamped.
_P = np.array([0, 0.25, 0.75, 1.25, 1.75, 2])

EXPECTED = {
    # The activation, NCHW.
    "features": np.array([_SUMS, _CENTRE], dtype=np.float32).reshape(1, 2, 3, 3),
    # 2 x 2 max pooling of the activation (stride 1), then a per-channel
    # scale by (2, 10) as a grouped 1 x 1 convolution, flattened NHWC.
    "pooled": np.array([90, 0, 90, 10, 90, 30, 90, 40], dtype=np.float32).reshape(1, 8),
    # The input resized to 6 x 6: the input is linear, 1 + column + 3 x row.
    "resized": (1 + _P[None, :] + 3 * _P[:, None]).astype(np.float32).reshape(1, 6, 6, 1),
    # The activation's channels split, the second through a sigmoid, and
    # joined again in swapped order.
    "swapped": np.stack([1 / (1 + np.exp(-np.array(_CENTRE, dtype=np.float64))),
                         np.array(_SUMS, dtype=np.float64)], -1).astype(np.float32).reshape(1, 3, 3, 2),
}


def _const(name, array):
    return {"name": name, "op": "Const", "attr": {}}, {
        "name": name, "shape": list(array.shape), "dtype": "float32" if array.dtype == np.float32 else "int32"}, array


def _node(name, op, inputs, **attrs):
    return {"name": name, "op": op, "input": inputs, "attr": attrs}


def _text(value):
    return {"s": base64.b64encode(value.encode()).decode()}


def _ints(values):
    return {"list": {"i": [str(v) for v in values]}}


def write(folder):
    """Writes model.json and its weights into folder; returns model.json's path."""
    os.makedirs(folder, exist_ok=True)
    conv = np.zeros((3, 3, 1, 2), dtype=np.float32)
    conv[:, :, 0, 0] = 1.0
    conv[1, 1, 0, 1] = 1.0
    consts = [
        _const("pads", np.array([[0, 0], [1, 1], [1, 1], [0, 0]], dtype=np.int32)),
        _const("conv_w", conv),
        _const("conv_b", np.array([0.0, -5.0], dtype=np.float32)),
        _const("scale_w", np.array([2.0, 10.0], dtype=np.float32).reshape(1, 1, 1, 2)),
        _const("to_nchw", np.array([0, 3, 1, 2], dtype=np.int32)),
        _const("flat_base", np.array([1, 8], dtype=np.int32)),
        # An empty sparse tensor densified to zeros, added to the shape:
        # constant work the converter must fold.
        _const("sparse_index", np.zeros((0, 1), dtype=np.int32)),
        _const("sparse_shape", np.array([2], dtype=np.int32)),
        _const("sparse_values", np.zeros((0,), dtype=np.int32)),
        _const("sparse_default", np.array(0, dtype=np.int32)),
        _const("resize_to", np.array([6, 6], dtype=np.int32)),
        _const("split_sizes", np.array([1, -1], dtype=np.int32)),
        _const("channel_axis", np.array(3, dtype=np.int32)),
    ]
    nodes = [c[0] for c in consts] + [
        _node("x", "Placeholder", [], dtype={"type": "DT_FLOAT"},
              shape={"shape": {"dim": [{"size": "1"}, {"size": "3"}, {"size": "3"}, {"size": "1"}]}}),
        _node("padded", "Pad", ["x", "pads"]),
        _node("conv", "Conv2D", ["padded", "conv_w"], padding=_text("VALID"), data_format=_text("NHWC"),
              strides=_ints([1, 1, 1, 1]), dilations=_ints([1, 1, 1, 1])),
        _node("biased", "Add", ["conv", "conv_b"]),
        _node("act", "LeakyRelu", ["biased"], alpha={"f": 0.5}),
        _node("features_nchw", "Transpose", ["act", "to_nchw"]),
        _node("features", "Identity", ["features_nchw"]),
        _node("pool", "MaxPool", ["act"], padding=_text("VALID"), data_format=_text("NHWC"),
              ksize=_ints([1, 2, 2, 1]), strides=_ints([1, 1, 1, 1])),
        _node("scaled", "Conv2D", ["pool", "scale_w"], padding=_text("VALID"), data_format=_text("NHWC"),
              strides=_ints([1, 1, 1, 1]), dilations=_ints([1, 1, 1, 1])),
        _node("zeros", "SparseToDense", ["sparse_index", "sparse_shape", "sparse_values", "sparse_default"]),
        _node("flat_shape", "AddV2", ["flat_base", "zeros"]),
        _node("pooled", "Reshape", ["scaled", "flat_shape"]),
        _node("resized", "ResizeBilinear", ["x", "resize_to"], align_corners={"b": False},
              half_pixel_centers={"b": True}),
        _node("parts", "SplitV", ["act", "split_sizes", "channel_axis"], num_split={"i": "2"}),
        _node("squashed", "Sigmoid", ["parts:1"]),
        _node("swapped", "ConcatV2", ["squashed", "parts", "channel_axis"], N={"i": "2"}),
    ]
    weights = b"".join(np.ascontiguousarray(c[2]).tobytes() for c in consts)
    with open(os.path.join(folder, "small.bin"), "wb") as f:
        f.write(weights)
    doc = {
        "format": "graph-model",
        "modelTopology": {"node": nodes},
        "signature": {"outputs": {name + ":0": {"name": name + ":0"} for name in EXPECTED}},
        "weightsManifest": [{"paths": ["small.bin"], "weights": [c[1] for c in consts]}],
    }
    path = os.path.join(folder, "model.json")
    with open(path, "w") as f:
        json.dump(doc, f)
    return path
