#!/usr/bin/env python3
"""Whole-process benchmark of vyrkconvert against its peers and the floors.

Every case is one process, forked by a small launcher (launch.cpp) and reaped with
wait4, so the wall time covers start-up, reading, building the tree, writing and exit,
and the peak resident set comes from the kernel (ru_maxrss). The cases run interleaved: each
round runs every case of every size once, in a shuffled order (the sizes of one case
back to back), and each ratio is taken within a round before the median over the rounds
is formed. A first, untimed round
warms the page cache and compares every output with the document it should equal.

Two machines are measured, each a mode of every case alike, peers and floors included:
"settled", where the runs follow each other on an otherwise quiet machine, and "used",
where before every measured run another program (memory_user.cpp) touches and frees a
few GB, as on a machine in use. Each round runs one pass per mode; ratios are taken
within a mode and a round.

The results go to the build folder (DIR/suite/results.md, suite.svg, suite-used.svg and
a JSON file of every run); with --update-doc also to doc/bench/, the committed results.

Usage: suite.py --build DIR [--rounds N] [--machine settled|used|both] [--used-mb MB] [--cpu N]
                [--update-doc] [MB ...]   (run.sh builds and calls this)
"""

import argparse
import datetime
import filecmp
import json
import math
import os
import random
import statistics
import subprocess
import sys

MiB = 1 << 20
LAUNCHER = None  # bench/suite/launch.cpp, built next to the other programs
MODES = ("settled", "used")

# The Boost.PropertyTree format nearest to each of ours.
NEAREST_PTREE = {
    "funxml": "ptree-xml",
    "simplexml": "ptree-xml",
    "funtxt": "ptree-info",
    "parens": "ptree-info",
    "wesnoth": "ptree-info",
    "compact": "ptree-info",
    "json": "ptree-json",
}


class Case:
    def __init__(self, name, size, argv, input_path=None, output_path=None, expect=None,
                 kind="vyrk"):
        self.name = name
        self.size = size  # MB of compact, or None for the start-up cases
        self.argv = argv
        self.input_path = input_path
        self.output_path = output_path
        self.expect = expect  # a file the output should equal byte for byte
        self.kind = kind  # vyrk, peer, floor, startup
        self.times = {m: [] for m in MODES}  # wall seconds, by mode
        self.sys = {m: [] for m in MODES}  # seconds in the kernel
        self.rss = {m: [] for m in MODES}  # KiB
        self.same = None
        self.failed = None

    @property
    def key(self):
        return (self.name, self.size)

    def input_mb(self):
        return os.path.getsize(self.input_path) / MiB if self.input_path else None


def spawn(argv, log_path):
    """Runs argv to completion through the launcher; returns (seconds, peak RSS in KiB,
    exit code, seconds in the kernel)."""
    out = subprocess.run([LAUNCHER, log_path] + argv, stdout=subprocess.PIPE, check=True).stdout
    secs, rss, code, sys_secs = out.split()
    return float(secs), int(rss), int(code), float(sys_secs)


def run_case(case, log_dir, check=False):
    if case.output_path and os.path.exists(case.output_path):
        os.unlink(case.output_path)
    log = os.path.join(log_dir, "%s-%s.log" % (case.name.replace(" ", "_").replace(">", ""),
                                               case.size))
    secs, rss, code, sys_secs = spawn(case.argv, log)
    if code != 0:
        with open(log, errors="replace") as f:
            case.failed = "exit %d: %s" % (code, f.read()[:300].strip())
    elif check and case.expect:
        case.same = (os.path.exists(case.output_path)
                     and filecmp.cmp(case.output_path, case.expect, shallow=False))
    if case.output_path and os.path.exists(case.output_path):
        os.unlink(case.output_path)
    return secs, rss, code, sys_secs


