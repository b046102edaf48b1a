#!/usr/bin/python3
"""Times one network run on 90 s of the 18 derivations at 250 Hz (one input of the model runner),
on one thread: the source model in python3-torch (the anchor) and its ONNX graph in OpenCV's dnn.

    /usr/bin/python3 tools/seizure_net/time_network.py [--model-dir DIR] [--repeat 50]

DIR holds weights.pt (torch) and seizure_burden.onnx; prints the median of the runs in ms.
"""
import argparse
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import evaluate  # noqa: E402
import model as M  # noqa: E402


def median_ms(run, repeat):
    run()
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return 1000.0 * float(np.median(times))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--model-dir", default=evaluate.DEFAULT_MODEL)
    ap.add_argument("--weights", help="weights.pt of the source model (default DIR/weights.pt)")
    ap.add_argument("--repeat", type=int, default=50)
    a = ap.parse_args(argv)
    import cv2
    torch.set_num_threads(1)
    cv2.setNumThreads(1)
    d, _labels, _found = data.recording(data.EVAL_SEIZURES, 0, 90.0, 1)
    x = np.ascontiguousarray(d.T[:M.SAMPLES]).reshape(1, M.SAMPLES, 1, M.K, 1)
    units = np.zeros((1, M.UNITS), dtype=np.float32)

    net = M.SeizureNet().load_weights(a.weights or os.path.join(a.model_dir, "weights.pt"))
    net.eval()
    xt, ut = torch.from_numpy(x), torch.from_numpy(units)
    with torch.no_grad():
        expected = net(xt, ut).numpy()
        torch_ms = median_ms(lambda: net(xt, ut), a.repeat)

    dnn = cv2.dnn.readNetFromONNX(os.path.join(a.model_dir, "seizure_burden.onnx"))

    def opencv():
        dnn.setInput(x, M.INPUT_NAMES[0])
        dnn.setInput(units, M.INPUT_NAMES[1])
        return dnn.forward(M.OUTPUT_NAME)

    diff = float(np.abs(opencv().reshape(expected.shape) - expected).max())
    opencv_ms = median_ms(opencv, a.repeat)
    print("90 s of 18 derivations at 250 Hz, one thread, median of %d runs:" % a.repeat)
    print("  python3-torch %.2f ms (%.0fx real time)" % (torch_ms, 90000.0 / torch_ms))
    print("  OpenCV dnn    %.2f ms (%.0fx real time); largest difference to torch %.2g" % (
        opencv_ms, 90000.0 / opencv_ms, diff))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
