"""The starter scene embedding: frames of one scene stay together whatever
their exposure, white balance, tone curve, focus, shake, compression, noise
or small shifts of framing; other scenes stay apart.

From the N x 3 x 224 x 224 ImageNet-normalised input:

1. The picture is halved to 112 x 112 and blurred (Gaussian, sigma 2 pixels,
   about 1 % of the frame), so that focus, shake, noise and compression
   artefacts leave little behind.
2. Layout: each channel of the blurred picture is equalised (every value
   replaced by its mid-rank among the picture's values), which undoes any
   monotonic tone change (exposure, white balance, gamma, contrast) up to
   clipping; then pooled under an 8 x 8 grid of Gaussian cells.
3. Content: the blurred picture, each channel standardised, goes through the
   detector's backbone up to stride 16; its activations are averaged over
   the picture and each value replaced by its signed square root.
4. Each part is centred on its mean over a set of package-shipped photos
   (fitted when the model is made, rounded and stored in the file) and
   L2-normalised; the parts are weighted and joined with one constant
   column, and the whole is L2-normalised.

The constant column sets the cosine floor: centred parts of unrelated
pictures have cosines spread around 0, and the column maps them onto the
scale the scene grouping's thresholds read (same scene at 0.9 and above,
other scenes well below).
"""

import math

import numpy as np
from onnx import TensorProto, helper

import tfjs_graph
import tfjs_to_onnx
import wrap_models
from wrap_models import IMAGENET_MEAN, IMAGENET_STD, f32, i64, l2_normalise

INPUT_SIDE = 224
SIDE = 112
BLUR_SIGMA = 2.0
LAYOUT_GRID = 8
LAYOUT_CELL_SIGMA = SIDE / LAYOUT_GRID / 2
# The histogram of a channel is taken over every second pixel each way.
HISTOGRAM_STRIDE = 2
LEVELS = 256
# Standardised channels are mapped to this mean and spread before the
# backbone, the range of an ordinary photo.
STANDARD_MEAN = 0.45
STANDARD_SPREAD = 0.22
STANDARD_EPS = 1e-4
# The backbone's stride-16 stage.
BACKBONE_STAGE = "PartitionedCall/onnx_tf_prefix_Concat_42"
LAYOUT_WEIGHT = 1.0
CONTENT_WEIGHT = 0.7
# Cosine c of the joined parts becomes FLOOR + (1 - FLOOR) c.
FLOOR = 0.58
CENTRE_DECIMALS = 4


def gaussian_taps(sigma):
    radius = int(math.ceil(3 * sigma))
    taps = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    return taps / taps.sum(), radius


def cell_weights():
    """LAYOUT_GRID x SIDE: each row a Gaussian cell's weights over one axis,
    summing to 1 (cells at the border lose their outer tail)."""
    centres = (np.arange(LAYOUT_GRID) + 0.5) * SIDE / LAYOUT_GRID - 0.5
    x = np.arange(SIDE)
    w = np.exp(-0.5 * ((x[None, :] - centres[:, None]) / LAYOUT_CELL_SIGMA) ** 2)
    return w / w.sum(1, keepdims=True)


def calibration_column():
    # Parts of squared length s = w_l^2 + w_c^2 beside a constant c map a
    # cosine x to (s x + c^2) / (s + c^2), so c^2 = s FLOOR / (1 - FLOOR).
    parts = LAYOUT_WEIGHT ** 2 + CONTENT_WEIGHT ** 2
    return math.sqrt(FLOOR / (1.0 - FLOOR) * parts)


class _Graph:
    """Nodes and initializers with generated names."""

    def __init__(self):
        self.nodes, self.inits, self.count = [], [], 0

    def fresh(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def op(self, op_type, inputs, **attrs):
        out = self.fresh(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [out], **attrs))
        return out

    def const(self, values):
        name = self.fresh("const")
        self.inits.append(f32(name, values))
        return name

    def ints(self, values):
        name = self.fresh("ints")
        self.inits.append(i64(name, values))
        return name


def _blurred(g, pixels):
    v = g.op("Add", [g.op("Mul", [pixels, g.const(IMAGENET_STD.reshape(1, 3, 1, 1))]),
                     g.const(IMAGENET_MEAN.reshape(1, 3, 1, 1))])
    k = INPUT_SIDE // SIDE
    small = g.op("AveragePool", [v], kernel_shape=[k, k], strides=[k, k])
    taps, r = gaussian_taps(BLUR_SIGMA)
    padded = g.op("Pad", [small, g.ints([0, 0, r, r, 0, 0, r, r])], mode="reflect")
    rows = g.op("Conv", [padded, g.const(np.tile(taps.reshape(1, 1, 1, -1), (3, 1, 1, 1)))], group=3)
    return g.op("Conv", [rows, g.const(np.tile(taps.reshape(1, 1, -1, 1), (3, 1, 1, 1)))], group=3)


