"""The report: ratios against the best peer and the references, the
Markdown tables, the plot, and the facts of the machine."""

from bench_support import *


def ratios(tables):
    for t in tables:
        counted = [r for r in t.rows if r["ok"] and r.get("rate")]
        peers = [r["rate"] for r in counted if r["kind"] == "peer"]
        refs = [r["rate"] for r in counted if r["kind"] == "ref"]
        best_peer = max(peers) if peers else None
        best_ref = max(refs) if refs else None
        for r in t.rows:
            if r in counted:
                r["ratio_best_peer"] = r["rate"] / best_peer if best_peer else None
                r["ratio_reference"] = r["rate"] / best_ref if best_ref else None


def fmt_rate(r, unit):
    if not r.get("rate"):
        return ""
    prec = 0 if r["rate"] >= 100 else 1
    return "{:.{p}f} ({:.{p}f}-{:.{p}f}) {}".format(r["rate"], r["rate_min"], r["rate_max"], unit, p=prec)


def markdown(tables, scaling, machine, cfg):
    out = ["Machine: {}".format(machine["summary"]), "",
           "Mode: {}; {} run(s) per row; median (min-max). Ratios: against the fastest correct "
           "peer of the table; \"ref\" rows are near-limit references, not peers.".format(
               cfg["mode"], cfg["runs"]), ""]
    wine = machine.get("wine") or {}
    if wine.get("missing"):
        out += ["Wine column: {}.".format(wine["missing"]), ""]
    elif wine:
        out += ["Wine column: the 32-bit Windows build under {} on the same inputs, its own "
                "wineserver started before the rows. Its times are the program's own, from "
                "main to its exit: Wine's process start ({:.2f} s for an empty run) is excluded "
                "(latest.json keeps the wall clock as wall_s); the Linux rows' process start "
                "(a millisecond or two) stays in theirs. Its peak RSS has Wine's own in it. "
                "\"x Linux build\": its speed over the Linux build's in the same run.".format(wine.get("version") or "Wine",
                                                            wine.get("process_start_s", 0)), ""]
    for t in tables:
        # Only the tables with a Wine row have its column.
        wine_column = any(r["kind"] == "wine" for r in t.rows)
        extra = " x Linux build |" if wine_column else ""
        out += ["### " + t.title, "",
                "| | who | speed | median s | peak RSS | x best peer | x reference |" + extra + " check |",
                "|---|---|---|---|---|---|---|---|" + ("---|" if wine_column else "")]
        for r in t.rows:
            def ratio(v):
                return "{:.2f}".format(v) if v is not None else ""
            mark = "**" if r["kind"] in ("ours", "wine") else ""
            check = ("ok: " if r["ok"] else ("missing: " if r.get("missing") else "NOT OK: ")) + r["check"]
            if r.get("note"):
                check += " (" + r["note"] + ")"
            cells = [r["kind"], mark + r["name"] + mark, fmt_rate(r, t.unit) if r["ok"] else "",
                     "{:.3f}".format(r["median_s"]) if r.get("median_s") and r["ok"] else "",
                     "{:.0f} MB".format(r["rss_mb"]) if r.get("rss_mb") else "",
                     ratio(r.get("ratio_best_peer")), ratio(r.get("ratio_reference"))]
            if wine_column:
                cells.append(ratio(r.get("ratio_linux")))
            out.append("| " + " | ".join(cells + [check]) + " |")
        out.append("")
    out += ["### Scaling", "", "| job | size | median s | peak RSS | ok |", "|---|---|---|---|---|"]
    for p in scaling["split"]:
        out.append("| split, {} | {} MB | {:.3f} | {:.0f} MB | {} |".format(
            p["who"], p["mb"], p["seconds"], p["rss_mb"], "yes" if p["ok"] else "NO"))
    for p in scaling["pop3"]:
        out.append("| POP3 + split, {} | {} messages | {:.3f} | {:.0f} MB | {} |".format(
            p["who"], p["messages"], p["seconds"], p["rss_mb"], "yes" if p["ok"] else "NO"))
    out.append("")
    return "\n".join(out)


