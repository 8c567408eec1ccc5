"""What the benchmarks run from outside the programs share: their options, the
box they measure (camhub with the package's default settings, camsim playing
its H.264 clip, webview on 127.0.0.1) and a process's CPU time from /proc."""
import argparse, os, shutil, subprocess

TICKS = os.sysconf("SC_CLK_TCK")
NULL = subprocess.DEVNULL


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def parse_options():
    parser = argparse.ArgumentParser()
    for name in ("--bin", "--clip", "--source"):
        parser.add_argument(name, required=True)
    parser.add_argument("--seconds", type=int, default=10)
    return parser.parse_args()


def start_box(options, work):
    """Starts camhub (working folder work), camsim and webview; returns the
    processes, webview last."""
    os.makedirs(work, exist_ok=True)
    shutil.copy(f"{options.source}/packaging/quelvarin-pocket.conf", "/boot/quelvarin-pocket.conf")
    open(f"{work}/quelvarin.conf", "w").write(open("/boot/quelvarin-pocket.conf").read().replace("\r\n", "\n"))
    return [subprocess.Popen([f"{options.bin}/camhub"], cwd=work, stdout=NULL, stderr=NULL),
            subprocess.Popen([f"{options.bin}/camsim", "--clip", options.clip], stdout=NULL, stderr=NULL),
            subprocess.Popen([f"{options.bin}/webview", "--bind", "127.0.0.1"], stdout=NULL, stderr=NULL)]
