#!/usr/bin/env python3
"""Draws the manual's plots from what the built renderer reports and renders.

Every curve comes from tambrel_render: one-repeat responses through --response-csv, the
repeats of a click, Ping-pong and Ducking from renders through the built VST3; the water's
curves are the model's own responses at each temperature and depth below the surface. Run by
tools/manual/make-pictures.sh.
"""
import argparse
import csv
import math
import os
import re
import subprocess
import sys
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.mlab  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

SAMPLE_RATE = 48000
DPI = 100
FREQ_TICKS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
FLOOR_DB = -120

# Sweeps of one control, the others at their defaults (depth 0.4 m, size 1 mm, fizz 0.03 %).
SWEEPS = [
    ("depth", "Depth", "m", [0.02, 0.05, 0.1, 0.2, 0.4, 0.7, 1.0]),
    ("size", "Bubble size", "mm", [0.3, 0.5, 0.8, 1.0, 1.5, 2.0, 2.5]),
    ("fizz", "Fizz", "%", [0.005, 0.01, 0.02, 0.03, 0.06, 0.1, 0.2]),
]

# The water: temperature and depth below the surface, the medium at its defaults.
WATER_TEMPERATURES_C = [0, 20, 40, 60, 80]
WATER_BELOW_SURFACE_M = [0, 10, 25, 50, 100]

CLICK_DELAY_MS = 250
CLICK_FEEDBACK = 60
CLICK_REPEATS = 3

# Ping-pong: a centred click, its echoes on alternate sides.
PING_DELAY_MS = 250
PING_FEEDBACK = 60
PING_REPEATS = 5

# Ducking: three played phrases of noise at -12 dBFS, then silence.
DUCK_DELAY_MS = 250
DUCK_FEEDBACK = 60
DUCK_LEVEL_DBFS = -12
DUCK_PHRASES_S = [(0.0, 0.6), (0.9, 1.5), (1.8, 2.4)]
DUCK_SECONDS = 4.0
ENVELOPE_MS = 10


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(args), result.stdout, result.stderr))
    return result.stdout


def response(render, work, name, settings=(), preset=None):
    path = os.path.join(work, name + ".csv")
    args = [render]
    if preset:
        args += ["--preset", preset]
    for s in settings:
        args += ["--set", s]
    run(args + ["--response-csv", path])
    with open(path) as f:
        rows = list(csv.DictReader(f))
    return (np.array([float(r["frequency_hz"]) for r in rows]),
            np.array([float(r["response_db"]) for r in rows]))


