#!/usr/bin/python3
"""What studio's RTSP players cost the box, measured from outside inside the
sandbox: camhub, camsim playing its H.264 clip, webview and studio. In the same
run, CPU time (from /proc) of studio with 0, 1 and 3 RTSP players (ffmpeg
pulling over TCP and copying, so the player's own decoding is not counted),
and of webview with one WebSocket browser; each per relayed video datagram
and as a share of one core. Players share one pipeline, so the first one
costs more than each further one.

  sandbox -- bench/studio_bench.py --bin BUILD/bin --clip CLIP --source SOURCE [--seconds 10]
"""
import asyncio, subprocess, time
import websockets

from bench_box import NULL, cpu_seconds, parse_options, start_box

WORK = "/run/studiobench"


async def measure(options, pid, players=0, browsers=0):
    """CPU seconds of pid and video datagrams relayed over options.seconds."""
    ffmpegs = [subprocess.Popen(["ffmpeg", "-loglevel", "quiet", "-rtsp_transport", "tcp", "-i",
                                 "rtsp://127.0.0.1:8554/live", "-c", "copy", "-f", "null", "-"],
                                stdin=NULL, stdout=NULL, stderr=NULL) for _ in range(players)]
    clients = [await websockets.connect("ws://127.0.0.1:8080/ws", max_size=None) for _ in range(browsers)]
    video = [0]

    async def read(client):
        async for message in client:
            if isinstance(message, bytes):
                video[0] += 1

    readers = [asyncio.ensure_future(read(c)) for c in clients]
    await asyncio.sleep(2)
    start_cpu, start_video = cpu_seconds(pid), video[0]
    await asyncio.sleep(options.seconds)
    cpu = cpu_seconds(pid) - start_cpu
    relayed = video[0] - start_video
    for r in readers: r.cancel()
    for c in clients: await c.close()
    for f in ffmpegs: f.terminate(); f.wait()
    await asyncio.sleep(1)
    return cpu, relayed


async def bench(options):
    # The datagram rate, counted by one browser at webview.
    webview_cpu, relayed = await measure(options, options.webview_pid, browsers=1)
    per = lambda cpu: f"{cpu * 1e6 / max(relayed, 1):.1f} us per datagram ({cpu / options.seconds * 100:.2f} % of a core)"
    print(f"{relayed} video datagrams in {options.seconds} s", flush=True)
    print(f"webview, 1 browser: {per(webview_cpu)}", flush=True)
    idle, _ = await measure(options, options.studio_pid)
    print(f"studio, no player: {per(idle)}", flush=True)
    # All players share one pipeline: the first pays for parsing and
    # payloading, each further one for its own connection.
    one, _ = await measure(options, options.studio_pid, players=1)
    three, _ = await measure(options, options.studio_pid, players=3)
    print(f"studio, 1 RTSP player: {per(one)}; the first player adds {per(one - idle)}", flush=True)
    print(f"studio, 3 RTSP players: {per(three)}; each further player adds {per((three - one) / 2)}", flush=True)


def main():
    options = parse_options()
    programs = start_box(options, WORK)
    studio = subprocess.Popen([f"{options.bin}/studio", "--settings", f"{WORK}/studio.conf"], stdout=NULL, stderr=NULL)
    programs.append(studio)
    options.webview_pid, options.studio_pid = programs[2].pid, studio.pid
    time.sleep(1.5)
    try:
        asyncio.run(bench(options))
    finally:
        for p in programs: p.terminate()


if __name__ == "__main__":
    main()
