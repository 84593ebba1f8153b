"""Converts a TensorFlow.js graph model into ONNX nodes, for the operators
the starter set's models use. Sub-expressions whose inputs are all constant
are folded with the numpy evaluator; NHWC convolutions and pools are wrapped
in transposes to ONNX's NCHW (the runtime removes the pairs that cancel).

The converted nodes can stand alone as a model or be embedded in a wrapper
graph under a name prefix.
"""

import numpy as np
from onnx import TensorProto, helper, numpy_helper

import tfjs_graph

TO_NCHW = [0, 3, 1, 2]
TO_NHWC = [0, 2, 3, 1]


class Converted:
    def __init__(self):
        self.nodes = []
        self.initializers = []
        self.outputs = {}  # graph output name -> ONNX value name
        self.shapes = {}   # graph output name -> its shape


class _Emitter:
    def __init__(self, prefix):
        self.prefix = prefix
        self.out = Converted()
        self.count = 0

    def fresh(self, hint):
        self.count += 1
        return "%st%d_%s" % (self.prefix, self.count, hint)

    def constant(self, array, hint, dtype=None):
        name = self.fresh(hint)
        array = np.asarray(array)
        if dtype is not None:
            array = array.astype(dtype)
        elif array.dtype.kind == "f":
            array = array.astype(np.float32)
        elif array.dtype.kind in "iu":
            array = array.astype(np.int64)
        self.out.initializers.append(numpy_helper.from_array(array, name))
        return name

    def node(self, op, inputs, hint, count=1, **attrs):
        outputs = [self.fresh(hint) for _ in range(count)]
        self.out.nodes.append(helper.make_node(op, inputs, outputs, **attrs))
        return outputs


def _pads_nchw(pads):
    top, bottom, left, right = pads
    return [top, left, bottom, right]