def _equalised(g, x):
    """Each channel's values replaced by their mid-rank in [0, 1]: the share
    of sampled values below, plus half the share equal (ties, such as a
    clipped highlight, all get the middle of their run)."""
    level = g.op("Clip", [g.op("Round", [g.op("Mul", [x, g.const([LEVELS - 1.0])])]),
                          g.const(0.0), g.const(LEVELS - 1.0)])
    by_channel = g.ints([0, 3, -1])
    s = HISTOGRAM_STRIDE
    sample = g.op("MaxPool", [level], kernel_shape=[1, 1], strides=[s, s])
    sample = g.op("Unsqueeze", [g.op("Reshape", [sample, by_channel]), g.ints([3])])
    hits = g.op("Equal", [sample, g.const(np.arange(LEVELS).reshape(1, 1, 1, LEVELS))])
    histogram = g.op("ReduceMean", [g.op("Cast", [hits], to=TensorProto.FLOAT)], axes=[2], keepdims=0)
    below = g.op("CumSum", [histogram, g.ints(2)])
    mid_rank = g.op("Sub", [below, g.op("Mul", [histogram, g.const([0.5])])])
    index = g.op("Cast", [g.op("Reshape", [level, by_channel])], to=TensorProto.INT64)
    ranks = g.op("GatherElements", [mid_rank, index], axis=2)
    return g.op("Reshape", [ranks, g.op("Shape", [x])])


def _standardised(g, x):
    mean = g.op("ReduceMean", [x], axes=[2, 3], keepdims=1)
    centred = g.op("Sub", [x, mean])
    var = g.op("ReduceMean", [g.op("Mul", [centred, centred])], axes=[2, 3], keepdims=1)
    spread = g.op("Sqrt", [g.op("Add", [var, g.const([STANDARD_EPS])])])
    z = g.op("Div", [centred, spread])
    return g.op("Add", [g.op("Mul", [z, g.const([STANDARD_SPREAD])]), g.const([STANDARD_MEAN])])


def _signed_root(g, x):
    return g.op("Mul", [g.op("Sign", [x]), g.op("Sqrt", [g.op("Abs", [x])])])


def _unit_part(g, x, centre, weight, prefix):
    centred = g.op("Sub", [x, g.const(np.asarray(centre).reshape(1, -1))])
    g.nodes += l2_normalise(centred, prefix + "unit", prefix)
    return g.op("Mul", [prefix + "unit", g.const([weight])])


def _parts(g, detector):
    """The graph up to the two uncentred parts: layout (N x 192) and
    content (N x 256)."""
    blurred = _blurred(g, "pixel_values")
    a = cell_weights()
    cells = g.op("MatMul", [g.const(a), g.op("MatMul", [_equalised(g, blurred), g.const(a.T)])])
    layout = g.op("Flatten", [cells], axis=1)

    weight, bias = wrap_models._rgb_to_detector_input(np.zeros(3), np.ones(3))
    net_in = g.fresh("net_in")
    mix_nodes, mix_inits = wrap_models.channel_affine(net_in + "_mix", _standardised(g, blurred), net_in, weight, bias)
    g.nodes += mix_nodes
    g.inits += mix_inits
    placeholder = detector.placeholders[0].name
    backbone = tfjs_to_onnx.prune(detector, [BACKBONE_STAGE])
    converted = tfjs_to_onnx.convert(backbone, {placeholder: (net_in, [1, 3, SIDE, SIDE])}, "net_")
    g.nodes += converted.nodes
    g.inits += converted.initializers
    pooled = g.op("Flatten", [g.op("GlobalAveragePool", [converted.outputs[BACKBONE_STAGE]])], axis=1)
    return layout, _signed_root(g, pooled)


