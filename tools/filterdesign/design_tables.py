#!/usr/bin/python3
"""Designs the six low-pass tables of the decimation chain and writes engine/FilterTables.cpp.

Each table is a real, symmetric (linear-phase) low-pass FIR with a fixed length. Its figures,
frequencies as fractions of the stage's input sample rate, are read as follows:

- "DC gain" is sum(taps), the table's own gain. The chain later stores each tap c as c(1+j);
  that factor is not part of the table.
- The passband [0, fp] swings around the nominal gain 1.0 with the stated peak-to-peak ripple,
  20*log10(max|H| / min|H|) over [0, fp]. DC sits at a ripple extreme: at 1 + delta when the DC
  figure is above 1.0, at 1 - delta when it is below.
- "-3 dB at f": the first frequency where |H| falls to 10^(-3/20), relative to 1.0.
- "60 dB from f1, 78 dB from f2": |H| <= 10^(-60/20) on [f1, 0.5] and |H| <= 10^(-78/20) on
  [f2, 0.5], again relative to 1.0.

Design. For each table the script solves the minimax (equiripple) problem as a linear program
over the free half of the symmetric taps: the passband stays within 1 +- delta on [0, fp], DC is
pinned to the required ripple extreme, |H| equals 10^(-3/20) exactly at the -3 dB figure, stays
above it from fp up to there and below it from there to f1 (so the figure is the first crossing),
and the stopband level t on [f2, 0.5] is minimised. On [f1, f2] the limit is tied to t by the
18 dB between the two stopband figures, so both stopband lines get the same margin (or, where the
length cannot reach 78 dB, it is a fixed level that keeps the 60 dB line with margin).
scipy.signal.remez solves the unpinned form of the same problem, but at these stopband depths its
alternation puts DC at the opposite ripple extreme from the one the figures ask for, and a
pinning band at DC makes its exchange diverge; the linear program gives the same kind of
equiripple optimum with DC and the -3 dB point as exact constraints.

delta is chosen per table inside the window that both the DC figure (+-0.002) and the ripple
figure allow: where the DC figure itself implies slightly more ripple than stated (the 0.5 dB
tables: 1.0297 means 0.516 dB), the window's midpoint keeps both lines.

Every table is then measured from its float taps, in double precision, on 2^16 + 1 points over
[0, 0.5] plus the band edges themselves, against every figure of its row; the script prints the
figures and exits with status 1 without writing anything when a line fails. The one accepted
exception is the 78 dB line of the /3 table, which 120 taps cannot reach with the rest of its row
(about 73.5 dB is the optimum); it is held to the floor stop78_floor_db instead.

Usage (from anywhere; Debian's python3 with python3-numpy and python3-scipy):
    /usr/bin/python3 tools/filterdesign/design_tables.py
The output depends only on the constants below, numpy and scipy: a rerun writes the same file.
"""

import math
import pathlib
import sys
from dataclasses import dataclass

import numpy as np
from scipy.optimize import brentq, linprog

REPO = pathlib.Path(__file__).resolve().parents[2]
OUTPUT = REPO / "engine" / "FilterTables.cpp"

HALF_POWER = 10.0 ** (-3.0 / 20.0)
DC_TOLERANCE = 0.002
F3_TOLERANCE = 0.0005
MEASURE_POINTS = 1 << 16  # grid intervals over [0, 0.5]
LP_POINTS_PER_TAP = 16  # design grid density over [0, 0.5]: about 32 points per ripple cycle


@dataclass(frozen=True)
class Table:
    array: str  # C++ name of the tap array
    table: str  # C++ name of its TFilterTable
    stage: str  # what the table is, for the comments
    taps: int
    down: int
    dc_gain: float
    f3: float  # -3 dB point
    ripple_db: float  # peak-to-peak over [0, fp]
    f60: float  # 60 dB from here
    f78: float  # 78 dB from here
    fp: float  # passband edge used for the design and for the ripple line
    # Limit on [f60, f78]: None ties it to the stopband level t (t * 10^(18/20)); a number fixes it
    # at that many dB, for a table whose length cannot give 78 dB.
    shoulder_db: float | None = None
    # Lowest level accepted for the 78 dB line where the length cannot reach it (None: 78 dB).
    stop78_floor_db: float | None = None
    # A table made as the cascade first(z) second(z^2) (the stage then runs as /2 by the short
    # first factor and /(down/2) by the second): the first factor's length, else None.
    first_taps: int | None = None


