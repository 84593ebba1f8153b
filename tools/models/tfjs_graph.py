"""Reads a TensorFlow.js graph model (model.json plus its weight shards) and
evaluates it with numpy. The evaluator is the reference the ONNX converter is
checked against, and it folds the graph's constant sub-expressions.

Only the operators of the models the starter set converts are known; any
other operator is an error, never a silent skip.
"""

import base64
import json
import os

import numpy as np

_DTYPES = {
    "float32": np.float32, "int32": np.int32, "bool": np.bool_,
    "DT_FLOAT": np.float32, "DT_INT32": np.int32, "DT_INT64": np.int64, "DT_BOOL": np.bool_,
}
_QUANTISED = {"float16": np.float16, "uint8": np.uint8, "uint16": np.uint16}


class Node:
    def __init__(self, raw):
        self.name = raw["name"]
        self.op = raw["op"]
        self.inputs = [name for name in raw.get("input", []) if not name.startswith("^")]
        self.attr = raw.get("attr", {})

    def attr_int_list(self, key):
        return [int(v) for v in self.attr[key]["list"].get("i", [])]

    def attr_text(self, key, default=""):
        if key not in self.attr:
            return default
        return base64.b64decode(self.attr[key]["s"]).decode()

    def attr_bool(self, key, default=False):
        return bool(self.attr.get(key, {}).get("b", default))

    def attr_float(self, key, default=0.0):
        return float(self.attr.get(key, {}).get("f", default))


class Graph:
    def __init__(self, nodes, constants, outputs):
        self.nodes = nodes            # in topological order
        self.constants = constants    # name -> numpy array
        self.outputs = outputs        # names of the graph's results
        self.placeholders = [n for n in nodes if n.op == "Placeholder"]


def _decode_weights(entries, data):
    values = {}
    offset = 0
    for entry in entries:
        shape = [int(d) for d in entry["shape"]]
        count = int(np.prod(shape)) if shape else 1
        quant = entry.get("quantization")
        if quant:
            stored = np.dtype(_QUANTISED[quant["dtype"]])
            raw = np.frombuffer(data, dtype=stored, count=count, offset=offset)
            offset += count * stored.itemsize
            if quant["dtype"] == "float16":
                array = raw.astype(np.float32)
            else:
                array = raw.astype(np.float32) * quant["scale"] + quant["min"]
        else:
            dtype = np.dtype(_DTYPES[entry["dtype"]])
            array = np.frombuffer(data, dtype=dtype, count=count, offset=offset).copy()
            offset += count * dtype.itemsize
        values[entry["name"]] = array.reshape(shape)
    if offset != len(data):
        raise ValueError("weight data is %d bytes, the manifest describes %d" % (len(data), offset))
    return values


def _topological(nodes):
    by_name = {n.name: n for n in nodes}
    done, order = set(), []
    for root in nodes:
        stack = [(root, False)]
        while stack:
            node, expanded = stack.pop()
            if node.name in done:
                continue
            if expanded:
                done.add(node.name)
                order.append(node)
                continue
            stack.append((node, True))
            for name in node.inputs:
                source = by_name.get(name.split(":")[0])
                if source is None:
                    raise ValueError("node %s reads unknown tensor %s" % (node.name, name))
                if source.name not in done:
                    stack.append((source, False))
    return order


def load_graph(json_path):
    """The graph of a model.json and the weight files beside it."""
    with open(json_path) as f:
        doc = json.load(f)
    if doc.get("format") != "graph-model":
        raise ValueError("%s is not a graph model" % json_path)
    folder = os.path.dirname(json_path)
    constants = {}
    for group in doc["weightsManifest"]:
        data = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
        constants.update(_decode_weights(group["weights"], data))
    nodes = [Node(raw) for raw in doc["modelTopology"]["node"]]
    for node in nodes:
        if node.op == "Const" and node.name not in constants:
            raise ValueError("constant %s has no weight data" % node.name)
    outputs = sorted(name.split(":")[0] for name in doc["signature"]["outputs"])
    return Graph(_topological(nodes), constants, outputs)


# numpy kernels, NHWC as the graph's own operators are.

def _same_pads(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


def window_pads(node, shape, kernel, strides):
    """(top, bottom, left, right) padding of a NHWC convolution or pool."""
    padding = node.attr_text("padding")
    if padding == "VALID":
        return 0, 0, 0, 0
    if padding == "SAME":
        return _same_pads(shape[1], kernel[0], strides[0]) + _same_pads(shape[2], kernel[1], strides[1])
    raise ValueError("%s: padding %s is not supported" % (node.name, padding))


def check_nhwc(node):
    if node.attr_text("data_format", "NHWC") != "NHWC":
        raise ValueError("%s: only NHWC is supported" % node.name)
    if "dilations" in node.attr and any(d != 1 for d in node.attr_int_list("dilations")):
        raise ValueError("%s: dilated convolution is not supported" % node.name)


def conv2d(x, w, strides, pads):
    top, bottom, left, right = pads
    xp = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))
    kh, kw, cin_group, cout = w.shape
    groups = x.shape[3] // cin_group
    sh, sw = strides
    oh = (xp.shape[1] - kh) // sh + 1
    ow = (xp.shape[2] - kw) // sw + 1
    out = np.zeros((x.shape[0], oh, ow, groups, cout // groups), dtype=np.float64)
    wg = w.reshape(kh, kw, cin_group, groups, cout // groups).astype(np.float64)
    for i in range(kh):
        for j in range(kw):
            patch = xp[:, i:i + sh * (oh - 1) + 1:sh, j:j + sw * (ow - 1) + 1:sw, :]
            patch = patch.reshape(x.shape[0], oh, ow, groups, cin_group)
            out += np.einsum("nhwgc,cgo->nhwgo", patch, wg[i, j])
    return out.reshape(x.shape[0], oh, ow, cout).astype(np.float32)


def max_pool(x, kernel, strides, pads):
    top, bottom, left, right = pads
    xp = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)), constant_values=-np.inf)
    kh, kw = kernel
    sh, sw = strides
    oh = (xp.shape[1] - kh) // sh + 1
    ow = (xp.shape[2] - kw) // sw + 1
    out = np.full((x.shape[0], oh, ow, x.shape[3]), -np.inf, dtype=np.float32)
    for i in range(kh):
        for j in range(kw):
            out = np.maximum(out, xp[:, i:i + sh * (oh - 1) + 1:sh, j:j + sw * (ow - 1) + 1:sw, :])
    return out