def known_formats(convert):
    out = subprocess.run([convert, "-K"], capture_output=True, text=True, check=True).stdout
    # The list also holds the compact cookie, which is made of digits only.
    return [n for n in out.split() if not n.isdigit()]


def build_cases(args, formats, size, data, out):
    conv = args.convert
    peer = args.peer if os.path.exists(args.peer) else None
    doc = lambda f: os.path.join(data, "doc." + f)
    o = lambda name: os.path.join(out, name + ".out")
    cases = []
    for f in formats:
        cases.append(Case("%s>%s" % (f, f), size, [conv, "-f", doc(f), "-s", f, "-o", o(f + f)],
                          doc(f), o(f + f), doc(f)))
    # The same conversions on the tree road, which builds the whole tree first.
    for f in formats:
        if f == "json":
            continue
        cases.append(Case("%s>%s --tree" % (f, f), size,
                          [conv, "-f", doc(f), "-s", f, "-o", o(f + f + "t"), "--tree"],
                          doc(f), o(f + f + "t"), doc(f)))
    if "compact" in formats:
        for f in formats:
            if f == "compact":
                continue
            cases.append(Case("compact>%s" % f, size,
                              [conv, "-f", doc("compact"), "-s", f, "-o", o("c" + f)],
                              doc("compact"), o("c" + f), doc(f)))
            cases.append(Case("%s>compact" % f, size,
                              [conv, "-f", doc(f), "-s", "compact", "-o", o(f + "c")],
                              doc(f), o(f + "c"), doc("compact")))
    if peer and "funxml" in formats:
        cases.append(Case("pugixml", size, [peer, "pugixml", doc("funxml"), o("pugi")],
                          doc("funxml"), o("pugi"), kind="peer"))
        cases.append(Case("ptree-xml", size, [peer, "ptree-xml", doc("funxml"), o("ptx")],
                          doc("funxml"), o("ptx"), kind="peer"))
        cases.append(Case("ptree-info", size, [peer, "ptree-info", doc("info"), o("pti")],
                          doc("info"), o("pti"), doc("info"), kind="peer"))
    cases += json_cases(args, size, data, out)
    cases.append(Case("floor copy", size, [args.floor, "copy", doc("compact"), o("copy")],
                      doc("compact"), o("copy"), doc("compact"), kind="floor"))
    cases.append(Case("floor lines", size, [args.floor, "lines", doc("compact")],
                      doc("compact"), kind="floor"))
    return cases


def json_cases(args, size, data, out):
    """The json plug-in's rows (when it is built) and its JSON peers, on the same tree."""
    if not os.path.exists(args.json_dll) or not os.path.exists(os.path.join(data, "doc.json")):
        return []
    conv = [args.convert, "-dl", args.json_dll]
    doc = lambda f: os.path.join(data, "doc." + f)
    o = lambda name: os.path.join(out, name + ".out")
    cases = [Case("json>json", size, conv + ["-f", doc("json"), "-s", "json", "-o", o("jj")],
                  doc("json"), o("jj"), doc("json")),
             Case("json>json_compact", size,
                  conv + ["-f", doc("json"), "-s", "json_compact", "-o", o("jjc")],
                  doc("json"), o("jjc"), doc("json_compact")),
             Case("json>compact", size, conv + ["-f", doc("json"), "-s", "compact", "-o", o("jc")],
                  doc("json"), o("jc"), doc("compact")),
             Case("compact>json", size, conv + ["-f", doc("compact"), "-s", "json", "-o", o("cj")],
                  doc("compact"), o("cj"), doc("json"))]
    if os.path.exists(args.json_peer):
        cases.append(Case("nlohmann-json", size, [args.json_peer, "nlohmann", doc("json"), o("nl")],
                          doc("json"), o("nl"), doc("json"), kind="peer"))
        cases.append(Case("ptree-json", size, [args.json_peer, "ptree-json", doc("json"), o("ptj")],
                          doc("json"), o("ptj"), kind="peer"))
    return cases