def plot(tables, scaling, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return "no matplotlib (python3-matplotlib): no plot"
    fig, axes = plt.subplots(1, 3, figsize=(17, 6.5))
    from matplotlib.ticker import ScalarFormatter
    names, values, colours = [], [], []
    for t in tables:
        for r in t["rows"]:
            if r["kind"] == "ours" and r.get("ratio_best_peer"):
                names.append("{}\n{}".format(t["key"], r["name"].replace("tavrel ", "")[:34]))
                values.append(r["ratio_best_peer"])
                colours.append("tab:green" if r["ratio_best_peer"] >= 1 else "tab:red")
    ax = axes[0]
    ax.barh(range(len(values)), values, color=colours)
    ax.set_yticks(range(len(values)))
    ax.set_yticklabels(names, fontsize=6)
    ax.invert_yaxis()
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_xscale("log")
    for i, v in enumerate(values):
        ax.text(v, i, " {:.2f}".format(v), va="center", fontsize=6)
    ax.set_xlabel("speed / best peer's (log)")
    ax.set_title("The component against the best peer of each table")
    for who, style in (("tavrel", "o-"), ("GMime 3", "s--")):
        pts = [p for p in scaling["split"] if p["who"] == who]
        if pts:
            axes[1].plot([p["mb"] for p in pts], [p["seconds"] for p in pts], style, label=who + " time")
            ax2 = axes[1].twinx() if who == "tavrel" else ax2
            ax2.plot([p["mb"] for p in pts], [p["rss_mb"] for p in pts], style, alpha=0.4,
                     label=who + " peak RSS")
    axes[1].set_xscale("log")
    axes[1].set_yscale("log")
    axes[1].set_xlabel("message size, MB")
    axes[1].set_ylabel("seconds (log)")
    axes[1].set_title("Splitting: time and peak RSS")
    axes[1].legend(loc="upper left", fontsize=8)
    if scaling["split"]:
        ax2.set_ylabel("peak RSS, MB")
        ax2.set_ylim(bottom=0)
        ax2.legend(loc="lower right", fontsize=8)
    pts = scaling["pop3"]
    if pts:
        axes[2].plot([p["messages"] for p in pts], [p["seconds"] for p in pts], "o-", label="time")
        axes[2].set_xscale("log")
        axes[2].set_yscale("log")
        ax3 = axes[2].twinx()
        ax3.plot([p["messages"] for p in pts], [p["rss_mb"] for p in pts], "o--", color="tab:orange",
                 label="peak RSS")
        ax3.set_ylim(bottom=0)
        ax3.set_ylabel("peak RSS, MB")
        ax3.legend(loc="lower right", fontsize=8)
        axes[2].legend(loc="upper left", fontsize=8)
    for a in (axes[1], axes[2]):
        for axis in (a.xaxis, a.yaxis):
            axis.set_major_formatter(ScalarFormatter())
            axis.set_minor_formatter(ScalarFormatter() if a is axes[2] and axis is a.yaxis else
                                     matplotlib.ticker.NullFormatter())
    axes[2].set_xlabel("messages")
    axes[2].set_ylabel("seconds (log)")
    axes[2].set_title("POP3 retrieval + split: time and peak RSS")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    return None


def machine_facts():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(next(l for l in f if l.startswith("MemTotal")).split()[1])
            mem = "{:.0f} GiB".format(kb / 1024 / 1024)
    except (OSError, StopIteration):
        pass
    versions = {}
    for pkg in ("ripmime", "mpack", "libgmime-3.0-0", "msmtp", "fetchmail", "postfix", "dovecot-core",
                "python3-aiosmtpd", "coreutils", "libc6", "python3", "g++"):
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True, text=True)
        versions[pkg] = r.stdout.strip() or "not installed"
    facts = {"cpu": model, "cpus": os.cpu_count(), "memory": mem, "kernel": platform.release(),
             "os": platform.freedesktop_os_release().get("PRETTY_NAME", "") if hasattr(
                 platform, "freedesktop_os_release") else "", "versions": versions,
             "date": datetime.datetime.now().isoformat(timespec="seconds")}
    facts["summary"] = "{}, {} CPUs visible, {}, {}, Linux {}; {}".format(
        facts["cpu"], facts["cpus"], facts["memory"], facts["os"], facts["kernel"], facts["date"])
    return facts
