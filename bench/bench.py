"""The benchmarks: the component beside its peers, on the same inputs, in one run.

Run through bench/run (which installs the peers and builds); by hand:
    /usr/bin/python3 bench/bench.py [--quick] [--runs N] [--build DIR] [--out DIR]

Every row is timed as a child process (wall clock, peak RSS from wait4) and
its output is checked; a row whose output is wrong does not count in the
ratios. Prints a Markdown table; writes JSON, Markdown and a PNG plot.
In --quick mode the inputs are small and one run each: it checks that every
row still works. Only a wrong result of the component makes the exit code
non-zero; a missing peer only says so in its row.

The parts: bench_support (processes, timing, checks), bench_inputs (the
inputs), bench_peers (the servers), bench_tables (the benchmarks) and
bench_report (ratios, tables, plot).
"""

from bench_support import *
from bench_inputs import make_inputs
from bench_peers import start_servers
from bench_report import ratios, markdown, plot, machine_facts
from bench_tables import (bench_split, bench_split_names, bench_compose, bench_compose_html, bench_codecs,
                          bench_smtp, bench_sink, bench_pop3, bench_tls, bench_split_scaling,
                          bench_pop3_scaling)


# ---------------------------------------------------------------- tables

class Bench:
    def __init__(self, args):
        self.args = args
        self.build = args.build
        self.work = os.path.join(self.build, "work")
        self.out = os.path.join(self.work, "out")
        self.tables = []
        self.component_failures = []
        self.wine = WineColumn(args.windows_build or self.build + "-windows")

    def program(self, name):
        path = os.path.join(self.build, "bench", name)
        return path if os.path.exists(path) else None

    def row(self, table, name, kind, argv, check=None, stdin=None, stdout_name=None,
            env=None, missing=None, note="", gate=None, before=None, runs=None, cwd=None,
            own_time=False):
        """kind: ours, peer, ref (a near-limit reference) or wine (ours, the
        Windows build). gate: a wrong result fails the run (default: ours).
        own_time: the time tavrel-bench reports of itself (TAVREL_BENCH_SECONDS)
        counts instead of the wall clock, which is kept as wall_s."""
        gate = (kind == "ours") if gate is None else gate
        row = {"name": name, "kind": kind, "note": note, "ok": False, "check": "",
               "runs": []}
        table.rows.append(row)
        if missing:
            row["check"] = missing
            row["missing"] = True
            if gate:
                self.component_failures.append("{}: {}".format(table.title, missing))
            return row
        runs = runs or self.args.runs
        tail = ""
        for _ in range(runs):
            outdir = fresh(self.out)
            if before:
                before()
            stdout = os.path.join(outdir, stdout_name) if stdout_name else None
            argv_now = [a.replace("{out}", outdir) for a in argv]
            seconds, rss, rc, tail = measure(argv_now, stdin=stdin, stdout=stdout, env=env, cwd=cwd)
            if rc != 0:
                row["check"] = "failed (exit {}): {}".format(rc, tail.strip().splitlines()[-1:] or "")
                break
            run = {"seconds": seconds, "rss_kb": rss}
            if own_time:
                own = own_seconds(tail)
                if own is None:
                    row["check"] = "did not report its own time"
                    break
                run = {"seconds": own, "wall_s": seconds, "rss_kb": rss}
            row["runs"].append(run)
        else:
            ok, detail = check(self.out) if check else (True, "")
            row["ok"], row["check"] = ok, detail
        if row["runs"]:
            times = [r["seconds"] for r in row["runs"]]
            row["median_s"] = statistics.median(times)
            row["min_s"], row["max_s"] = min(times), max(times)
            row["rss_mb"] = max(r["rss_kb"] for r in row["runs"]) / 1024
            row["rate"] = table.amount / row["median_s"]
            row["rate_min"] = table.amount / row["max_s"]
            row["rate_max"] = table.amount / row["min_s"]
        if gate and not row["ok"]:
            self.component_failures.append("{}: {}: {}".format(table.title, name, row["check"]))
        status = "ok" if row["ok"] else "NOT OK"
        print("  {:<44} {:>9} {}  {}".format(
            name, "{:.3f}s".format(row.get("median_s", 0)), status, row["check"]),
            file=sys.stderr, flush=True)
        return row

    def table(self, key, title, unit, amount):
        t = Table(key, title, unit, amount)
        self.tables.append(t)
        print("== " + title, file=sys.stderr, flush=True)
        return t