def write_json_docs(args, data, log_dir):
    """doc.json and doc.json_compact, converted from doc.compact by the plug-in."""
    if not os.path.exists(args.json_dll):
        return
    for f in ("json", "json_compact"):
        spawn([args.convert, "-dl", args.json_dll, "-f", os.path.join(data, "doc.compact"), "-s",
               f, "-o", os.path.join(data, "doc." + f)], os.path.join(log_dir, "gen-json.log"))


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def fmt(x, pattern):
    if x is None or (isinstance(x, float) and math.isnan(x)):
        return "-"
    return format(x, pattern)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--doc-dir", default="doc/bench",
                    help="where --update-doc writes results.md and the charts")
    ap.add_argument("--update-doc", action="store_true",
                    help="also write the results to --doc-dir (the committed results)")
    ap.add_argument("--machine", choices=("settled", "used", "both"), default="both",
                    help="measure a settled machine, a used one (a memory user before "
                         "every run) or both (default)")
    ap.add_argument("--used-mb", type=int, default=3072,
                    help="MB the memory user touches and frees before each run of the "
                         "used machine (default 3072)")
    ap.add_argument("--formats", default="", help="comma-separated; default: all known")
    ap.add_argument("--convert", default="",
                    help="another vyrkconvert to measure (a patched build), with this build's "
                         "generator, peers and floors")
    ap.add_argument("--cpu", default="last",
                    help="the one CPU every run is pinned to: a number, \"last\" (default: "
                         "the last this process may use) or \"none\"")
    ap.add_argument("sizes", nargs="*", type=int, default=[20, 100])
    args = ap.parse_args()
    # Every run, peers, floors and the memory user alike, goes to one CPU. On a host whose
    # CPUs are shared with other machines, one CPU can run the same program at twice the
    # speed of another at the same moment (seen here: 0.8 s against 1.8 s for one
    # conversion), so runs left to the scheduler land on fast and slow CPUs by chance and
    # the ratios taken within a round swing by more than the differences measured.
    if args.cpu != "none":
        allowed = sorted(os.sched_getaffinity(0))
        args.cpu = allowed[-1] if args.cpu == "last" else int(args.cpu)
        os.sched_setaffinity(0, {args.cpu})
    b = os.path.abspath(args.build)
    args.convert = os.path.abspath(args.convert) if args.convert else os.path.join(
        b, "tools/vyrkconvert/vyrkconvert")
    args.gen = os.path.join(b, "bench/suite/vyrk_suite_gen")
    args.peer = os.path.join(b, "bench/suite/vyrk_suite_peer")
    args.floor = os.path.join(b, "bench/suite/vyrk_suite_floor")
    args.hello = os.path.join(b, "bench/suite/vyrk_suite_hello")
    args.memory_user = os.path.join(b, "bench/suite/vyrk_suite_memory_user")
    args.modes = list(MODES) if args.machine == "both" else [args.machine]
    args.json_dll = os.path.join(b, "plugins/json/json.dll")
    args.json_peer = os.path.join(b, "bench/suite/vyrk_suite_json_peer")
    global LAUNCHER
    LAUNCHER = os.path.join(b, "bench/suite/vyrk_suite_launch")
    work = os.path.join(b, "suite")
    log_dir = os.path.join(work, "logs")
    os.makedirs(log_dir, exist_ok=True)

    formats = args.formats.split(",") if args.formats else known_formats(args.convert)
    print("vyrkconvert: %s" % args.convert)
    print("formats: %s; sizes: %s MB of compact; %d rounds; machine: %s%s" %
          (" ".join(formats), " ".join(map(str, args.sizes)), args.rounds,
           " and ".join(args.modes),
           " (memory user: %d MB)" % args.used_mb if "used" in args.modes else ""), flush=True)
    load_start = os.getloadavg()[0]

    cases = []
    for size in args.sizes:
        data = os.path.join(work, "data", str(size))
        out = os.path.join(work, "out", str(size))
        os.makedirs(data, exist_ok=True)
        os.makedirs(out, exist_ok=True)
        # The floors read the compact document, whatever formats are measured.
        written = formats + ([] if "compact" in formats else ["compact"]) + ["info"]
        secs, _, code, _ = spawn([args.gen, str(size), data] + written,
                                 os.path.join(log_dir, "gen.log"))
        if code != 0:
            sys.exit("generating the %d MB documents failed (see %s/gen.log)" % (size, log_dir))
        write_json_docs(args, data, log_dir)
        print("  %d MB documents written in %.1f s" % (size, secs), flush=True)
        cases += build_cases(args, formats, size, data, out)
    cases.append(Case("vyrkconvert -K", None, [args.convert, "-K"], kind="startup"))
    cases.append(Case("hello", None, [args.hello], kind="startup"))

    for c in cases:  # warm-up and output check, untimed
        run_case(c, log_dir, check=True)

    def use_memory():
        """The used machine: another program has just touched and freed memory."""
        _, _, code, _ = spawn([args.memory_user, str(args.used_mb)],
                              os.path.join(log_dir, "memory_user.log"))
        if code != 0:
            sys.exit("the memory user failed (see %s/memory_user.log)" % log_dir)

    # Each round takes the cases in a shuffled order and runs the sizes of one case back
    # to back (smallest first in even rounds, largest first in odd ones), so that the
    # pairs the size ratios are taken from see the same load on the machine. It makes
    # one pass per mode, in the same order, the modes' order alternating with the rounds.
    names = []
    for c in cases:
        if c.name not in names:
            names.append(c.name)
    for r in range(args.rounds):
        order_names = list(names)
        random.Random(r).shuffle(order_names)
        order = []
        for n in order_names:
            group = sorted((c for c in cases if c.name == n), key=lambda c: c.size or 0,
                           reverse=bool(r % 2))
            order += group
        for mode in (args.modes if r % 2 == 0 else args.modes[::-1]):
            for c in order:
                if c.failed:
                    continue
                if mode == "used":
                    use_memory()
                secs, rss, code, sys_secs = run_case(c, log_dir)
                c.times[mode].append(secs)
                c.sys[mode].append(sys_secs)
                c.rss[mode].append(rss)
        print("  round %d of %d done" % (r + 1, args.rounds), flush=True)

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    rows = {m: summarise(cases, args, m) for m in args.modes}
    report = []
    for m in args.modes:
        table = render_table(rows[m], args)
        verdicts = evaluate(rows[m], args, m)
        print("\n%s machine\n\n%s\n\n%s" % (m, table, "\n".join(verdicts)))
        report.append((m, table, verdicts))
    conditions = ("%d rounds, %d cores (%s), %s, load average %.1f at the start and %.1f at "
                  "the end" % (args.rounds, os.cpu_count(), cpu_name(),
                               "every run pinned to CPU %d" % args.cpu if args.cpu != "none"
                               else "runs not pinned", load_start, os.getloadavg()[0]))

    targets = [work]
    if args.update_doc:
        targets.append(args.doc_dir)
    for d in targets:
        os.makedirs(d, exist_ok=True)
        write_results(os.path.join(d, "results.md"), args, stamp, conditions, report)
        for m in args.modes:
            write_svg(rows[m], args, os.path.join(d, SVG_NAME[m]), stamp, m)
    with open(os.path.join(work, "suite-%s.json" % stamp.replace(" ", "_").replace(":", "")),
              "w") as f:
        json.dump({"sizes": args.sizes, "rounds": args.rounds, "modes": args.modes,
                   "used_mb": args.used_mb, "rows": rows,
                   "raw": [{"case": c.name, "size": c.size, "times": c.times, "sys": c.sys,
                            "rss_kib": c.rss} for c in cases]}, f, indent=1)
    print("\nwrote %s" % " and ".join("%s/results.md" % d for d in targets))
    if not args.update_doc:
        print("(doc/bench/ is left as it is: --update-doc writes it)")