def make_scene_embedding(detector, path, centres):
    """Writes the scene embedding model; `centres` is (layout mean, content
    mean) as fit_centres returns them."""
    g = _Graph()
    g.inits.append(f32("l2_eps", [1e-12]))
    layout, content = _parts(g, detector)
    layout_part = _unit_part(g, layout, centres[0], LAYOUT_WEIGHT, "layout_")
    content_part = _unit_part(g, content, centres[1], CONTENT_WEIGHT, "content_")
    # One constant column per row, following the batch.
    zero_column = g.op("Mul", [g.op("ReduceMean", [layout_part], axes=[1], keepdims=1), g.const([0.0])])
    column = g.op("Add", [zero_column, g.const([calibration_column()])])
    joined = g.op("Concat", [layout_part, content_part, column], axis=1)
    g.nodes += l2_normalise(joined, "embedding", "out_")
    width = len(centres[0]) + len(centres[1]) + 1
    graph = helper.make_graph(
        g.nodes, "scene_embedding",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, ["batch", 3, INPUT_SIDE, INPUT_SIDE])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["batch", width])],
        g.inits)
    wrap_models.finish(graph, path, "lumvane-scene-embedding")


# The same steps in numpy, for fitting the centres on photos.

def model_input(rgb):
    """The model's input for an H x W x 3 uint8 photo: the shorter side
    scaled to 224 (bilinear), the centre cropped, ImageNet-normalised."""
    from PIL import Image
    h, w = rgb.shape[:2]
    f = INPUT_SIDE / min(w, h)
    size = (max(INPUT_SIDE, round(w * f)), max(INPUT_SIDE, round(h * f)))
    scaled = np.asarray(Image.fromarray(rgb).resize(size, Image.BILINEAR), dtype=np.float64) / 255.0
    left, top = (size[0] - INPUT_SIDE) // 2, (size[1] - INPUT_SIDE) // 2
    crop = scaled[top:top + INPUT_SIDE, left:left + INPUT_SIDE]
    return ((crop - IMAGENET_MEAN) / IMAGENET_STD).transpose(2, 0, 1)


def _np_blurred(x):
    v = x * IMAGENET_STD.reshape(3, 1, 1) + IMAGENET_MEAN.reshape(3, 1, 1)
    k = INPUT_SIDE // SIDE
    small = v.reshape(3, SIDE, k, SIDE, k).mean((2, 4))
    taps, r = gaussian_taps(BLUR_SIGMA)
    padded = np.pad(small, ((0, 0), (r, r), (r, r)), mode="reflect")
    rows = sum(taps[i] * padded[:, :, i:i + SIDE] for i in range(len(taps)))
    return sum(taps[i] * rows[:, i:i + SIDE, :] for i in range(len(taps)))


def _np_equalised(x):
    level = np.clip(np.round(x * (LEVELS - 1)), 0, LEVELS - 1).astype(int)
    out = np.empty(x.shape)
    for c in range(3):
        sample = level[c, ::HISTOGRAM_STRIDE, ::HISTOGRAM_STRIDE]
        histogram = np.bincount(sample.ravel(), minlength=LEVELS) / sample.size
        out[c] = (np.cumsum(histogram) - 0.5 * histogram)[level[c]]
    return out


def _np_standardised(x):
    centred = x - x.mean((1, 2), keepdims=True)
    spread = np.sqrt((centred ** 2).mean((1, 2), keepdims=True) + STANDARD_EPS)
    return centred / spread * STANDARD_SPREAD + STANDARD_MEAN


def _np_parts(detector, backbone, x):
    blurred = _np_blurred(x)
    a = cell_weights()
    layout = (a @ _np_equalised(blurred) @ a.T).reshape(-1)
    weight, bias = wrap_models._rgb_to_detector_input(np.zeros(3), np.ones(3))
    net_in = np.einsum("oi,ihw->ohw", weight, _np_standardised(blurred)) + bias.reshape(3, 1, 1)
    placeholder = detector.placeholders[0].name
    stage = tfjs_graph.evaluate(backbone, {placeholder: net_in[None].astype(np.float32)})[BACKBONE_STAGE]
    pooled = stage.astype(np.float64).mean((2, 3)).reshape(-1)
    return layout, np.sign(pooled) * np.sqrt(np.abs(pooled))


def fit_centres(detector, photos):
    """The mean layout and content parts over the photos (H x W x 3 uint8),
    rounded so that the file's bytes do not follow the last bits of the
    arithmetic."""
    backbone = tfjs_to_onnx.prune(detector, [BACKBONE_STAGE])
    layouts, contents = [], []
    for rgb in photos:
        layout, content = _np_parts(detector, backbone, model_input(rgb))
        layouts.append(layout)
        contents.append(content)
    return (np.round(np.mean(layouts, 0), CENTRE_DECIMALS),
            np.round(np.mean(contents, 0), CENTRE_DECIMALS))
