#!/usr/bin/python3
"""Writes the develop shader's measured tone-response tables.

Each table row is a monotone cubic (Fritsch-Carlson) through a few knots:
the measured levels, peaks and ranges, which the interpolation hits exactly
and never overshoots. The rows of a zero slider value are the identity.
The output is valid GLSL and C++ alike, so the shader and its C++ reference
include the same text.

    /usr/bin/python3 tools/develop/make_tone_tables.py > src/manual_edit/gpu/shaders/tone_tables.glsl

With --check FILE it writes nothing and fails when FILE is not its output.
"""

import io
import sys

LEVEL_INPUTS = [0, 25, 50, 100, 150, 200, 250, 255]
LEVEL_COLUMNS = [5 * i for i in range(52)]
BINS = list(range(20))

# Output sRGB levels at LEVEL_INPUTS (every row starts at 0).
EXPOSURE_LEVELS = {
    -2: [0, 7.7, 16.1, 36.8, 62.3, 99.1, 178.4, 197.5],
    -1: [0, 14.2, 28.6, 62.9, 99.2, 150.5, 236.4, 255.0],
    1: [0, 44.0, 82.0, 151.0, 199.6, 233.1, 254.0, 255.0],
    2: [0, 73.5, 127.0, 200.0, 231.3, 247.7, 254.6, 255.0],
}
CONTRAST_LEVELS = {
    -100: [0, 43.1, 74.0, 122.0, 154.7, 185.3, 245.5, 255.0],
    -50: [0, 33.4, 61.6, 111.6, 152.7, 192.3, 248.0, 255.0],
    50: [0, 15.9, 37.0, 86.2, 146.5, 208.7, 251.9, 255.0],
    100: [0, 5.5, 21.6, 71.2, 143.0, 217.2, 253.6, 255.0],
}

# Amount-100 shift of perceptual luminance: (largest shift, its bin), for
# highlights, shadows, whites, blacks, each positive then negative. The
# shift fades to nothing at black (t = 0) and white (t = 1).
TONE_PEAKS = [
    (0.0886, 16), (-0.1229, 17),  # highlights
    (0.1905, 3), (-0.1118, 6),  # shadows
    (0.1285, 15), (-0.0973, 17),  # whites
    (0.0797, 6), (-0.1376, 4),  # blacks
]
# The amount-25 and amount-50 rows keep the shape at these fractions.
AMOUNT_FRACTIONS = [0.25, 0.5, 1.0]

# Chroma factors as (bin, factor) knots; bins between knots follow the
# monotone cubic. Measured: exposure +2, whites +100, blacks -100 and the
# dehaze ranges. The rest are milder shapes of the same kind: brightening a
# tone spends colour there, darkening it keeps or adds colour.
EXPOSURE_CHROMA = {
    -2: [(0, 1.0), (9, 0.95), (19, 1.12)],
    2: [(0, 0.896), (2, 1.073), (19, 0.733)],
}
CONTRAST_CHROMA = {
    -100: [(0, 1.05), (9, 0.85), (19, 1.05)],
    100: [(0, 0.95), (9, 1.18), (19, 0.85)],
}
TONE_CHROMA = [
    [(0, 1.0), (11, 1.0), (17, 0.86), (19, 0.8)],  # highlights +
    [(0, 1.0), (10, 1.0), (17, 1.22), (19, 1.3)],  # highlights -
    [(0, 0.88), (3, 0.86), (11, 1.0), (19, 1.0)],  # shadows +
    [(0, 1.08), (6, 1.14), (14, 1.0), (19, 1.0)],  # shadows -
    [(0, 0.956), (7, 1.104), (19, 0.242)],  # whites +
    [(0, 1.0), (10, 1.0), (17, 1.28), (19, 1.36)],  # whites -
    [(0, 0.72), (6, 0.86), (12, 1.0), (19, 1.0)],  # blacks +
    [(0, 0.2), (1, 0.2), (10, 1.667), (19, 1.0)],  # blacks -
]
DEHAZE_CHROMA = {
    -50: [(0, 0.661), (9, 0.462), (19, 0.55)],
    50: [(0, 1.121), (9, 1.667), (19, 1.3)],
}