SVG_NAME = {"settled": "suite.svg", "used": "suite-used.svg"}

MODE_TEXT = {
    "settled": "Settled machine: the runs follow each other, with no other program of the "
               "suite in between.",
    "used": "Used machine: before every measured run, of every case alike, another program "
            "touches and frees %d MB of memory, so that the run meets the kernel's free "
            "memory as a machine in use leaves it.",
}


def summarise(cases, args, mode):
    """One row per case for one mode: medians over the rounds and the ratios."""
    by_key = {c.key: c for c in cases}

    def ratio(a, b, what="times"):
        """Median over the rounds of a/b, both taken in the same round."""
        if a is None or b is None or a.failed or b.failed:
            return None
        xs, ys = getattr(a, what)[mode], getattr(b, what)[mode]
        return median([x / y for x, y in zip(xs, ys) if y > 0])

    rows = []
    for c in cases:
        times, rss = c.times[mode], c.rss[mode]
        row = {"case": c.name, "size": c.size, "kind": c.kind, "failed": c.failed,
               "same": c.same, "input_mb": c.input_mb(), "median_s": median(times),
               "sys_s": median(c.sys[mode]), "rss_mb": median(rss) / 1024 if rss else None}
        row["mb_s"] = (row["input_mb"] / row["median_s"]) if row["input_mb"] and times else None
        row["rss_per_mb"] = (row["rss_mb"] / row["input_mb"]) if row["input_mb"] and rss else None
        if c.size is not None and c.kind == "vyrk":
            row["vs_floor"] = ratio(c, by_key.get(("floor copy", c.size)))
            pugi = by_key.get(("pugixml", c.size))
            row["vs_pugixml"] = ratio(c, pugi)
            row["rss_vs_pugixml"] = ratio(c, pugi, "rss")
            src = c.name.split(">")[0]
            if c.name == src + ">" + src:
                row["vs_ptree"] = ratio(c, by_key.get((NEAREST_PTREE.get(src), c.size)))
                row["ptree_peer"] = NEAREST_PTREE.get(src)
        if c.name == "json>json":
            row["vs_nlohmann"] = ratio(c, by_key.get(("nlohmann-json", c.size)))
            row["vs_funxml"] = ratio(c, by_key.get(("funxml>funxml", c.size)))
        if c.name == "vyrkconvert -K":
            row["vs_hello"] = ratio(c, by_key.get(("hello", None)))
        if c.size is not None and c.size == max(args.sizes) and len(args.sizes) > 1:
            small = by_key.get((c.name, min(args.sizes)))
            row["scale"] = ratio(c, small)
            row["scale_of"] = "%d/%d" % (max(args.sizes), min(args.sizes))
        rows.append(row)
    return rows


