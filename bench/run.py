#!/usr/bin/env python3
"""Times lumarc against two baselines on pictures of several sizes.

    bench/run.py BUILD_DIR [ROUNDS] [PICTURE...]

PICTURE names the pictures to time, by their names below (8x8.png,
256x240.png, ...): `bench/run.py build 31 8x8.png 128x128.png 256x240.png`
times only the small pictures, and counts instructions only for those of
them in CALLGRIND. Without one, every picture is timed.

With LUMARC_OTHER=PROGRAM in the environment, each lumarc command is also
timed with that program, in the same rounds, as LABEL~ (another build of
lumarc, say the one before a change): both sides then meet the same machine.

For each picture, one interleaved run: every round runs each command once,
so that a slow spell of the machine hits all of them alike, and in a new
random order, because a command run just after another pays for some of the
work the kernel does after that one has exited (here up to 2 ms). Prints
median and minimum wall time, the ratio of each encoding's median to the
load-only baseline's, and peak resident memory; then how the tile budget's
time grows with the distinct tiles, and fit's time over auto's on a picture
that fits; then instruction counts from callgrind, which do not drift with
the machine's load. It measures; it never fails on a figure."""
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# lumarc's words for each command; {picture} is the picture timed, {out} a
# name for outputs, {work} the folder of the pictures.
ENCODINGS = [(o, [o, "{picture}", "{out}" + o]) for o in ("-r", "-c", "-s")]
RAW = ("-r", ["-r", "{picture}", "{out}.chr"])
BACKGROUND = ("bg", ["-r", "--unique", "--nametable", "{out}.nam", "--attributes", "{out}.atr",
                     "{picture}", "{out}.chr"])
# A screen packed for neslib's vram_unrle, as a game stores it.
SCREEN_RLE = ("rle", ["-r", "--unique", "--rle", "--screen", "{out}.rle", "{picture}",
                      "{out}.chr"])
UNIQUE = ("un+nt", ["-r", "--unique", "--nametable", "{out}.nam", "{picture}", "{out}.chr"])
# A level as a scroller loads it: metatiles and the map that places them.
LEVEL = ("mt+mp", ["-r", "--metatiles", "{out}.mt", "--map", "{out}.map", "{picture}",
                   "{out}.chr"])
SPRITES = ("8x16", ["-r", "--order", "8x16", "{picture}", "{out}.chr"])
PREVIEW = ("prev", ["-r", "--preview", "{out}.png", "{picture}", "{out}.chr"])
# --colors on RGB backgrounds drawn in the NES colours of four sub-palettes.
COLORS_LIST = "0f,16,27,30/0f,1a,2a,0a/0f,12,22,32/0f,14,24,34"
COLORS = ("col", ["-r", "--colors", COLORS_LIST, "--attributes", "{out}.atr", "{picture}",
                  "{out}.chr"])
COLORS_BG = ("colbg", ["-r", "--colors", COLORS_LIST, "--unique", "--nametable", "{out}.nam",
                       "--attributes", "{out}.atr", "--palette", "{out}.pal", "{picture}",
                       "{out}.chr"])
# The same with the sub-palettes found (--colors auto). Found, the second
# one's colours come dark to light, in another order than drawn, where no
# tiles are kept; with --unique, in the order that keeps the fewest tiles:
# the 200 drawn (342 dark to light, more than a nametable's 256, hence no
# --nametable, so that a build from before times alike).
AUTO = ("auto", ["-r", "--colors", "auto", "--attributes", "{out}.atr", "{picture}", "{out}.chr"])
AUTO_BG = ("autbg", ["-r", "--colors", "auto", "--unique", "--attributes", "{out}.atr",
                     "--palette", "{out}.pal", "{picture}", "{out}.chr"])
# The order of colours for the fewest tiles alone: 8x8 units, distinct tiles.
AUTO_UNIQUE = ("autun", ["-r", "--colors", "auto", "--unique", "{picture}", "{out}.chr"])
# The worst picture for the search: refused (status 1) once every backdrop
# has failed and the group that proves it is found.
AUTO_WORST = ("worst", ["-r", "--colors", "auto", "{picture}", "{out}.chr"], 1)
# Noise, as a photo is: refused (status 1) at its first row of tiles, by
# --colors auto and by a list alike, with a few far-colour lines.
NOISE = [("nauto", ["-r", "--colors", "auto", "{picture}", "{out}.chr"], 1),
         ("nlist", ["-r", "--colors", "0f,16", "{picture}", "{out}.chr"], 1)]