# ---------------------------------------------------------------- Wine column

class WineColumn:
    """tavrel-bench built for 32-bit Windows (the library code AddIn.dll is
    made of), run under Wine beside the Linux build's row on the same input.
    It has a prefix of its own and starts one persistent wineserver before
    the rows, in this network namespace, where the servers are. A row counts
    the time the program reports of itself, from main to its exit: Wine's
    process start (a few tenths of a second, more than the Linux build
    takes for a 100 MB message) is left out; the wall clock is kept too."""

    def __init__(self, windows_build):
        self.exe = os.path.join(windows_build, "bench", "tavrel-bench.exe")
        self.prefix = os.path.join(windows_build, "wine-prefix")
        self.log = os.path.join(windows_build, "wineserver.log")
        self.run = os.path.join(ROOT, "tools", "wine-run")
        self.env = dict(os.environ, TAVREL_WINEPREFIX=self.prefix, TAVREL_BENCH_SECONDS="1")
        self.missing = "not started"
        self.facts = {}

    def server(self, command):
        # Into a file, not a pipe: the server that -p leaves running keeps
        # its output open, and a pipe would never reach its end.
        with open(self.log, "ab") as log:
            return subprocess.run([self.run, "wineserver", command], env=self.env, cwd=HERE,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=600)

    def start(self):
        if not tool("wine") or not tool("wineserver"):
            self.missing = "Wine not installed (wine, wine32:i386)"
            return
        if not os.path.exists(self.exe):
            self.missing = "no Windows build (bench/run makes it with g++-mingw-w64-i686)"
            return
        print("bench: starting Wine", file=sys.stderr, flush=True)
        version = subprocess.run(["wine", "--version"], capture_output=True, text=True)
        self.facts["version"] = version.stdout.strip()
        try:
            # A server a run killed hard left behind, perhaps in another
            # network namespace. The first call also makes the prefix.
            self.server("-k")
            started = self.server("-p")  # returns once the server listens
        except subprocess.TimeoutExpired:
            self.missing = "the wineserver did not start"
            return
        if started.returncode != 0:
            self.missing = "the wineserver did not start (see {})".format(self.log)
            return
        cleanups.append(lambda: self.server("-k"))
        # Without arguments the program prints its usage and exits with 1.
        # The first run starts Wine's own services; the next ones show the
        # process start each row's wall clock has in it.
        times = []
        for _ in range(4):
            seconds, _, rc, tail = measure([self.run, self.exe], env=self.env)
            if rc != 1:
                self.missing = "Wine did not run the program (exit {}): {}".format(
                    rc, (tail.strip().splitlines() or [""])[-1])
                return
            times.append(seconds)
        self.facts["process_start_s"] = statistics.median(times[1:])
        self.missing = None

    def row(self, b, table, linux, argv, check, cwd=None, before=None, missing=None):
        """The Windows build's row beside linux, the Linux build's row of
        the same subcommand; paths in argv are given as Z:."""
        start = self.facts.get("process_start_s")
        note = "32-bit Windows build under {}; its own time, Wine's process start excluded{}".format(
            self.facts.get("version") or "Wine",
            " ({:.2f} s for an empty run)".format(start) if start is not None else "")
        gone = self.missing or missing
        r = b.row(table, linux["name"] + " (Windows, Wine)", "wine", [self.run, self.exe] + argv,
                  check, env=self.env, cwd=cwd, before=before, missing=gone,
                  gate=gone is None, note=note, own_time=True)
        if r["ok"] and linux["ok"] and linux.get("rate"):
            r["ratio_linux"] = r["rate"] / linux["rate"]
        return r


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--windows-build", default=None,
                        help="the Windows build of tavrel-bench for the Wine column (default BUILD-windows)")
    parser.add_argument("--out", default=None, help="results folder (default bench/results, "
                        "or build/bench/quick in --quick mode)")
    parser.add_argument("--replot", action="store_true",
                        help="only draw latest.png again from latest.json")
    args = parser.parse_args()
    if args.replot:
        out = args.out or os.path.join(HERE, "results")
        with open(os.path.join(out, "latest.json")) as f:
            saved = json.load(f)
        problem = plot(saved["tables"], saved["scaling"], os.path.join(out, "latest.png"))
        return 1 if problem else 0
    if args.quick:
        cfg = {"mode": "quick", "split_sizes": [0.25, 1, 2], "small": 40, "compose_mb": 2,
               "codec_mb": 2, "smtp_small": 30, "smtp_big": 2, "smtp_big_mb": 1, "pop_big": 2,
               "pop_big_mb": 2, "pop_scale": [5, 10, 40], "name_parts": 300, "html_head_mb": [0.25, 0.5, 1]}
    else:
        cfg = {"mode": "full", "split_sizes": [1, 10, 100], "small": 1000, "compose_mb": 100,
               "codec_mb": 100, "smtp_small": 1000, "smtp_big": 10, "smtp_big_mb": 10, "pop_big": 5,
               "pop_big_mb": 20, "pop_scale": [10, 100, 1000], "name_parts": 10000, "html_head_mb": [1, 2, 4]}
    args.runs = args.runs or (1 if args.quick else 3)
    cfg_inputs = dict(cfg, inputs=4)  # bump when the inputs change
    cfg["runs"] = args.runs
    args.out = args.out or (os.path.join(args.build, "quick") if args.quick else os.path.join(HERE, "results"))
    os.makedirs(args.out, exist_ok=True)
    b = Bench(args)
    for prog in ("tavrel-bench", "iconv-bench", "raw-mail", "mail-sink", "layout-ops"):
        if not b.program(prog):
            sys.exit("bench: {} is not built in {}".format(prog, b.build))
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    scaling = {"split": [], "pop3": []}
    started = time.time()
    try:
        print("bench: preparing inputs", file=sys.stderr, flush=True)
        facts = make_inputs(b.work, cfg_inputs)
        b.wine.start()
        bench_split(b, facts, cfg)
        bench_split_names(b, facts, cfg)
        bench_compose(b, facts, cfg)
        bench_compose_html(b, facts, cfg)
        bench_codecs(b, facts, cfg)
        state = start_servers(b, facts, cfg)
        bench_smtp(b, facts, cfg, state)
        bench_sink(b, facts, cfg)
        bench_pop3(b, facts, cfg, state)
        bench_tls(b, facts, cfg, state)
        print("== scaling", file=sys.stderr, flush=True)
        scaling["split"] = bench_split_scaling(b, facts, cfg)
        scaling["pop3"] = bench_pop3_scaling(b, facts, cfg, state)
    finally:
        stop_servers()
        shutil.rmtree(b.out, ignore_errors=True)
    ratios(b.tables)
    machine = machine_facts()
    machine["wine"] = dict(b.wine.facts, missing=b.wine.missing)
    text = markdown(b.tables, scaling, machine, cfg)
    print(text)
    with open(os.path.join(args.out, "latest.md"), "w") as f:
        f.write(text)
    result = {"machine": machine, "config": cfg, "seconds": time.time() - started, "tables": [
        {"key": t.key, "title": t.title, "unit": t.unit, "amount": t.amount, "rows": t.rows}
        for t in b.tables], "scaling": scaling, "component_failures": b.component_failures}
    with open(os.path.join(args.out, "latest.json"), "w") as f:
        json.dump(result, f, indent=1, ensure_ascii=False)
    problem = plot(result["tables"], scaling, os.path.join(args.out, "latest.png"))
    if problem:
        print("bench: " + problem, file=sys.stderr)
    print("bench: results in {} ({:.0f} s)".format(args.out, time.time() - started), file=sys.stderr)
    if b.component_failures:
        print("bench: the component's results are wrong:\n  " + "\n  ".join(b.component_failures),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