def write_results(path, args, stamp, conditions, report):
    with open(path, "w") as f:
        f.write("# Whole-process benchmark\n\n")
        f.write("Run of `bash bench/suite/run.sh %s` on %s: %s.\n\n" %
                (" ".join(map(str, args.sizes)), stamp, conditions))
        f.write("Times are medians over the rounds; `sys s` is the median time in the kernel; "
                "MB/s and RSS/MB are per MB (2^20 bytes) of the case's input file; ratios are "
                "taken within each round and mode, then the median of them. `same` tells "
                "whether the output equals, byte for byte, the document the generator wrote "
                "in the output format.\n\n")
        for m, table, verdicts in report:
            f.write("## %s machine\n\n" % m.capitalize())
            f.write((MODE_TEXT[m] % args.used_mb if m == "used" else MODE_TEXT[m]) + "\n\n")
            f.write("```\n" + table + "\n```\n\n")
            f.write("```\n" + "\n".join(verdicts) + "\n```\n\n")
            f.write("![chart](%s)\n\n" % SVG_NAME[m])


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def render_table(rows, args):
    head = ["case", "MB", "in MB", "median s", "sys s", "MB/s", "RSS MB", "RSS/MB", "/pugixml",
            "RSS/pugi", "/ptree", "scale", "same"]
    lines = []
    for r in rows:
        if r["failed"]:
            lines.append([r["case"], fmt(r["size"], "d"), "FAILED: " + r["failed"][:60]])
            continue
        ptree = ""
        if r.get("vs_ptree") is not None:
            ptree = "%.3f %s" % (r["vs_ptree"], r["ptree_peer"].split("-")[1])
        if r.get("vs_hello") is not None:
            ptree = "%.2f hello" % r["vs_hello"]
        lines.append([
            r["case"], fmt(r["size"], "d"), fmt(r["input_mb"], ".1f"),
            fmt(r["median_s"], ".3f"), fmt(r["sys_s"], ".3f"), fmt(r["mb_s"], ".0f"), fmt(r["rss_mb"], ".1f"),
            fmt(r["rss_per_mb"], ".2f"), fmt(r.get("vs_pugixml"), ".3f"),
            fmt(r.get("rss_vs_pugixml"), ".2f"), ptree or "-", fmt(r.get("scale"), ".2f"),
            {None: "-", True: "yes", False: "NO"}[r["same"]]])
    widths = [max(len(str(x[i])) for x in [head] + lines if i < len(x)) for i in range(len(head))]
    out = ["  ".join(h.ljust(w) if i == 0 else h.rjust(w) for i, (h, w) in
                     enumerate(zip(head, widths)))]
    out.append("-" * len(out[0]))
    last_size = None
    for x in lines:
        size = x[1]
        if last_size is not None and size != last_size:
            out.append("")
        last_size = size
        if len(x) == 3:
            out.append("%s  %s  %s" % (x[0].ljust(widths[0]), x[1].rjust(widths[1]), x[2]))
        else:
            out.append("  ".join(v.ljust(w) if i == 0 else v.rjust(w) for i, (v, w) in
                                 enumerate(zip(x, widths))))
    return "\n".join(out)