def style_response_axes(ax, small=False):
    ax.set_xscale("log")
    ax.set_xlim(20, 20000)
    ax.set_ylim(FLOOR_DB - 3, 6)
    ax.set_xticks(FREQ_TICKS)
    ax.set_xticklabels(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"])
    ax.set_yticks(range(0, FLOOR_DB - 1, -20 if not small else -40))
    ax.grid(True, which="major", color="#d0d7d8", linewidth=0.6)
    ax.minorticks_off()
    if not small:
        ax.set_xlabel("frequency (Hz)")
        ax.set_ylabel("level after one repeat (dB)")


def sweep_pictures(render, work, out):
    written = []
    for pid, label, unit, values in SWEEPS:
        fig, ax = plt.subplots(figsize=(9, 4.6), dpi=DPI)
        colours = plt.cm.viridis(np.linspace(0.0, 0.9, len(values)))
        for value, colour in zip(values, colours):
            f, db = response(render, work, "%s-%g" % (pid, value), ["%s=%g" % (pid, value)])
            ax.plot(f, db, color=colour, linewidth=1.8, label="%g %s" % (value, unit))
        style_response_axes(ax)
        others = ", ".join(t for t in ["Depth 0.4 m", "Bubble size 1 mm", "Fizz 0.03 %"]
                           if not t.startswith(label))
        ax.set_title("One repeat for %s from %g to %g %s (%s)" % (label, values[0], values[-1], unit, others),
                     fontsize=11)
        ax.legend(title=label, loc="lower left", fontsize=9, title_fontsize=9, ncol=2)
        fig.tight_layout()
        path = os.path.join(out, "sweep-%s.png" % pid)
        fig.savefig(path)
        plt.close(fig)
        written.append(path)
    return written


def gap_hz(f, db):
    """The frequency where one repeat takes the most away: the bottom of the gap, between the
    curve's points by a parabola through the lowest three (in log frequency)."""
    i = int(np.clip(np.argmin(db), 1, len(db) - 2))
    x = np.log(f[i - 1:i + 2])
    a, b, _ = np.polyfit(x, db[i - 1:i + 2], 2)
    return float(np.exp(-b / (2 * a))) if a > 0 else float(f[i])


def water_picture(render, work, out):
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.4), dpi=DPI)
    panels = [
        (axes[0], "temperature", WATER_TEMPERATURES_C, "%g \u00b0C", "Temperature (0 m below the surface; 2 to 10 kHz)",
         plt.cm.coolwarm),
        (axes[1], "pressureDepth", WATER_BELOW_SURFACE_M, "%g m", "Below surface (20 \u00b0C)", plt.cm.viridis),
    ]
    for ax, pid, values, unit, title, cmap in panels:
        colours = cmap(np.linspace(0.0, 1.0 if cmap is plt.cm.coolwarm else 0.9, len(values)))
        for value, colour in zip(values, colours):
            f, db = response(render, work, "water-%s-%g" % (pid, value), ["%s=%g" % (pid, value)])
            gap = gap_hz(f, db)
            ax.plot(f, db, color=colour, linewidth=1.8, label=(unit + ": gap %.0f Hz") % (value, gap))
            ax.axvline(gap, color=colour, linewidth=0.8, linestyle=":")
        style_response_axes(ax)
        if pid == "temperature":
            # A subtle move: the gap's neighbourhood only.
            ax.set_xlim(2000, 10000)
            ax.set_xticks([2000, 3000, 4000, 5000, 7000, 10000])
            ax.set_xticklabels(["2k", "3k", "4k", "5k", "7k", "10k"])
            ax.set_ylim(-90, 3)
        ax.set_title(title, fontsize=11)
        ax.legend(loc="lower left", fontsize=8)
    fig.suptitle("How the water moves the gap: one repeat, Depth 0.4 m, Bubble size 1 mm, Fizz 0.03 %",
                 fontsize=11)
    fig.tight_layout()
    path = os.path.join(out, "water.png")
    fig.savefig(path)
    plt.close(fig)
    return [path]


def write_click(path, seconds, channels=1):
    samples = np.zeros((int(seconds * SAMPLE_RATE), channels))
    samples[0, :] = 0.9
    write_wav(path, samples)