LR_DEHAZE_DT = [
    # dehaze -50
    0.0563, 0.0719, 0.0884, 0.1009, 0.1105, 0.1167, 0.1188, 0.1193, 0.1213, 0.1246,
    0.1252, 0.1212, 0.1157, 0.1087, 0.0985, 0.0857, 0.0713, 0.0550, 0.0341, 0.0152,
    # dehaze +50
    -0.0090, -0.0122, -0.0143, -0.0163, -0.0192, -0.0217, -0.0237, -0.0259, -0.0295, -0.0346,
    -0.0389, -0.0409, -0.0429, -0.0447, -0.0445, -0.0428, -0.0400, -0.0357, -0.0258, -0.0133,
]
LR_SATURATION = [
    # vibrance -100
    0.012, 0.046, 0.086, 0.120, 0.148, 0.169, 0.185, 0.198, 0.211, 0.220,
    0.228, 0.240, 0.255, 0.269, 0.281, 0.286, 0.289, 0.290, 0.281, 0.267,
    # vibrance -50
    0.430, 0.459, 0.477, 0.487, 0.498, 0.507, 0.513, 0.518, 0.521, 0.520,
    0.515, 0.510, 0.507, 0.506, 0.503, 0.497, 0.487, 0.473, 0.448, 0.424,
    # vibrance +50
    1.163, 1.203, 1.247, 1.270, 1.271, 1.265, 1.260, 1.255, 1.245, 1.235,
    1.226, 1.224, 1.231, 1.246, 1.273, 1.330, 1.401, 1.409, 1.328, 1.244,
    # vibrance +100
    1.631, 1.900, 2.126, 2.153, 2.128, 2.168, 2.277, 2.429, 2.549, 2.539,
    2.427, 2.422, 2.609, 2.802, 2.793, 2.573, 2.240, 1.882, 1.577, 1.400,
]