def evaluate(rows, args, mode="settled"):
    """The targets, each met or missed by how much. Targets checked on many rows are
    summarised: the worst row, and every row that misses. The used machine has targets
    against pugixml only, at the largest size; the settled machine has all of them."""
    v = []

    def line(ok, text, value, limit):
        miss = "" if ok else " (missed by %.0f%%)" % (100 * (value / limit - 1))
        v.append("%s  %s: %.3f <= %.2f%s" % ("MET " if ok else "MISS", text, value, limit, miss))

    def check(label, value, limit):
        if value is None:
            v.append("n/a   %s (not measured)" % label)
        else:
            line(value <= limit, label, value, limit)

    def check_all(label, pairs, limit):
        pairs = [(n, x) for n, x in pairs if x is not None]
        if not pairs:
            v.append("n/a   %s (not measured)" % label)
            return
        worst = max(pairs, key=lambda p: p[1])
        misses = [p for p in pairs if p[1] > limit]
        if not misses:
            line(True, "%s, all %d rows (worst %s)" % (label, len(pairs), worst[0]), worst[1], limit)
        for n, x in misses:
            line(False, "%s, %s" % (label, n), x, limit)

    vyrk = [r for r in rows if r["kind"] == "vyrk" and not r["failed"]]
    # The conversions node by node (not --tree): at 100 MB, compact>compact within twice
    # the floor's copy and 0.3 of pugixml's load and save, every other X>X within 0.5 of
    # it; in both modes.
    streamed = [r for r in vyrk if not r["case"].endswith("--tree")]
    for r in streamed:
        src, dst = r["case"].split(">")
        if src != dst or src == "json" or r["size"] != 100:
            continue
        if src == "compact":
            check("event road: compact>compact 100 MB vs floor copy", r.get("vs_floor"), 2.0)
        check("event road: %s 100 MB vs pugixml" % r["case"], r.get("vs_pugixml"),
              0.3 if src == "compact" else 0.5)
    # Peak memory of every X>Y at 1 GB and more, whatever the size.
    big = [r for r in streamed if r["size"] is not None and r["size"] >= 1000
           and not r["case"].startswith("json") and not r["case"].endswith(">json")]
    if big:
        check_all("event road: peak RSS MB at >= 1 GB", [("%s %d MB" % (r["case"], r["size"]),
                                                          r.get("rss_mb")) for r in big], 64)
    if 100 in args.sizes and 1000 in args.sizes:
        by = {(r["case"], r["size"]): r for r in streamed}
        for r in streamed:
            small = by.get((r["case"], 100))
            if r["size"] == 1000 and small and small["median_s"]:
                g = r["median_s"] / small["median_s"]
                v.append("%s  event road: %s time 1000/100 MB: %.2f within 9 to 11" %
                         ("MET " if 9 <= g <= 11 else "MISS", r["case"], g))
    if mode == "used":
        for r in vyrk:
            src, dst = r["case"].split(">")
            if src == dst and r["size"] == max(args.sizes):
                check("%s %d MB vs pugixml" % (r["case"], r["size"]), r.get("vs_pugixml"),
                      0.8 if src == "compact" else 1.0)
        return v
    for r in vyrk:
        src, dst = r["case"].split(">")
        if src != dst or src == "json":  # json's targets follow below
            continue
        if src == "compact":
            check("%s %d MB vs pugixml" % (r["case"], r["size"]), r.get("vs_pugixml"), 0.8)
        else:
            check("%s %d MB vs pugixml" % (r["case"], r["size"]), r.get("vs_pugixml"), 1.5)
            check("%s %d MB vs %s" % (r["case"], r["size"], r.get("ptree_peer")),
                  r.get("vs_ptree"), 0.25)
    for r in vyrk:
        if r["case"] != "json>json":
            continue
        check("json>json %d MB vs nlohmann-json" % r["size"], r.get("vs_nlohmann"), 0.35)
        check("json>json %d MB vs funxml>funxml" % r["size"], r.get("vs_funxml"), 1.0)
    check_all("peak RSS vs pugixml", [("%s %d MB" % (r["case"], r["size"]),
                                       r.get("rss_vs_pugixml")) for r in vyrk], 1.0)
    # Growing with the input: at most 1.1 times the ratio of the sizes (5.5 for 100/20).
    if len(args.sizes) > 1:
        check_all("time %d/%d MB" % (max(args.sizes), min(args.sizes)),
                  [(r["case"], r.get("scale")) for r in vyrk if r.get("scale") is not None],
                  1.1 * max(args.sizes) / min(args.sizes))
    for r in rows:
        if r.get("vs_hello") is not None:
            check("vyrkconvert -K vs hello", r["vs_hello"], 2.0)
    return v