def write_wav(path, samples):
    """16-bit WAV of a (frames, channels) array in -1..1."""
    ints = np.round(np.clip(samples, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(ints.tobytes())


def read_wav(path):
    channels, rate = read_wav_channels(path)
    return channels[:, 0], rate


def read_wav_channels(path):
    with wave.open(path, "rb") as w:
        width, channels, rate = w.getsampwidth(), w.getnchannels(), w.getframerate()
        raw = np.frombuffer(w.readframes(w.getnframes()), dtype=np.uint8)
    if width != 3:
        sys.exit("expected 24-bit output from tambrel_render, got %d bytes per sample" % width)
    triples = raw.reshape(-1, 3).astype(np.int32)
    values = triples[:, 0] | (triples[:, 1] << 8) | (triples[:, 2] << 16)
    values = np.where(values >= 1 << 23, values - (1 << 24), values)
    return values.reshape(-1, channels) / float(1 << 23), rate


def envelope_db(signal, rate, floor_db=-90):
    """RMS level over ENVELOPE_MS windows, in dBFS, and the windows' centre times."""
    hop = int(rate * ENVELOPE_MS / 1000)
    frames = len(signal) // hop
    blocks = signal[: frames * hop].reshape(frames, hop)
    rms = np.sqrt(np.mean(blocks ** 2, axis=1))
    return (np.arange(frames) + 0.5) * hop / rate, np.maximum(20 * np.log10(np.maximum(rms, 1e-12)), floor_db)


def pingpong_picture(render, work, out):
    dry, wet = os.path.join(work, "click-stereo.wav"), os.path.join(work, "pingpong-wet.wav")
    seconds = (PING_REPEATS + 0.6) * PING_DELAY_MS / 1000
    write_click(dry, seconds, channels=2)
    run([render, "--no-progress", "--set", "stereo=1", "--set", "time=%d" % PING_DELAY_MS,
         "--set", "feedback=%d" % PING_FEEDBACK, "--set", "mix=100", dry, wet])
    audio, rate = read_wav_channels(wet)
    if audio.shape[1] != 2:
        sys.exit("expected stereo output from tambrel_render, got %d channels" % audio.shape[1])

    fig, axes = plt.subplots(2, 1, figsize=(11, 4.6), dpi=DPI, sharex=True, sharey=True)
    times_ms = np.arange(len(audio)) * 1000.0 / rate
    for channel, (ax, name, colour) in enumerate(zip(axes, ["left", "right"], ["#1d6f66", "#b5651d"])):
        ax.plot(times_ms, audio[:, channel], color=colour, linewidth=0.8)
        for k in range(1, PING_REPEATS + 1):
            ax.axvline(k * PING_DELAY_MS, color="#d0d7d8", linewidth=0.8, zorder=0)
        ax.set_ylabel("%s\n(amplitude)" % name)
        ax.grid(False)
    axes[0].set_xlim(0, seconds * 1000)
    axes[-1].set_xlabel("time after the click (ms)")
    axes[-1].set_xticks([k * PING_DELAY_MS for k in range(PING_REPEATS + 1)])
    fig.suptitle("Ping-pong: a centred click, Time %d ms, Feedback %d %%, Mix 100 %%: each repeat on the other side"
                 % (PING_DELAY_MS, PING_FEEDBACK), fontsize=11)
    fig.tight_layout()
    path = os.path.join(out, "pingpong.png")
    fig.savefig(path)
    plt.close(fig)
    return [path]


def duck_input():
    """Stereo noise phrases at DUCK_LEVEL_DBFS RMS with 5 ms fades, silence between and after."""
    rng = np.random.default_rng(27)
    frames = int(DUCK_SECONDS * SAMPLE_RATE)
    mono = np.zeros(frames)
    fade = int(0.005 * SAMPLE_RATE)
    for start, end in DUCK_PHRASES_S:
        a, b = int(start * SAMPLE_RATE), int(end * SAMPLE_RATE)
        burst = rng.standard_normal(b - a) * 10 ** (DUCK_LEVEL_DBFS / 20)
        ramp = np.minimum(1, np.minimum(np.arange(b - a), np.arange(b - a)[::-1]) / fade)
        mono[a:b] = burst * ramp
    return np.stack([mono, mono], axis=1)


def ducking_picture(render, work, out):
    dry = os.path.join(work, "phrases.wav")
    samples = duck_input()
    write_wav(dry, samples)
    t_in, level_in = envelope_db(samples[:, 0], SAMPLE_RATE)

    fig, ax = plt.subplots(figsize=(11, 4.6), dpi=DPI)
    ax.fill_between(t_in, level_in, -90, color="#c8ccd0", label="input", zorder=1)
    for duck, colour, style in [(100, "#1d6f66", "-"), (0, "#5c677d", "--")]:
        wet = os.path.join(work, "duck-%d.wav" % duck)
        run([render, "--no-progress", "--set", "duck=%d" % duck, "--set", "time=%d" % DUCK_DELAY_MS,
             "--set", "feedback=%d" % DUCK_FEEDBACK, "--set", "mix=100", dry, wet])
        audio, rate = read_wav_channels(wet)
        t, level = envelope_db(audio[:, 0], rate)
        ax.plot(t, level, color=colour, linestyle=style, linewidth=1.6, label="echoes, Duck %d %%" % duck, zorder=2)
    ax.set_xlim(0, DUCK_SECONDS)
    ax.set_ylim(-80, 0)
    ax.set_xlabel("time (s)")
    ax.set_ylabel("level (dBFS, %d ms RMS)" % ENVELOPE_MS)
    ax.grid(True, color="#d0d7d8", linewidth=0.6)
    ax.legend(loc="upper right", fontsize=9)
    ax.set_title("Ducking: noise phrases at %d dBFS; Time %d ms, Feedback %d %%, Mix 100 %% (echoes only)"
                 % (DUCK_LEVEL_DBFS, DUCK_DELAY_MS, DUCK_FEEDBACK), fontsize=11)
    fig.tight_layout()
    path = os.path.join(out, "ducking.png")
    fig.savefig(path)
    plt.close(fig)
    return [path]


def click_picture(render, work, out):
    dry, wet = os.path.join(work, "click.wav"), os.path.join(work, "click-wet.wav")
    write_click(dry, 1.2)
    run([render, "--no-progress", "--set", "time=%d" % CLICK_DELAY_MS, "--set", "feedback=%d" % CLICK_FEEDBACK,
         "--set", "mix=100", dry, wet])
    audio, rate = read_wav(wet)

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.4), dpi=DPI, gridspec_kw={"width_ratios": [1.1, 1]})

    shown = audio[: int(rate * (CLICK_REPEATS + 0.6) * CLICK_DELAY_MS / 1000)]
    spec, freqs, times = matplotlib.mlab.specgram(shown, NFFT=1024, Fs=rate, noverlap=896,
                                                  window=np.hanning(1024))
    level = 10 * np.log10(np.maximum(spec, 1e-30) / spec.max())  # 0 dB: the loudest cell
    image = left.pcolormesh(times, freqs, level, cmap="magma", vmin=-100, vmax=0, shading="auto")
    fig.colorbar(image, ax=left, label="dB (loudest = 0)")
    left.set_ylim(0, 16000)
    left.set_yticks([0, 2000, 4000, 6000, 8000, 12000, 16000])
    left.set_yticklabels(["0", "2k", "4k", "6k", "8k", "12k", "16k"])
    left.set_xlabel("time (s)")
    left.set_ylabel("frequency (Hz)")
    left.set_title("Spectrogram: the repeats of a click, every %d ms" % CLICK_DELAY_MS, fontsize=11)

    colours = ["#1f77b4", "#d62728", "#2ca02c"]
    window_ms = (-20, 60)  # around each arrival: the smear lies mostly after it
    length = int(rate * (window_ms[1] - window_ms[0]) / 1000)
    nfft = 1 << int(math.ceil(math.log2(length * 4)))
    for k in range(1, CLICK_REPEATS + 1):
        start = int(rate * (k * CLICK_DELAY_MS + window_ms[0]) / 1000)
        segment = audio[start:start + length]
        spectrum = np.abs(np.fft.rfft(segment, nfft))
        freqs = np.fft.rfftfreq(nfft, 1.0 / rate)
        db = 20 * np.log10(np.maximum(spectrum, 1e-7) / 0.9)
        keep = freqs >= 20
        right.plot(freqs[keep], db[keep], color=colours[k - 1], linewidth=1.3,
                   label="repeat %d (%d ms)" % (k, k * CLICK_DELAY_MS))
    style_response_axes(right)
    right.set_ylim(-125, 6)
    right.set_ylabel("level (dB, click = 0)")
    right.set_title("Spectra of the first three repeats", fontsize=11)
    right.legend(loc="lower left", fontsize=9)
    fig.suptitle("Time %d ms, Feedback %d %%, Mix 100 %%, Depth 0.4 m, Bubble size 1 mm, Fizz 0.03 %%"
                 % (CLICK_DELAY_MS, CLICK_FEEDBACK), fontsize=10)
    fig.tight_layout()
    path = os.path.join(out, "click-repeats.png")
    fig.savefig(path)
    plt.close(fig)
    return [path]


