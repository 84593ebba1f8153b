#!/usr/bin/python3
"""The TensorFlow.js graph reader, its numpy evaluator and the ONNX converter.

The converted graphs are run in ONNX Runtime by the C++ tests (no runtime is
available to Python here); these tests pin the evaluator they are compared
with: hand-computed results on a small graph, and recorded results of the real
detector network on a fixed input.

Usage: tfjs_converter_test.py DETECTOR_MODEL_JSON
"""

import json
import os
import sys
import tempfile
import unittest

import numpy as np
import onnx
import onnx.numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import small_tfjs_graph  # noqa: E402
import tfjs_graph  # noqa: E402
import tfjs_to_onnx  # noqa: E402

DETECTOR_JSON = None

# The detector network's outputs for input[c, y, x] = sin(0.05 x + 0.07 y + c)
# (1 x 3 x 416 x 416): sum, maximum and first three values of each. The C++
# test of the converted network checks the same figures.
RECORDED = {
    "Identity": (452.703774, 0.088988, [0.015825, 0.002623, 0.007999]),
    "Identity_1": (292.165620, 0.045077, [0.009685, 0.004294, 0.005563]),
    "Identity_2": (228.578914, 0.461935, [0.011852, 0.008091, 0.011704]),
    "Identity_3": (-0.658044, 6.484410, [3.82587, 3.379563, 0.808583]),
    "Identity_4": (-0.661863, 4.197309, [0.044638, 0.31136, -0.033181]),
    "Identity_5": (-0.252758, 9.097640, [0.259599, 0.571968, 0.304753]),
}


def fixed_input():
    c, y, x = np.meshgrid(np.arange(3), np.arange(416), np.arange(416), indexing="ij")
    return np.sin(0.05 * x + 0.07 * y + c).astype(np.float32)[None]


class SmallGraph(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.graph = tfjs_graph.load_graph(small_tfjs_graph.write(self.dir.name))

    def tearDown(self):
        self.dir.cleanup()

    def test_evaluator_gives_the_hand_computed_results(self):
        out = tfjs_graph.evaluate(self.graph, {"x": small_tfjs_graph.INPUT})
        for name, expected in small_tfjs_graph.EXPECTED.items():
            with self.subTest(output=name):
                np.testing.assert_allclose(out[name], expected, rtol=1e-6, atol=1e-6)

    def test_converter_folds_constant_work_and_keeps_the_outputs(self):
        model = tfjs_to_onnx.convert_model(self.graph, "x", [1, 3, 3, 1], 17, 8, "test")
        onnx.checker.check_model(model)
        ops = {n.op_type for n in model.graph.node}
        # The densified zeros and the shape arithmetic are folded into one
        # constant shape.
        inits = {i.name: onnx.numpy_helper.to_array(i) for i in model.graph.initializer}
        reshape = next(n for n in model.graph.node if n.op_type == "Reshape")
        self.assertEqual(list(inits[reshape.input[1]]), [1, 8])
        self.assertTrue({"Conv", "MaxPool", "Resize", "Split", "Concat", "LeakyRelu", "Sigmoid"} <= ops)
        outputs = {o.name: [d.dim_value for d in o.type.tensor_type.shape.dim] for o in model.graph.output}
        self.assertEqual(outputs, {name: list(v.shape) for name, v in small_tfjs_graph.EXPECTED.items()})
        grouped = [n for n in model.graph.node if n.op_type == "Conv"
                   and any(a.name == "group" and a.i == 2 for a in n.attribute)]
        self.assertEqual(len(grouped), 1)

    def test_unknown_operator_is_an_error(self):
        with open(os.path.join(self.dir.name, "model.json")) as f:
            doc = json.load(f)
        for node in doc["modelTopology"]["node"]:
            if node["name"] == "squashed":
                node["op"] = "Softplus"
        with open(os.path.join(self.dir.name, "model.json"), "w") as f:
            json.dump(doc, f)
        graph = tfjs_graph.load_graph(os.path.join(self.dir.name, "model.json"))
        with self.assertRaisesRegex(ValueError, "Softplus"):
            tfjs_to_onnx.convert_model(graph, "x", [1, 3, 3, 1], 17, 8, "test")

    def test_weight_data_of_the_wrong_length_is_an_error(self):
        with open(os.path.join(self.dir.name, "small.bin"), "ab") as f:
            f.write(b"\0\0\0\0")
        with self.assertRaisesRegex(ValueError, "weight data"):
            tfjs_graph.load_graph(os.path.join(self.dir.name, "model.json"))


class DetectorNetwork(unittest.TestCase):
    def test_fixed_input_gives_the_recorded_outputs(self):
        graph = tfjs_graph.load_graph(DETECTOR_JSON)
        out = tfjs_graph.evaluate(graph, {graph.placeholders[0].name: fixed_input()})
        for name, (total, peak, first) in RECORDED.items():
            with self.subTest(output=name):
                values = out[name].astype(np.float64)
                self.assertAlmostEqual(values.sum(), total, delta=1e-3)
                self.assertAlmostEqual(values.max(), peak, delta=1e-4)
                np.testing.assert_allclose(values.reshape(-1)[:3], first, atol=1e-4)


if __name__ == "__main__":
    DETECTOR_JSON = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
