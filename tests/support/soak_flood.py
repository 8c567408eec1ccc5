#!/usr/bin/env python3
"""The soak run's other side, inside the sandbox: one viewer that stays
registered on the client port and counts camhub's once-a-second system state
message, and a flooder that sends random and malformed datagrams as fast as it
can to the client port and both source ports: oversized, empty, truncated
frames, random bytes, camera packets with good checksums and random JSON.
Every ten seconds it prints camhub's resident memory. Exits 1 when camhub
stopped, its memory grew, or the viewer missed a status message.

    soak_flood.py <camhub pid> <minutes>
"""
import json
import os
import random
import select
import socket
import struct
import sys
import time

HOST = "127.0.0.1"
CLIENT_PORT, DATA_PORT, VIDEO_PORT = 4242, 5000, 5001
SYSTEM_STATE = 6
# Commands a viewer may send; "restart" is left out: it ends camhub on purpose.
COMMANDS = ["record", "shot", "iso", "ev", "shutter", "color", "camera", "gimbal", "position", "tracking",
            "focus", "exposure", "updateparam", "configrequest", "scan", "rc", "hystogram", "orientation",
            "reboot", "shutdown", "", "x" * 300]
WORDS = ["start", "stop", "400", "auto", "1/250", "d-log", "mode", "video", "speed", "moverel", "-2147483648",
         "2147483648", "0.5", "nan", "ap_ssid", "video_bitrate", "rc_input_map", "\t\r\n", "\u00e9", ""]


def crc16(data):
    crc = 0x3692
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def frame(payload):
    return b"B" + bytes(11) + payload


def random_json(rng):
    members = {"cmd": rng.choice(COMMANDS)}
    for key in rng.sample(["param", "name", "value", "value1", "value2", "value3", "value4", "Value"], rng.randint(0, 4)):
        members[key] = rng.choice(WORDS) if rng.random() < 0.8 else rng.randint(-10 ** 12, 10 ** 12)
    if members["cmd"] == "updateparam" and members.get("name") == "restart":
        members["name"] = "x"
    text = json.dumps(members)
    if rng.random() < 0.2:
        text = text[: rng.randint(0, len(text))]  # truncated JSON
    return text.encode()


def camera_packet(rng):
    length = rng.choice([17, 30, 36, 53, 57, 58, 62, 77, 107, rng.randint(12, 255)])
    body = bytearray(rng.randbytes(length - 2))
    body[0], body[1], body[9] = 0x55, length, rng.choice([4, 5, rng.randint(0, 255)])
    return bytes(body) + struct.pack("<H", crc16(body))


def client_datagram(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return b""
    if kind == 1:
        return rng.randbytes(rng.randint(1, 11))  # truncated header
    if kind == 2:
        return frame(bytes([rng.choice([0, 1, 5, 7, 0x7B])]) + rng.randbytes(rng.randint(0, 8)))
    if kind == 3:
        return frame(random_json(rng))
    if kind == 4:
        return frame(b"{" + rng.randbytes(rng.randint(0, 2000)))
    if kind == 5:
        return frame(b"{" + b"a" * rng.choice([510, 511, 512, 4000]))
    if kind == 6:
        return rng.randbytes(rng.randint(60000, 65507))  # oversized
    return rng.randbytes(rng.randint(0, 200))


def source_datagram(rng):
    kind = rng.randrange(5)
    if kind == 0:
        return b""
    if kind == 1:
        return b"".join(camera_packet(rng) for _ in range(rng.randint(1, 8)))
    if kind == 2:
        packet = camera_packet(rng)
        return packet[: rng.randint(1, len(packet))]  # truncated
    if kind == 3:
        return rng.randbytes(rng.randint(60000, 65507))
    return rng.randbytes(rng.randint(1, 1500))


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    pid, minutes = int(sys.argv[1]), float(sys.argv[2])
    rng = random.Random(4242)
    viewer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # The viewer also receives every forwarded video datagram of the flood: a
    # big receive buffer keeps the kernel from dropping status messages
    # behind them before this loop reads them (a real viewer drains its
    # socket on its own thread).
    viewer.setsockopt(socket.SOL_SOCKET, getattr(socket, "SO_RCVBUFFORCE", socket.SO_RCVBUF), 64 << 20)
    viewer.bind((HOST, 0))
    viewer.setblocking(False)
    flooders = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(3)]
    for sock in flooders:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        sock.setblocking(False)

    start = time.monotonic()
    end = start + minutes * 60
    next_hello = next_sample = start
    last_status = None
    longest_gap = 0.0
    status_count = 0
    sent = {CLIENT_PORT: 0, DATA_PORT: 0, VIDEO_PORT: 0}
    samples = []
    failures = []
    while time.monotonic() < end:
        now = time.monotonic()
        if now >= next_hello:
            viewer.sendto(frame(b"\x00\x00"), (HOST, CLIENT_PORT))
            next_hello = now + 1.0
        if now >= next_sample:
            if not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z":
                failures.append(f"camhub stopped after {now - start:.0f} s")
                break
            samples.append((now - start, resident_kb(pid)))
            print(f"{now - start:6.0f} s  camhub VmRSS {samples[-1][1]} kB  sent {sent}  status messages "
                  f"{status_count}  longest gap {longest_gap:.2f} s", flush=True)
            next_sample = now + 10.0
        # A burst to every port, then whatever the viewer received.
        for _ in range(20):
            for port, make in ((CLIENT_PORT, client_datagram), (DATA_PORT, source_datagram),
                               (VIDEO_PORT, source_datagram)):
                try:
                    flooders[port % 3].sendto(make(rng), (HOST, port))
                    sent[port] += 1
                except (BlockingIOError, OSError):
                    pass
        while select.select([viewer], [], [], 0)[0]:
            data = viewer.recv(65535)
            if len(data) > 12 and data[0] == 0x42 and data[12] == SYSTEM_STATE:
                arrival = time.monotonic()
                if last_status is not None:
                    longest_gap = max(longest_gap, arrival - last_status)
                last_status = arrival
                status_count += 1

    elapsed = time.monotonic() - start
    settled = [kb for seconds, kb in samples if seconds >= 60] or [kb for _, kb in samples]
    print(f"soak: {elapsed:.0f} s, datagrams sent {sum(sent.values())} ({sent}), "
          f"camhub VmRSS first/after 1 min/last/max {samples[0][1]}/{settled[0]}/{samples[-1][1]}/{max(kb for _, kb in samples)} kB, "
          f"status messages {status_count} (one per {elapsed / max(status_count, 1):.2f} s), longest gap {longest_gap:.2f} s")
    if longest_gap > 2.5 or status_count < elapsed * 0.9 - 2:
        failures.append("the viewer missed status messages")
    if settled[-1] > settled[0] * 1.10 + 1024:
        failures.append("camhub's memory grew")
    for failure in failures:
        print("soak: FAIL: " + failure, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