TABLES = [
    Table("Decim8Taps", "Decim8Table", "/8 prescaler stage", 252, 8,
          1.0297, 0.1118, 0.5, 0.1226, 0.1237, fp=0.1094),
    Table("Decim6Taps", "Decim6Table", "/6 prescaler stage", 378, 6,
          1.0299, 0.0745, 0.5, 0.0818, 0.0825, fp=0.0729, first_taps=12),
    Table("Decim4Taps", "Decim4Table", "/4 prescaler stage", 115, 4,
          1.1192, 0.1062, 2.1, 0.1238, 0.1250, fp=0.1030),
    # 120 taps cannot give 78 dB from 0.1666 with 2.1 dB ripple and -3 dB at 0.1505: the optimum
    # under these constraints is about 73.5 dB with 61 dB kept on [0.1657, 0.1666].
    Table("Decim3Taps", "Decim3Table", "/3 prescaler stage", 120, 3,
          0.8789, 0.1505, 2.1, 0.1657, 0.1666, fp=0.1485, shoulder_db=61.0,
          stop78_floor_db=73.0),
    Table("Decim2Taps", "Decim2Table", "/2 prescaler stage", 115, 2,
          1.1096, 0.2313, 1.9, 0.2487, 0.2500, fp=0.2290),
    Table("FinalTaps", "FinalTable", "final anti-alias filter (single rate)", 252, 1,
          0.9737, 0.3622, 0.46, 0.3726, 0.3738, fp=0.3597),
]


def ripple_to_delta(ripple_db):
    """Deviation delta whose band 1 +- delta spans ripple_db peak to peak."""
    ratio = 10.0 ** (ripple_db / 20.0)
    return (ratio - 1.0) / (ratio + 1.0)


def design_delta(t):
    """Passband deviation inside the window that both the DC and the ripple figure allow."""
    wanted = abs(t.dc_gain - 1.0)
    low = wanted - DC_TOLERANCE
    high = min(wanted + DC_TOLERANCE, ripple_to_delta(t.ripple_db))
    if low >= high:
        sys.exit(f"{t.array}: no passband deviation meets both the DC and the ripple figure")
    return 0.5 * (low + high)


def cosine_basis(taps, freqs):
    """Matrix mapping the first ceil(taps/2) taps of a symmetric filter to its amplitude A(f)."""
    half = (taps + 1) // 2
    centre = (taps - 1) / 2.0
    m = 2.0 * np.cos(2.0 * np.pi * np.outer(freqs, np.arange(half) - centre))
    if taps % 2:
        m[:, -1] = 1.0  # the centre tap of an odd length appears once
    return m


# The cascade's first factor: an even-length symmetric low-pass, within +-FIRST_DEVIATION of 1.0
# up to just past the stage's 78 dB edge, with the least level on the band that the second
# factor's images occupy (0.5 - f78 ... 0.5); the second factor then works against its shape.
FIRST_DEVIATION = 0.002


def design_first(t):
    taps = t.first_taps
    half = (taps + 1) // 2
    passband = np.linspace(0.0, t.f78 + 0.0005, 200)
    stopband = np.linspace(0.5 - t.f78, 0.5, 400)
    rows, bounds = [], []
    m = cosine_basis(taps, passband)
    rows += [np.hstack([m, np.zeros((len(passband), 1))]), np.hstack([-m, np.zeros((len(passband), 1))])]
    bounds += [np.full(len(passband), 1.0 + FIRST_DEVIATION), np.full(len(passband), -(1.0 - FIRST_DEVIATION))]
    m = cosine_basis(taps, stopband)
    rows += [np.hstack([m, -np.ones((len(stopband), 1))]), np.hstack([-m, -np.ones((len(stopband), 1))])]
    bounds += [np.zeros(len(stopband)), np.zeros(len(stopband))]
    cost = np.zeros(half + 1)
    cost[-1] = 1.0
    result = linprog(cost, A_ub=np.vstack(rows), b_ub=np.concatenate(bounds),
                     A_eq=np.hstack([cosine_basis(taps, np.array([0.0])), np.zeros((1, 1))]), b_eq=[1.0],
                     bounds=[(None, None)] * (half + 1), method="highs")
    if result.status != 0:
        sys.exit(f"{t.array}: first factor design failed: {result.message}")
    free = result.x[:half]
    first = np.concatenate([free, free[::-1]])
    return first.astype(np.float32)