# Fitting a picture that breaks the limits: the title screen as a game
# stores it, within one bank; a photo-like picture's colours alone.
TITLE = ("title", ["-r", "--colors", "fit", "--max-tiles", "256", "--unique", "--screen",
                   "{out}.scr", "--palette", "{out}.pal", "{picture}", "{out}.chr"])
FIT = ("fit", ["-r", "--colors", "fit", "{picture}", "{out}.chr"])
# A picture that already fits: fit must cost about what auto does.
FIT_BG = ("fitbg", ["-r", "--colors", "fit", "--unique", "--attributes", "{out}.atr",
                    "--palette", "{out}.pal", "{picture}", "{out}.chr"])
# A tile budget on levels of 500 to 4000 distinct tiles (mt256), beside
# keeping them all (un): the difference is the budget's own time.
BUDGET = [("un", ["-r", "--unique", "{picture}", "{out}.chr"]),
          ("mt256", ["-r", "--unique", "--max-tiles", "256", "{picture}", "{out}.chr"])]
GROWTH = ["tiles500.png", "tiles1000.png", "tiles2000.png", "tiles3000.png", "tiles4000.png"]
# A sheet of 32x32 frames as metasprites, in each encoding.
SHEET = [("ms" + o, [o, "--metasprites", "{out}.ms" + o, "--frame", "32x32", "{picture}",
                     "{out}" + o]) for o in ("-r", "-c", "-s")]
# An 8 KiB CHR file, a whole NROM game's worth, drawn as a picture: no
# picture is loaded, so it is timed against loading the 256x240 one.
REVERSE = ("rev", ["--reverse", "{work}/8k.chr", "{out}-back.png"])
# Each picture with the lumarc commands timed on it, beside noop and load.
PICTURES = [
    ("8x8.png", ENCODINGS),
    ("128x128.png", ENCODINGS),
    ("256x240.png", ENCODINGS + [REVERSE]),
    ("1024x1024.png", ENCODINGS + [PREVIEW]),
    ("4096x4096.png", ENCODINGS + [SPRITES]),
    ("4096x4096.bmp", ENCODINGS),
    ("bg256x240.png", [RAW, BACKGROUND, SCREEN_RLE]),
    ("bg4096x4096.png", [RAW, UNIQUE]),
    ("lv256x240.png", [LEVEL]),
    ("lv4096x4096.png", [UNIQUE, LEVEL]),
    ("rgb256x240.png", [COLORS_BG, AUTO_BG, AUTO_UNIQUE, FIT_BG]),
    ("rgb4096x4096.png", [COLORS, AUTO, AUTO_UNIQUE]),
    ("worst4096x4096.png", [AUTO_WORST]),
    ("noise4096x4096.png", NOISE),
    ("ms1024x1024.png", SHEET),
    ("title256x240.png", [TITLE]),
    ("photo1024x1024.png", [FIT]),
] + [(name, BUDGET) for name in GROWTH]
# Pictures whose instructions callgrind counts, with the commands counted.
CALLGRIND = [("8x8.png", ENCODINGS), ("1024x1024.png", ENCODINGS),
             ("ms1024x1024.png", SHEET)]


