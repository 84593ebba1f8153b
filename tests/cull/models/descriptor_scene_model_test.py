#!/usr/bin/python3
"""The classical scene descriptor gives a real descriptor: two crops of one scene
embed closer together than crops of two different scenes, which a constant
or random model would not do.

The graph is run by a small numpy evaluator of the operators it uses, since
no ONNX runtime is available to Python here; an operator it does not know
fails the test.

Usage: descriptor_scene_model_test.py DESCRIPTOR_MODEL.onnx
"""

import sys
import unittest

import numpy as np
import onnx
from onnx import numpy_helper

MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float32).reshape(1, 3, 1, 1)
STD = np.array([0.229, 0.224, 0.225], dtype=np.float32).reshape(1, 3, 1, 1)


def conv(x, w, pads):
    n, c, h, wd = x.shape
    k, _, kh, kw = w.shape
    top, left, bottom, right = pads[0], pads[1], pads[2], pads[3]
    xp = np.pad(x, ((0, 0), (0, 0), (top, bottom), (left, right)))
    oh, ow = xp.shape[2] - kh + 1, xp.shape[3] - kw + 1
    out = np.zeros((n, k, oh, ow), dtype=np.float32)
    for i in range(kh):
        for j in range(kw):
            patch = xp[:, :, i:i + oh, j:j + ow]
            out += np.einsum("nchw,kc->nkhw", patch, w[:, :, i, j])
    return out


def average_pool(x, kernel, strides):
    assert list(kernel) == list(strides), "only non-overlapping pools"
    n, c, h, w = x.shape
    kh, kw = kernel
    return x[:, :, :h // kh * kh, :w // kw * kw].reshape(n, c, h // kh, kh, w // kw, kw).mean(axis=(3, 5))


def attrs(node):
    return {a.name: onnx.helper.get_attribute_value(a) for a in node.attribute}


def run(model, feed):
    values = {init.name: numpy_helper.to_array(init) for init in model.graph.initializer}
    values.update(feed)
    for node in model.graph.node:
        a = attrs(node)
        x = [values[name] for name in node.input]
        op = node.op_type
        if op == "Conv":
            y = conv(x[0], x[1], a.get("pads", [0, 0, 0, 0]))
        elif op == "AveragePool":
            y = average_pool(x[0], a["kernel_shape"], a["strides"])
        elif op == "Flatten":
            y = x[0].reshape(x[0].shape[0], -1)
        elif op == "Mul":
            y = x[0] * x[1]
        elif op == "Add":
            y = x[0] + x[1]
        elif op == "Div":
            y = x[0] / x[1]
        elif op == "Sqrt":
            y = np.sqrt(x[0])
        elif op == "ReduceSumSquare":
            y = np.sum(x[0] * x[0], axis=tuple(a["axes"]), keepdims=bool(a.get("keepdims", 1)))
        elif op == "Concat":
            y = np.concatenate(x, axis=a["axis"])
        else:
            raise AssertionError("operator not covered by the test evaluator: " + op)
        values[node.output[0]] = y.astype(np.float32)
    return values[model.graph.output[0].name]


def make_scene(seed, size=320):
    """A synthetic photo: a smooth two-colour background, a few solid shapes
    and a striped patch at a random angle."""
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:size, 0:size].astype(np.float32) / size
    c0, c1 = rng.uniform(0, 255, 3), rng.uniform(0, 255, 3)
    angle = rng.uniform(0, np.pi)
    t = (np.cos(angle) * xx + np.sin(angle) * yy)[..., None]
    img = c0 * (1 - t) + c1 * t
    for _ in range(4):
        cx, cy, r = rng.uniform(0.2, 0.8), rng.uniform(0.2, 0.8), rng.uniform(0.08, 0.2)
        mask = (xx - cx) ** 2 + (yy - cy) ** 2 < r * r
        img[mask] = rng.uniform(0, 255, 3)
    stripe_angle = rng.uniform(0, np.pi)
    period = rng.uniform(0.03, 0.08)
    stripes = np.sin((np.cos(stripe_angle) * xx + np.sin(stripe_angle) * yy) / period * 2 * np.pi) > 0
    x0, y0 = rng.uniform(0.1, 0.5, 2)
    patch = stripes & (xx > x0) & (xx < x0 + 0.4) & (yy > y0) & (yy < y0 + 0.4)
    img[patch] = img[patch] * 0.3
    return np.clip(img, 0, 255).astype(np.uint8)


def crop_to_input(img, left, top, side):
    """Crops a square and resizes it to 224 x 224 (nearest neighbour), then
    normalises as the scene wrapper does."""
    idx = (np.arange(224) * side / 224).astype(int)
    crop = img[top:top + side, left:left + side][idx][:, idx].astype(np.float32) / 255.0
    nchw = crop.transpose(2, 0, 1)[None]
    return ((nchw - MEAN) / STD).astype(np.float32)


class DescriptorSceneModel(unittest.TestCase):
    model = None

    def embed(self, batch):
        feed = {self.model.graph.input[0].name: batch}
        return run(self.model, feed)

    def test_two_crops_of_one_scene_embed_closer_than_different_scenes(self):
        for seed in range(4):
            with self.subTest(seed=seed):
                a = make_scene(2 * seed)
                b = make_scene(2 * seed + 1)
                batch = np.concatenate([crop_to_input(a, 0, 0, 288),
                                        crop_to_input(a, 24, 20, 288),
                                        crop_to_input(b, 0, 0, 288)])
                e = self.embed(batch)
                self.assertEqual(e.shape[0], 3)
                norms = np.linalg.norm(e, axis=1)
                np.testing.assert_allclose(norms, 1.0, rtol=1e-4)
                same = float(e[0] @ e[1])
                different = float(e[0] @ e[2])
                self.assertGreater(same, different + 0.05, "same %.4f different %.4f" % (same, different))

    def test_flat_grey_image_gives_a_finite_embedding(self):
        # The warm-up image: all bytes 128, no gradient anywhere.
        img = np.full((224, 224, 3), 128, dtype=np.uint8)
        e = self.embed(crop_to_input(img, 0, 0, 224))
        self.assertTrue(np.all(np.isfinite(e)))
        self.assertGreater(float(np.linalg.norm(e)), 0.5)


if __name__ == "__main__":
    DescriptorSceneModel.model = onnx.load(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