def design(t):
    """The table's taps (float), its delta, and for a cascade the two factors (else None)."""
    delta = design_delta(t)
    dc_target = 1.0 + math.copysign(delta, t.dc_gain - 1.0)
    first = None
    if t.first_taps is None:
        length = t.taps

        def basis(freqs):
            return cosine_basis(t.taps, freqs)
    else:
        # H(f) = A(f) B(2f): linear in B's taps once A (in its float form) is fixed.
        first = design_first(t)
        length = (t.taps - t.first_taps) // 2 + 1
        first_half = first[:(t.first_taps + 1) // 2].astype(np.float64)

        def basis(freqs):
            shape = cosine_basis(t.first_taps, freqs) @ first_half
            return shape[:, None] * cosine_basis(length, 2.0 * freqs)
    half = (length + 1) // 2
    density = 2 * LP_POINTS_PER_TAP * t.taps  # points per unit of frequency

    def grid(a, b):
        return np.linspace(a, b, max(int((b - a) * density), 8))

    rows, bounds = [], []

    def limit(freqs, sign, bound, t_coefficient=0.0):
        # sign * A(f) - t_coefficient * t <= bound
        m = sign * basis(freqs)
        rows.append(np.hstack([m, np.full((len(freqs), 1), -t_coefficient)]))
        bounds.append(np.full(len(freqs), bound))

    passband = grid(0.0, t.fp)
    limit(passband, 1.0, 1.0 + delta)
    limit(passband, -1.0, -(1.0 - delta))
    upper_transition = grid(t.fp, t.f3)  # between the passband and the -3 dB point
    limit(upper_transition, 1.0, 1.0 + delta)
    limit(upper_transition, -1.0, -HALF_POWER)
    lower_transition = grid(t.f3, t.f60)  # below -3 dB until the 60 dB line starts
    limit(lower_transition, 1.0, HALF_POWER)
    limit(lower_transition, -1.0, 10.0 ** (-60.0 / 20.0))
    shoulder = grid(t.f60, t.f78)
    if t.shoulder_db is None:
        tie = 10.0 ** ((78.0 - 60.0) / 20.0)
        limit(shoulder, 1.0, 0.0, tie)
        limit(shoulder, -1.0, 0.0, tie)
    else:
        level = 10.0 ** (-t.shoulder_db / 20.0)
        limit(shoulder, 1.0, level)
        limit(shoulder, -1.0, level)
    stopband = grid(t.f78, 0.5)
    limit(stopband, 1.0, 0.0, 1.0)
    limit(stopband, -1.0, 0.0, 1.0)

    equalities = np.hstack([basis(np.array([0.0, t.f3])), np.zeros((2, 1))])
    cost = np.zeros(half + 1)
    cost[-1] = 1.0
    result = linprog(cost, A_ub=np.vstack(rows), b_ub=np.concatenate(bounds), A_eq=equalities,
                     b_eq=[dc_target, HALF_POWER], bounds=[(None, None)] * (half + 1),
                     method="highs")
    if result.status != 0:
        sys.exit(f"{t.array}: design failed: {result.message}")
    free = result.x[:half]
    taps = np.empty(length)
    taps[:half] = free
    taps[length - half:] = free[::-1]
    if first is None:
        return taps.astype(np.float32), delta, None
    second = taps.astype(np.float32)
    spread = np.zeros(2 * length - 1)
    spread[::2] = second
    product = np.convolve(first.astype(np.float64), spread)
    return product.astype(np.float32), delta, (first, second)


def magnitude_at(taps, f):
    n = np.arange(len(taps))
    return abs(np.sum(taps * np.exp(-2j * np.pi * f * n)))


def measure(t, taps32):
    """Figures of the float table, evaluated in double precision."""
    taps = taps32.astype(np.float64)
    freqs = np.arange(MEASURE_POINTS + 1) / (2.0 * MEASURE_POINTS)
    mag = np.abs(np.fft.rfft(taps, 2 * MEASURE_POINTS))
    edge = {f: magnitude_at(taps, f) for f in (t.fp, t.f60, t.f78)}
    passband = np.append(mag[freqs <= t.fp], edge[t.fp])
    first_below = int(np.argmax(mag < HALF_POWER))
    f3 = brentq(lambda f: magnitude_at(taps, f) - HALF_POWER, freqs[first_below - 1],
                freqs[first_below], xtol=1e-12)
    peak60 = max(mag[freqs >= t.f60].max(), edge[t.f60])
    peak78 = max(mag[freqs >= t.f78].max(), edge[t.f78])
    return {
        "length": len(taps32),
        "symmetric": bool(np.array_equal(taps32, taps32[::-1])),
        "dc": float(np.sum(taps)),
        "f3": f3,
        "ripple": 20.0 * math.log10(passband.max() / passband.min()),
        "stop60": -20.0 * math.log10(peak60),
        "stop78": -20.0 * math.log10(peak78),
    }


def check(t, m):
    """Lines of the row that the table misses, as texts."""
    failures = []
    if m["length"] != t.taps:
        failures.append(f"length {m['length']} instead of {t.taps}")
    if not m["symmetric"]:
        failures.append("taps not symmetric")
    if abs(m["dc"] - t.dc_gain) > DC_TOLERANCE:
        failures.append(f"DC gain {m['dc']:.5f} outside {t.dc_gain} +- {DC_TOLERANCE}")
    if abs(m["f3"] - t.f3) > F3_TOLERANCE:
        failures.append(f"-3 dB at {m['f3']:.5f} outside {t.f3} +- {F3_TOLERANCE}")
    if m["ripple"] > t.ripple_db:
        failures.append(f"ripple {m['ripple']:.3f} dB over {t.ripple_db} dB")
    if m["stop60"] < 60.0:
        failures.append(f"{m['stop60']:.2f} dB from {t.f60}, under 60 dB")
    floor78 = 78.0 if t.stop78_floor_db is None else t.stop78_floor_db
    if m["stop78"] < floor78:
        failures.append(f"{m['stop78']:.2f} dB from {t.f78}, under {floor78} dB")
    return failures


def literal(value):
    text = f"{float(value):.9g}"
    if not any(c in text for c in ".e"):
        text += ".0"
    return text + "f"


def table_source(t, taps32, m, factors=None):
    lines = [
        f"// {t.stage}: {t.taps} taps, down {t.down}, passband edge {t.fp:.4f}.",
        f"// Row:      DC gain {t.dc_gain}, -3 dB at {t.f3}, ripple {t.ripple_db} dB,",
        f"//           60 dB from {t.f60}, 78 dB from {t.f78}.",
        f"// Measured: DC gain {m['dc']:.5f}, -3 dB at {m['f3']:.5f}, ripple {m['ripple']:.3f} dB,",
        f"//           {m['stop60']:.1f} dB from {t.f60}, {m['stop78']:.1f} dB from {t.f78}.",
    ]
    if t.stop78_floor_db is not None:
        lines.append(f"// {t.taps} taps cannot reach 78 dB from {t.f78} with this ripple and -3 dB"
                     " point;")
        lines.append(f"// {m['stop78']:.1f} dB is the best such design gives.")
    lines.append(f"const float {t.array}[{t.taps}] = {{")
    values = [literal(v) for v in taps32]
    per_line = 5
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(values[i:i + per_line]) + ",")
    lines.append("};")
    lines.append(f"const TFilterTable {t.table} = {{{t.array}, {t.taps}, {t.down}}};")
    if factors is not None:
        first, second = factors
        name = t.array[:-len("Taps")]
        lines.append("")
        lines.append(f"// The same stage as the cascade {name}FirstTaps(z) {name}SecondTaps(z^2): its taps are the")
        lines.append("// product's, rounded to float.")
        for label, values32 in (("First", first), ("Second", second)):
            lines.append(f"const float {name}{label}Taps[{len(values32)}] = {{")
            values = [literal(v) for v in values32]
            for i in range(0, len(values), per_line):
                lines.append("    " + ", ".join(values[i:i + per_line]) + ",")
            lines.append("};")
    return "\n".join(lines)