def _emit(e, node, names, values, constant):
    """ONNX value names for the node's outputs; `names` are its inputs' ONNX
    names (None for a constant input), `values` its inputs' arrays."""

    def name_of(k, dtype=None):
        if names[k] is not None:
            return names[k]
        return e.constant(values[k], "const", dtype)

    op = node.op
    if op == "Identity":
        return [name_of(0)]
    if op in ("Add", "AddV2"):
        return e.node("Add", [name_of(0), name_of(1)], "add")
    if op == "Transpose":
        return e.node("Transpose", [name_of(0)], "transpose", perm=[int(p) for p in values[1]])
    if op in ("Pad", "PadV2"):
        pads = np.asarray(values[1]).astype(np.int64)
        inputs = [name_of(0), e.constant(np.concatenate([pads[:, 0], pads[:, 1]]), "pads")]
        if op == "PadV2":
            inputs.append(e.constant(np.asarray(values[2], dtype=np.float32).reshape(()), "pad_value"))
        return e.node("Pad", inputs, "pad", mode="constant")
    if op in ("Conv2D", "MaxPool"):
        tfjs_graph.check_nhwc(node)
        x = values[0]
        strides = node.attr_int_list("strides")[1:3]
        nchw = e.node("Transpose", [name_of(0)], "nchw", perm=TO_NCHW)[0]
        if op == "Conv2D":
            if not constant[1]:
                raise ValueError("%s: convolution weights must be constant" % node.name)
            w = values[1]
            pads = tfjs_graph.window_pads(node, x.shape, w.shape[:2], strides)
            weights = e.constant(np.transpose(w, (3, 2, 0, 1)), "weights")
            y = e.node("Conv", [nchw, weights], "conv", kernel_shape=list(w.shape[:2]), strides=strides,
                       pads=_pads_nchw(pads), group=x.shape[3] // w.shape[2])[0]
        else:
            kernel = node.attr_int_list("ksize")[1:3]
            pads = tfjs_graph.window_pads(node, x.shape, kernel, strides)
            y = e.node("MaxPool", [nchw], "maxpool", kernel_shape=kernel, strides=strides,
                       pads=_pads_nchw(pads))[0]
        return e.node("Transpose", [y], "nhwc", perm=TO_NHWC)
    if op == "LeakyRelu":
        return e.node("LeakyRelu", [name_of(0)], "leaky", alpha=node.attr_float("alpha", 0.2))
    if op == "Sigmoid":
        return e.node("Sigmoid", [name_of(0)], "sigmoid")
    if op == "ConcatV2":
        return e.node("Concat", [name_of(k) for k in range(len(values) - 1)], "concat", axis=int(values[-1]))
    if op == "Reshape":
        return e.node("Reshape", [name_of(0), e.constant(values[1], "shape", np.int64)], "reshape")
    if op == "SplitV":
        axis = int(values[2])
        sizes = np.asarray(values[1]).astype(np.int64)
        if np.any(sizes < 0):
            sizes[sizes < 0] = values[0].shape[axis] - sizes[sizes >= 0].sum()
        return e.node("Split", [name_of(0), e.constant(sizes, "split")], "split", count=len(sizes), axis=axis)
    if op == "ResizeBilinear":
        if node.attr_bool("align_corners") or not node.attr_bool("half_pixel_centers"):
            raise ValueError("%s: only half-pixel-centre resizing is supported" % node.name)
        x = values[0]
        size = np.asarray(values[1]).astype(np.int64)
        nchw = e.node("Transpose", [name_of(0)], "nchw", perm=TO_NCHW)[0]
        sizes = e.constant([x.shape[0], x.shape[3], size[0], size[1]], "sizes", np.int64)
        y = e.node("Resize", [nchw, "", "", sizes], "resize", mode="linear",
                   coordinate_transformation_mode="half_pixel")[0]
        return e.node("Transpose", [y], "nhwc", perm=TO_NHWC)
    raise ValueError("operator %s (%s) cannot be converted" % (op, node.name))


def _cancel_transposes(converted):
    """Drops each pair of transposes that undo each other (the graph's own
    NCHW/NHWC round trips around the wrapped convolutions), then any node
    left without a reader."""
    producer = {out: node for node in converted.nodes for out in node.output}
    rename = {}
    for node in converted.nodes:
        if node.op_type != "Transpose":
            continue
        first = producer.get(node.input[0])
        if first is None or first.op_type != "Transpose":
            continue
        p1 = list(first.attribute[0].ints)
        p2 = list(node.attribute[0].ints)
        if [p1[k] for k in p2] == list(range(len(p2))):
            rename[node.output[0]] = first.input[0]

    def resolve(name):
        while name in rename:
            name = rename[name]
        return name

    for node in converted.nodes:
        node.input[:] = [resolve(n) for n in node.input]
    converted.outputs = {k: resolve(v) for k, v in converted.outputs.items()}
    needed = set(converted.outputs.values())
    kept = []
    for node in reversed(converted.nodes):
        if any(out in needed for out in node.output):
            kept.append(node)
            needed.update(node.input)
    converted.nodes = kept[::-1]
    converted.initializers = [i for i in converted.initializers if i.name in needed]


def prune(graph, outputs):
    """The part of `graph` that computes `outputs`, which become its results."""
    by_name = {n.name: n for n in graph.nodes}
    needed, stack = set(), list(outputs)
    while stack:
        name = stack.pop()
        if name in needed:
            continue
        needed.add(name)
        stack.extend(tfjs_graph.output_index(i)[0] for i in by_name[name].inputs)
    nodes = [n for n in graph.nodes if n.name in needed]
    constants = {k: v for k, v in graph.constants.items() if k in needed}
    return tfjs_graph.Graph(nodes, constants, list(outputs))


def convert(graph, inputs, prefix=""):
    """Converts `graph`. `inputs` maps each placeholder to (ONNX value name,
    shape): the graph is specialised to those shapes. Returns the nodes,
    initializers and the ONNX names of the graph's outputs."""
    e = _Emitter(prefix)
    values = {}     # tensor -> list of arrays (on a zero input: for shapes and folding)
    names = {}      # tensor -> list of ONNX names, None where the value is constant
    for node in graph.nodes:
        if node.op == "Const":
            values[node.name] = [graph.constants[node.name]]
            names[node.name] = [None]
            continue
        if node.op == "Placeholder":
            onnx_name, shape = inputs[node.name]
            values[node.name] = [np.zeros(shape, dtype=np.float32)]
            names[node.name] = [onnx_name]
            continue
        refs = [tfjs_graph.output_index(n) for n in node.inputs]
        args = [values[n][i] for n, i in refs]
        arg_names = [names[n][i] for n, i in refs]
        results = tfjs_graph.evaluate_node(node, args)
        values[node.name] = results
        constant = [n is None for n in arg_names]
        if all(constant):
            names[node.name] = [None] * len(results)
        else:
            names[node.name] = _emit(e, node, arg_names, args, constant)
    for output in graph.outputs:
        name = names[output][0]
        if name is None:
            name = e.constant(values[output][0], "folded_output")
        e.out.outputs[output] = name
        e.out.shapes[output] = list(values[output][0].shape)
    _cancel_transposes(e.out)
    return e.out


def convert_model(graph, input_name, input_shape, opset, ir_version, producer):
    """A standalone ONNX model of `graph` with one float input."""
    placeholder = graph.placeholders[0].name
    converted = convert(graph, {placeholder: (input_name, input_shape)}, "g_")
    nodes = list(converted.nodes)
    outputs = []
    for name in graph.outputs:
        nodes.append(helper.make_node("Identity", [converted.outputs[name]], [name]))
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, converted.shapes[name]))
    onnx_graph = helper.make_graph(
        nodes, "converted",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, list(input_shape))],
        outputs, converted.initializers)
    model = helper.make_model(onnx_graph, opset_imports=[helper.make_opsetid("", opset)],
                              producer_name=producer)
    model.ir_version = ir_version
    return model