def measure(argv, expected=0):
    """Wall time in ms and peak RSS in MiB of one run, output discarded; the
    run must end with the status expected."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = (time.perf_counter() - start) * 1000.0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != expected:
        sys.exit(f"{' '.join(argv)} ended with status {proc.returncode}, not {expected}")
    return elapsed, usage.ru_maxrss / 1024.0


def commands(build, picture, out, timed):
    lumarc = os.path.join(build, "lumarc")
    work = os.path.dirname(picture)
    programs = [("", lumarc)]
    if os.environ.get("LUMARC_OTHER"):
        programs.append(("~", os.environ["LUMARC_OTHER"]))
    # A command may name the status it ends with (a refusal); else 0.
    return [
        ("noop", [os.path.join(build, "bench", "bench_noop")], 0),
        ("load", [os.path.join(build, "bench", "bench_load"), picture], 0),
    ] + [(label + mark, [program] + [word.format(picture=picture, out=out + mark, work=work)
                                     for word in words], rest[0] if rest else 0)
         for label, words, *rest in timed for mark, program in programs]


def instructions(argv):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                            + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected\s*:\s*(\d+)", result.stderr)
    return int(found.group(1)) if found else None


def growth(build, work, out, names, medians):
    """How the budget's time grows with the distinct tiles: for each level,
    its distinct tiles (counted from --unique's output), the medians of
    mt256 and un, the budget's own time (their difference) and that time's
    ratio to the level before's."""
    if not names:
        return
    print(f"\n--max-tiles 256 by distinct tiles (ms, medians; budget = mt256 - un)")
    print(f"{'distinct':>8} {'mt256':>8} {'un':>8} {'budget':>8} {'x prev':>7}")
    previous = None
    for name in names:
        picture = os.path.join(work, name)
        subprocess.run([os.path.join(build, "lumarc"), "-r", "--unique", picture, out + ".count"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        distinct = os.path.getsize(out + ".count") // 16
        budget = medians[name]["mt256"] - medians[name]["un"]
        ratio = f"{budget / previous:7.2f}" if previous and previous > 0 else f"{'':>7}"
        print(f"{distinct:8d} {medians[name]['mt256']:8.1f} {medians[name]['un']:8.1f}"
              f" {budget:8.1f} {ratio}")
        previous = budget


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 31
    chosen = sys.argv[3:] or [name for name, _ in PICTURES]
    unknown = [name for name in chosen if name not in dict(PICTURES)]
    if unknown:
        sys.exit(f"no such picture: {' '.join(unknown)}; the pictures are "
                 + " ".join(name for name, _ in PICTURES))
    work = tempfile.mkdtemp(prefix="lumarc-bench-")
    try:
        subprocess.run([os.path.join(build, "bench", "bench_pictures"), work], check=True)
        out = os.path.join(work, "out")
        print(f"{rounds} interleaved rounds per picture; times in ms, memory in MiB (peak RSS)")
        print(f"{'picture':<16} {'command':<6} {'median':>8} {'min':>8} {'x load':>7}"
              f" {'peak':>7} {'x load':>7}")
        medians = {}
        for name, timed in (p for p in PICTURES if p[0] in chosen):
            picture = os.path.join(work, name)
            cmds = commands(build, picture, out, timed)
            times = {label: [] for label, _, _ in cmds}
            peaks = {label: 0.0 for label, _, _ in cmds}
            # Big pictures take long; fewer rounds still give a steady median.
            n = rounds if os.path.getsize(picture) < 1 << 20 else max(5, rounds // 3)
            order = random.Random(name)  # the same orders on every run
            for _ in range(n):
                for label, argv, status in order.sample(cmds, len(cmds)):
                    ms, rss = measure(argv, status)
                    times[label].append(ms)
                    peaks[label] = max(peaks[label], rss)
            load_median = statistics.median(times["load"])
            medians[name] = {label: statistics.median(times[label]) for label, _, _ in cmds}
            for label, _, _ in cmds:
                median = statistics.median(times[label])
                print(f"{name:<16} {label:<6} {median:8.1f} {min(times[label]):8.1f}"
                      f" {median / load_median:7.2f} {peaks[label]:7.1f}"
                      f" {peaks[label] / peaks['load']:7.2f}")
        growth(build, work, out, [name for name in GROWTH if name in medians], medians)
        if "fitbg" in medians.get("rgb256x240.png", {}):
            fits = medians["rgb256x240.png"]
            print(f"\nA picture that fits, fitbg / autbg: {fits['fitbg'] / fits['autbg']:.2f}")
        if shutil.which("valgrind"):
            print("\ncallgrind instruction counts (millions)")
            for name, counted in (c for c in CALLGRIND if c[0] in chosen):
                picture = os.path.join(work, name)
                counts = {label: instructions(argv)
                          for label, argv, _ in commands(build, picture, out, counted)}
                print(f"{name:<16} " + "  ".join(
                    f"{label} {count / 1e6:.1f}" if count else f"{label} ?"
                    for label, count in counts.items()))
        else:
            print("\nvalgrind is not installed: no instruction counts")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