def factory_presets(render):
    listing = run([render, "--list-presets"])
    names, in_factory = [], False
    for line in listing.splitlines():
        if line.startswith("Factory presets"):
            in_factory = True
        elif not line.startswith("  "):
            in_factory = False
        elif in_factory:
            names.append(re.split(r"\s{2,}", line.strip())[0])
    if not names:
        sys.exit("tambrel_render --list-presets listed no factory presets")
    return names


def preset_settings(render, work, name):
    """The values the renderer applies for a preset, from its own report."""
    out = run([render, "--preset", name, "--response-csv", os.path.join(work, "preset.csv")])
    match = re.search(r"with the --set values:(.*)", out)
    return dict(item.split("=", 1) for item in match.group(1).split()) if match else {}


NOTE_NAMES = ["1/16", "1/8T", "1/8", "1/8.", "1/4T", "1/4", "1/4.", "1/2", "1/1"]


def preset_picture(render, work, out):
    names = factory_presets(render)
    columns = 3
    rows = int(math.ceil(len(names) / columns))
    fig, axes = plt.subplots(rows, columns, figsize=(11, 2.3 * rows + 0.4), dpi=DPI, sharex=True, sharey=True)
    for index, ax in enumerate(axes.flat):
        if index >= len(names):
            ax.axis("off")
            continue
        name = names[index]
        values = preset_settings(render, work, name)
        f, db = response(render, work, "preset-%d" % index, preset=name)
        ax.fill_between(f, db, FLOOR_DB - 3, color="#2a9d8f", alpha=0.25)
        ax.plot(f, db, color="#1d6f66", linewidth=1.5)
        style_response_axes(ax, small=True)
        delay = ("%s (sync)" % NOTE_NAMES[int(float(values.get("note", 5)))] if float(values.get("sync", 0)) > 0.5
                 else "%g ms" % float(values.get("time", 0)))
        ax.set_title(name, fontsize=10, fontweight="bold", loc="left")
        ax.text(0.02, 0.04, "%s, fb %g %%\n%g m, %g mm, %g %%" % (
            delay, float(values.get("feedback", 0)), float(values.get("depth", 0)), float(values.get("size", 0)),
            float(values.get("fizz", 0))), transform=ax.transAxes, ha="left", va="bottom", fontsize=8,
            bbox=dict(facecolor="white", alpha=0.8, edgecolor="none", pad=1.5))
    for ax in axes[-1]:
        ax.set_xlabel("Hz", fontsize=9)
    for ax in axes[:, 0]:
        ax.set_ylabel("dB", fontsize=9)
    fig.suptitle("One-repeat response of each factory preset (delay, feedback; depth, bubble size, fizz)",
                 fontsize=11)
    fig.tight_layout()
    path = os.path.join(out, "presets.png")
    fig.savefig(path)
    plt.close(fig)
    return [path]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--render", required=True, help="the built tambrel_render")
    parser.add_argument("--work", required=True, help="scratch directory")
    parser.add_argument("--out", required=True, help="where the PNGs go")
    makers = {"sweeps": sweep_pictures, "click": click_picture, "presets": preset_picture,
              "pingpong": pingpong_picture, "ducking": ducking_picture, "water": water_picture}
    parser.add_argument("--only", nargs="+", choices=list(makers), default=list(makers),
                        help="draw only these pictures (default: all)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    written = []
    for name in args.only:
        written += makers[name](args.render, args.work, args.out)
    for path in written:
        print("wrote", path)


if __name__ == "__main__":
    main()
