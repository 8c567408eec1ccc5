#!/usr/bin/python3
"""The web viewer's cost, measured from outside inside the sandbox: camhub,
camsim playing its H.264 clip, webview with N WebSocket clients (1 and 5), and
beside them the terminal viewer. For each run: CPU time of webview (and of the
viewer) per relayed video datagram, from /proc, and the latency that webview
adds: a UDP viewer registered at camhub and a WebSocket client receive the
same datagrams; the difference of their arrival times is webview's share.

  sandbox -- bench/webview_bench.py --bin BUILD/bin --clip CLIP --source SOURCE [--seconds 10]
"""
import asyncio, socket, statistics, struct, subprocess, time
import websockets

from bench_box import NULL, cpu_seconds, parse_options, start_box

WORK = "/run/webbench"
CAMHUB = ("127.0.0.1", 4242)  # camhub's client port, kClientPort of protocol/ports.h


async def run(options, browsers):
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setblocking(False)
    hello = b"B" + bytes(11) + b"\x00\x00"
    udp.sendto(hello, CAMHUB)
    arrivals_udp, arrivals_ws, counts = {}, {}, [0] * browsers
    clients = [await websockets.connect("ws://127.0.0.1:8080/ws", max_size=None) for _ in range(browsers)]

    async def read(index, client):
        async for message in client:
            if isinstance(message, bytes):
                counts[index] += 1
                if index == 0:
                    arrivals_ws.setdefault(message[:64], time.monotonic())

    readers = [asyncio.ensure_future(read(i, c)) for i, c in enumerate(clients)]
    await asyncio.sleep(1.5)
    start_cpu, start_counts = cpu_seconds(options.webview_pid), counts[0]
    start_viewer = cpu_seconds(options.viewer_pid)
    deadline = time.monotonic() + options.seconds
    last_hello = time.monotonic()
    loop = asyncio.get_running_loop()
    while time.monotonic() < deadline:
        if time.monotonic() - last_hello > 1:
            udp.sendto(hello, CAMHUB); last_hello = time.monotonic()
        try:
            data = await asyncio.wait_for(loop.sock_recv(udp, 70000), 0.2)
        except asyncio.TimeoutError:
            continue
        if data[1] == 1:
            arrivals_udp.setdefault(data[12:76], time.monotonic())
    relayed = counts[0] - start_counts
    cpu = cpu_seconds(options.webview_pid) - start_cpu
    viewer_cpu = cpu_seconds(options.viewer_pid) - start_viewer
    for r in readers: r.cancel()
    for c in clients: await c.close()
    udp.sendto(b"B" + bytes(11) + b"\x01", CAMHUB)
    delays = [(arrivals_ws[k] - t) * 1000 for k, t in arrivals_udp.items() if k in arrivals_ws]
    print(f"{browsers} browser(s): {relayed} datagrams in {options.seconds} s; webview CPU "
          f"{cpu * 1e6 / max(relayed, 1):.1f} us per datagram ({cpu / options.seconds * 100:.2f} % of a core); "
          f"terminal viewer {viewer_cpu * 1e6 / max(relayed, 1):.1f} us per datagram; added latency median "
          f"{statistics.median(delays):.2f} ms, 95th {sorted(delays)[int(len(delays) * .95)]:.2f} ms", flush=True)


def main():
    options = parse_options()
    programs = start_box(options, WORK)
    viewer = subprocess.Popen([f"{options.bin}/viewer", "--line"], stdin=NULL, stdout=NULL, stderr=NULL)
    programs.append(viewer)
    options.webview_pid, options.viewer_pid = programs[2].pid, viewer.pid
    time.sleep(1.5)
    try:
        for browsers in (1, 5):
            asyncio.run(run(options, browsers))
    finally:
        for p in programs: p.terminate()


if __name__ == "__main__":
    main()