def main():
    header = (f"{'table':<11} {'taps':>4} {'down':>4} {'delta':>8} {'DC gain':>16} "
              f"{'-3 dB at':>17} {'ripple dB':>13} {'dB from f60':>15} {'dB from f78':>15}")
    print(header)
    sections, all_failures = [], []
    for t in TABLES:
        taps32, delta, factors = design(t)
        m = measure(t, taps32)
        floor78 = 78.0 if t.stop78_floor_db is None else t.stop78_floor_db
        print(f"{t.array:<11} {t.taps:>4} {t.down:>4} {delta:>8.5f} "
              f"{m['dc']:>7.5f} ({t.dc_gain:>6}) {m['f3']:>8.5f} ({t.f3:>6}) "
              f"{m['ripple']:>5.3f} ({t.ripple_db:>4}) {m['stop60']:>6.2f} (>= 60) "
              f"{m['stop78']:>6.2f} (>= {floor78:g})")
        if t.stop78_floor_db is not None:
            print(f"  {t.array}: 78 dB from {t.f78} is out of reach at {t.taps} taps:"
                  f" {m['stop78']:.2f} dB, short by {78.0 - m['stop78']:.2f} dB")
        all_failures += [f"{t.array}: {text}" for text in check(t, m)]
        sections.append(table_source(t, taps32, m, factors))
    if all_failures:
        print("\n".join(all_failures), file=sys.stderr)
        sys.exit(1)
    source = "\n".join([
        "// Generated by tools/filterdesign/design_tables.py; do not edit by hand. Regenerate with",
        "//   /usr/bin/python3 tools/filterdesign/design_tables.py",
        "// Frequencies are fractions of the stage's input sample rate; levels are relative to the",
        "// nominal passband gain 1.0. DC gain is the sum of the taps.",
        "",
        '#include "engine/FilterTables.h"',
        "",
        "// clang-format off",
        "\n\n".join(sections),
        "// clang-format on",
        "",
    ])
    OUTPUT.write_text(source)
    print(f"wrote {OUTPUT.relative_to(REPO)}")


if __name__ == "__main__":
    main()