def monotone_cubic(knots, xs):
    """Fritsch-Carlson interpolation through (x, y) knots, at each of xs."""
    kx = [float(x) for x, _ in knots]
    ky = [float(y) for _, y in knots]
    n = len(kx)
    d = [(ky[i + 1] - ky[i]) / (kx[i + 1] - kx[i]) for i in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for i in range(1, n - 1):
        m[i] = 0.0 if d[i - 1] * d[i] <= 0 else (d[i - 1] + d[i]) / 2
    for i in range(n - 1):
        if d[i] == 0:
            m[i] = m[i + 1] = 0.0
            continue
        a, b = m[i] / d[i], m[i + 1] / d[i]
        s = a * a + b * b
        if s > 9:
            tau = 3 / s ** 0.5
            m[i], m[i + 1] = tau * a * d[i], tau * b * d[i]
    out = []
    for x in xs:
        i = 0
        while i < n - 2 and x > kx[i + 1]:
            i += 1
        h = kx[i + 1] - kx[i]
        t = (x - kx[i]) / h
        out.append((2 * t**3 - 3 * t**2 + 1) * ky[i] + (t**3 - 2 * t**2 + t) * h * m[i]
                   + (-2 * t**3 + 3 * t**2) * ky[i + 1] + (t**3 - t**2) * h * m[i + 1])
    return out


def level_row(levels):
    return monotone_cubic(list(zip(LEVEL_INPUTS, levels)), LEVEL_COLUMNS)


def scaled(row, fraction, neutral):
    return [neutral + (v - neutral) * fraction for v in row]


def exposure_table():
    identity = [float(x) for x in LEVEL_COLUMNS]
    return [level_row(EXPOSURE_LEVELS[-2]), level_row(EXPOSURE_LEVELS[-1]), identity,
            level_row(EXPOSURE_LEVELS[1]), level_row(EXPOSURE_LEVELS[2])]


def contrast_table():
    identity = [float(x) for x in LEVEL_COLUMNS]
    return [level_row(CONTRAST_LEVELS[-100]), level_row(CONTRAST_LEVELS[-50]), identity,
            level_row(CONTRAST_LEVELS[50]), level_row(CONTRAST_LEVELS[100])]


def tone_dt_table():
    rows = []
    for peak, peak_bin in TONE_PEAKS:
        # Bin k is centred on t = (k + 0.5) / 20: t = 0 and t = 1 lie at -0.5 and 19.5.
        full = monotone_cubic([(-0.5, 0.0), (peak_bin, peak), (19.5, 0.0)], BINS)
        rows += [scaled(full, f, 0.0) for f in AMOUNT_FRACTIONS]
    return rows


def chroma_table():
    def row(knots):
        return monotone_cubic(knots, BINS)
    rows = []
    exposure2, exposure_m2 = row(EXPOSURE_CHROMA[2]), row(EXPOSURE_CHROMA[-2])
    rows += [exposure_m2, scaled(exposure_m2, 0.5, 1.0), scaled(exposure2, 0.5, 1.0), exposure2]
    contrast100, contrast_m100 = row(CONTRAST_CHROMA[100]), row(CONTRAST_CHROMA[-100])
    rows += [contrast_m100, scaled(contrast_m100, 0.5, 1.0), scaled(contrast100, 0.5, 1.0), contrast100]
    for knots in TONE_CHROMA:
        full = row(knots)
        rows += [scaled(full, f, 1.0) for f in AMOUNT_FRACTIONS]
    rows += [row(DEHAZE_CHROMA[-50]), row(DEHAZE_CHROMA[50])]
    return rows


def emit(name, rows, decimals, comment, out):
    values = [v for r in rows for v in r]
    out.write(f"// {comment}\n")
    out.write(f"table_float {name}[{len(values)}] = {{\n")
    width = len(rows[0]) if rows else 0
    for r in rows:
        width = len(r)
        for start in range(0, width, 10):
            chunk = r[start:start + 10]
            text = ", ".join(f"{round(v, decimals) + 0.0:.{decimals}f}f" for v in chunk)
            out.write(f"    {text},\n")
    out.write("};\n\n")


def main(out):
    out.write("// Generated by tools/develop/make_tone_tables.py; do not edit.\n")
    out.write("// The measured tone response of the develop sliders, row after row. Valid\n")
    out.write("// GLSL and C++: the shader and its reference include this one text.\n")
    out.write("// table_float is const in C++; in GLSL a plain float, so each table is one\n")
    out.write("// private array rather than a copy at every index into a constant.\n\n")
    emit("LR_EXPOSURE_LV", exposure_table(), 2,
         "Output sRGB level per input level 5 i; rows exposure -2, -1, 0, +1, +2 stops.", out)
    emit("LR_CONTRAST_LV", contrast_table(), 2,
         "Output sRGB level per input level 5 i; rows contrast -100, -50, 0, +50, +100.", out)
    emit("LR_TONE_DT", tone_dt_table(), 4,
         "Shift of t per bin; highlights, shadows, whites, blacks, each + then -, amounts 25, 50, 100.", out)
    emit("LR_DEHAZE_DT", [LR_DEHAZE_DT[:20], LR_DEHAZE_DT[20:]], 4, "Shift of t per bin; rows dehaze -50, +50.", out)
    emit("LR_CHROMA", chroma_table(), 4,
         "Chroma factor per bin; exposure -2, -1, +1, +2; contrast -100, -50, +50, +100; "
         "the tone rows; dehaze -50, +50.", out)
    emit("LR_SATURATION", [LR_SATURATION[i:i + 20] for i in range(0, 80, 20)], 3,
         "Chroma factor per saturation bin; rows vibrance -100, -50, +50, +100.", out)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        text = io.StringIO()
        main(text)
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != text.getvalue():
                sys.exit(f"{sys.argv[2]} is not the generator's output: run {sys.argv[0]} again")
    else:
        main(sys.stdout)