def write_svg(rows, args, path, stamp, mode="settled"):
    """Two panels per case: MB/s (log scale) and peak RSS per MB of input."""
    data = [r for r in rows if r["kind"] != "startup" and not r["failed"] and r["mb_s"]]
    names = []
    for r in data:
        if r["case"] not in names:
            names.append(r["case"])
    sizes = sorted({r["size"] for r in data})
    if not names:
        return
    get = {(r["case"], r["size"]): r for r in data}
    shades = {"vyrk": ["#9ecae1", "#3182bd"], "peer": ["#fdae6b", "#e6550d"],
              "floor": ["#bdbdbd", "#636363"]}
    bar_h, gap = 9, 8
    row_h = bar_h * len(sizes) + gap
    left, top = 150, 70
    w1, w2, mid = 430, 300, 60
    height = top + row_h * len(names) + 50
    width = left + w1 + mid + w2 + 30
    lo, hi = 1.0, max(r["mb_s"] for r in data) * 1.5
    lo = 10 ** math.floor(math.log10(max(min(r["mb_s"] for r in data) / 1.5, 0.1)))
    hi = 10 ** math.ceil(math.log10(hi))
    xlog = lambda v: left + w1 * (math.log10(v) - math.log10(lo)) / (math.log10(hi) - math.log10(lo))
    rmax = max(r["rss_per_mb"] for r in data if r["rss_per_mb"]) * 1.1
    x2 = left + w1 + mid
    xlin = lambda v: x2 + w2 * v / rmax
    s = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
         'font-family="DejaVu Sans, Arial, sans-serif" font-size="11">' % (width, height),
         '<rect width="100%" height="100%" fill="white"/>',
         '<text x="%d" y="18" font-size="14" font-weight="bold">vyrkconvert and its peers, '
         'whole processes, %s machine (median of %d rounds, %s)</text>' %
         (left - 140, mode, args.rounds, stamp),
         '<text x="%d" y="40" font-weight="bold">throughput, MB of input per second (log scale)'
         '</text>' % left,
         '<text x="%d" y="40" font-weight="bold">peak RSS per MB of input</text>' % x2]
    # legend
    lx = left
    for i, size in enumerate(sizes):
        for kind, label in (("vyrk", "vyrk"), ("peer", "peer"), ("floor", "floor")):
            s.append('<rect x="%d" y="%d" width="10" height="10" fill="%s"/>' %
                     (lx, 48, shades[kind][min(i, 1)]))
            s.append('<text x="%d" y="57">%s %d MB</text>' % (lx + 13, label, size))
            lx += 95
    # grid
    e = int(math.log10(lo))
    while 10 ** e <= hi:
        x = xlog(10 ** e)
        s.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' %
                 (x, top - 5, x, top + row_h * len(names)))
        s.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#555">%g</text>' %
                 (x, top + row_h * len(names) + 14, 10 ** e))
        e += 1
    step = nice_step(rmax)
    v = 0.0
    while v <= rmax:
        x = xlin(v)
        s.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' %
                 (x, top - 5, x, top + row_h * len(names)))
        s.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#555">%g</text>' %
                 (x, top + row_h * len(names) + 14, v))
        v += step
    for i, name in enumerate(names):
        y = top + i * row_h
        s.append('<text x="%d" y="%d" text-anchor="end">%s</text>' %
                 (left - 6, y + row_h / 2 + 1, name.replace(">", " &#8594; ")))
        for j, size in enumerate(sizes):
            r = get.get((name, size))
            if not r:
                continue
            color = shades[r["kind"]][min(j, 1)]
            yy = y + j * bar_h
            x = xlog(max(r["mb_s"], lo))
            s.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>' %
                     (left, yy, x - left, bar_h - 1, color))
            s.append('<text x="%.1f" y="%d" font-size="9">%.0f</text>' % (x + 3, yy + 8, r["mb_s"]))
            if r["rss_per_mb"]:
                x = xlin(r["rss_per_mb"])
                s.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>' %
                         (x2, yy, x - x2, bar_h - 1, color))
                s.append('<text x="%.1f" y="%d" font-size="9">%.1f</text>' %
                         (x + 3, yy + 8, r["rss_per_mb"]))
    s.append('<text x="%d" y="%d" fill="#555">MB = 2^20 bytes of the case\'s input file; the '
             'documents hold the same tree in every format.</text>' %
             (left - 140, height - 12))
    s.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(s) + "\n")


def nice_step(vmax):
    raw = vmax / 5
    mag = 10 ** math.floor(math.log10(raw))
    for m in (1, 2, 5, 10):
        if raw <= m * mag:
            return m * mag
    return 10 * mag


if __name__ == "__main__":
    main()