def _linear_axis(size_in, size_out):
    """Source indices and weights of half-pixel linear resampling."""
    pos = (np.arange(size_out) + 0.5) * (size_in / size_out) - 0.5
    pos = np.clip(pos, 0, size_in - 1)
    low = np.floor(pos).astype(int)
    high = np.minimum(low + 1, size_in - 1)
    return low, high, (pos - low).astype(np.float32)


def resize_bilinear(x, size):
    y0, y1, fy = _linear_axis(x.shape[1], size[0])
    x0, x1, fx = _linear_axis(x.shape[2], size[1])
    rows = x[:, y0] * (1 - fy)[None, :, None, None] + x[:, y1] * fy[None, :, None, None]
    return rows[:, :, x0] * (1 - fx)[None, None, :, None] + rows[:, :, x1] * fx[None, None, :, None]


def _sparse_to_dense(indices, shape, values, default):
    out = np.full(np.asarray(shape).reshape(-1), default, dtype=np.asarray(default).dtype)
    indices = np.asarray(indices)
    if indices.ndim < 2:
        indices = indices.reshape(-1, 1)
    for index, value in zip(indices, np.broadcast_to(values, (len(indices),))):
        out[tuple(index)] = value
    return out


def evaluate_node(node, args):
    """The node's outputs (a list) from its input arrays."""
    op = node.op
    if op == "Identity":
        return [args[0]]
    if op in ("Add", "AddV2"):
        return [args[0] + args[1]]
    if op == "Transpose":
        return [np.transpose(args[0], args[1])]
    if op in ("Pad", "PadV2"):
        value = args[2] if op == "PadV2" else 0
        return [np.pad(args[0], np.asarray(args[1]), constant_values=value)]
    if op == "Conv2D":
        check_nhwc(node)
        w = args[1]
        strides = node.attr_int_list("strides")[1:3]
        return [conv2d(args[0], w, strides, window_pads(node, args[0].shape, w.shape[:2], strides))]
    if op == "MaxPool":
        check_nhwc(node)
        kernel = node.attr_int_list("ksize")[1:3]
        strides = node.attr_int_list("strides")[1:3]
        return [max_pool(args[0], kernel, strides, window_pads(node, args[0].shape, kernel, strides))]
    if op == "LeakyRelu":
        alpha = node.attr_float("alpha", 0.2)
        return [np.where(args[0] >= 0, args[0], args[0] * alpha).astype(args[0].dtype)]
    if op == "Sigmoid":
        return [(1.0 / (1.0 + np.exp(-args[0]))).astype(np.float32)]
    if op == "ConcatV2":
        return [np.concatenate(args[:-1], axis=int(args[-1]))]
    if op == "Reshape":
        return [np.reshape(args[0], np.asarray(args[1]).astype(int))]
    if op == "SplitV":
        sizes = np.asarray(args[1]).astype(int)
        axis = int(args[2])
        if np.any(sizes < 0):
            sizes[sizes < 0] = args[0].shape[axis] - sizes[sizes >= 0].sum()
        return np.split(args[0], np.cumsum(sizes)[:-1], axis=axis)
    if op == "ResizeBilinear":
        if node.attr_bool("align_corners") or not node.attr_bool("half_pixel_centers"):
            raise ValueError("%s: only half-pixel-centre resizing is supported" % node.name)
        return [resize_bilinear(args[0], np.asarray(args[1]).astype(int)).astype(np.float32)]
    if op == "SparseToDense":
        return [_sparse_to_dense(*args)]
    raise ValueError("operator %s (%s) is not supported" % (op, node.name))


def output_index(name):
    parts = name.split(":")
    return parts[0], int(parts[1]) if len(parts) > 1 else 0


def evaluate(graph, feeds):
    """All of the graph's outputs for the given placeholder values."""
    values = {}
    for node in graph.nodes:
        if node.op == "Const":
            values[node.name] = [graph.constants[node.name]]
        elif node.op == "Placeholder":
            values[node.name] = [np.asarray(feeds[node.name], dtype=np.float32)]
        else:
            args = [values[n][i] for n, i in map(output_index, node.inputs)]
            values[node.name] = evaluate_node(node, args)
    return {name: values[name][0] for name in graph.outputs}
