#!/usr/bin/env python3
# Makes the golden vectors beside this script from the definitions of the blocks, not from our
# code: the oscillator's phasors, Kaiser-window low-pass taps, the QPSK31 encoder's phase steps
# and a whole BPSK31 transmission. Python 3 standard library only.
#
#   python3 tests/data/golden/make_golden.py           writes the files
#   python3 tests/data/golden/make_golden.py --check   fails if a file differs from its
#                                                            definition
# The files are checked in; golden_test.cpp compares the blocks with them (tolerances there).
import math
import os
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
VARICODE = os.path.join(HERE, "..", "..", "..", "src", "dsp", "tables", "varicode.tsv")


def varicode():
    words = {}
    with open(VARICODE, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    for cols in rows[1:]:  # after the header row
        words[int(cols[0])] = cols[2]
    return words


def air_bits(text, preamble, flush, postamble):
    """The bits on the air: zeros of preamble, each character's word and "00", zeros of flush,
    ones of postamble."""
    words = varicode()
    bits = [0] * preamble
    for ch in text.encode("latin-1"):
        bits += [int(b) for b in words[ch]] + [0, 0]
    return bits + [0] * flush + [1] * postamble


# --- The oscillator: e^{j·phase}, the phase summed exactly (rationals) over every sample --------
def nco():
    fs = 8000
    segments = [("1000", 300), ("1234.5678", 400), ("-321.25", 200), ("3999.5", 100)]
    lines = ["# Nco phasors at 8000 Hz: the frequency changes after each segment; phase 0 at sample 0",
             "# rate: %d" % fs,
             "# segments: " + " ".join("%s:%d" % s for s in segments),
             "# columns: real imag"]
    cycles = Fraction(0)
    for hz, count in segments:
        step = Fraction(hz) / fs
        for _ in range(count):
            frac = cycles - math.floor(cycles)
            p = 2.0 * math.pi * float(frac)
            lines.append("%.9f %.9f" % (math.cos(p), math.sin(p)))
            cycles += step
    return lines


# --- Kaiser-window low-pass (windowed sinc) -----------------------------------------------------
def bessel_i0(x):
    s, term, k = 1.0, 1.0, 1
    while term > 1e-17 * s:
        term *= (x / (2.0 * k)) ** 2
        s += term
        k += 1
    return s


def kaiser_lowpass(fs, cutoff, transition, stop_db):
    """The ideal low-pass impulse response sin(2π fc t)/(π t) under a Kaiser window (Kaiser's
    beta for the stop-band rejection, his length estimate N = (A - 7.95) / (14.26 Δf) made odd),
    scaled to unity gain at DC."""
    fc = cutoff / fs
    df = transition / fs
    n = int((stop_db - 7.95) / (14.26 * df)) | 1
    if stop_db > 50.0:
        beta = 0.1102 * (stop_db - 8.7)
    elif stop_db > 21.0:
        beta = 0.5842 * (stop_db - 21.0) ** 0.4 + 0.07886 * (stop_db - 21.0)
    else:
        beta = 0.0
    h = []
    for i in range(n):
        t = i - (n - 1) / 2.0
        sinc = 1.0 if t == 0 else math.sin(2.0 * math.pi * fc * t) / (2.0 * math.pi * fc * t)
        r = 2.0 * t / (n - 1)
        h.append(sinc * bessel_i0(beta * math.sqrt(max(0.0, 1.0 - r * r))) / bessel_i0(beta))
    total = sum(h)
    return [v / total for v in h]


# The designs the receiver makes at 31.25 Bd (band-pass index 1, the decimator) and at 250 Bd
# (narrowest band-pass), written out as plain numbers.
LOWPASS = {
    "lowpass_bpf_31baud.txt": (500.0, 46.875, 23.4375, 60.0),
    "lowpass_decimator_31baud.txt": (8000.0, 250.0, 225.0, 70.0),
    "lowpass_bpf_250baud.txt": (4000.0, 200.0, 100.0, 60.0),
}


def lowpass(name):
    fs, cutoff, transition, stop_db = LOWPASS[name]
    h = kaiser_lowpass(fs, cutoff, transition, stop_db)
    return ["# Kaiser-window low-pass taps, unity DC gain",
            "# rate: %r" % fs, "# cutoff: %r" % cutoff, "# transition: %r" % transition,
            "# stop: %r" % stop_db, "# taps: %d" % len(h)] + ["%.10e" % v for v in h]


# --- QPSK31's encoder: K = 5, rate 1/2, as a shift register of bits ------------------------------
def qpsk_phases():
    text = "QPSK31 de DQ9XKL\r\n"
    bits = air_bits(text, 32, 40, 32)
    history = [0, 0, 0, 0, 0]  # history[0] the newest bit, history[4] four bits back
    # G1 takes the newest bit and those 1, 2 and 4 back; G2 the newest and those 3 and 4 back.
    g1, g2 = (0, 1, 2, 4), (0, 3, 4)
    # Code symbol d = G1 + 2·G2 → phase change: 0 → 180°, 1 → -90°, 2 → 0°, 3 → +90°, written as
    # counter-clockwise quarter turns.
    quarter = {0: 2, 1: 3, 2: 0, 3: 1}
    lines = ["# QPSK31 phase steps of a whole over: 32 zeros, the text, 40 zeros, 32 ones",
             "# text: " + text.encode("unicode_escape").decode("ascii"),
             "# columns: bit quarter-turns (counter-clockwise, 0 to 3)"]
    for b in bits:
        history = [b] + history[:4]
        d = (sum(history[i] for i in g1) % 2) + 2 * (sum(history[i] for i in g2) % 2)
        lines.append("%d %d" % (b, quarter[d]))
    return lines


# --- A whole BPSK31 transmission -----------------------------------------------------------------
def bpsk_over():
    """PSK31 from its description: 32 symbols of preamble (the first rises from silence, the rest
    reverse), the text's words each with "00", 32 symbols of steady carrier, one symbol of fade;
    each symbol cross-fades the amplitude from the last value to the next with
    0.5 + 0.5·cos(π t / T); the carrier's phase is 0 at the first sample; peak -3 dBFS."""
    text = "hi"
    fs, baud, carrier, level_db = 8000, 31.25, 1000.0, -3.0
    sps = int(fs / baud)
    bits = air_bits(text, 32, 0, 32)
    amplitude = [0.0]  # before the first symbol
    sign = 1.0
    for k, b in enumerate(bits):
        if k > 0 and b == 0:
            sign = -sign
        amplitude.append(sign)
    amplitude.append(0.0)  # the fade
    peak = 10.0 ** (level_db / 20.0)
    lines = ["# A BPSK31 over of the text below at 8000 Hz, carrier 1000 Hz, -3 dBFS peak",
             "# text: " + text, "# rate: %d" % fs, "# baud: %r" % baud, "# carrier: %r" % carrier,
             "# level: %r" % level_db, "# samples: %d" % ((len(amplitude) - 1) * sps)]
    for k in range(1, len(amplitude)):
        a0, a1 = amplitude[k - 1], amplitude[k]
        for j in range(sps):
            w = 0.5 + 0.5 * math.cos(math.pi * j / sps)
            i = (k - 1) * sps + j
            lines.append("%.7f" % (peak * (a0 * w + a1 * (1.0 - w)) * math.cos(2.0 * math.pi * carrier * i / fs)))
    return lines


def files():
    out = {"nco_phasors.txt": nco(), "qpsk31_phases.txt": qpsk_phases(), "bpsk31_over.txt": bpsk_over()}
    for name in LOWPASS:
        out[name] = lowpass(name)
    return out


def main():
    check = "--check" in sys.argv[1:]
    bad = 0
    for name, lines in files().items():
        path = os.path.join(HERE, name)
        text = "\n".join(lines) + "\n"
        if check:
            with open(path, encoding="ascii") as f:
                if f.read() != text:
                    print("differs from its definition: " + name)
                    bad += 1
        else:
            with open(path, "w", encoding="ascii") as f:
                f.write(text)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
