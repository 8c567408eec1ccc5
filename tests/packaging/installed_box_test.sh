#!/bin/bash
# The box as a user installs it: a fresh Debian 12 root (debootstrap, from the
# mirror of apt's configured source), booted with systemd (systemd-nspawn
# --boot, with a network of its own that has only loopback), the package
# installed with apt inside it, then checked from inside:
#  - the four services active, the web viewer answering on port 80, the
#    default settings installed on /boot;
#  - a service whose program crashes by a signal backs off (a drop-in that
#    crashes webview), and is active again once it no longer crashes;
#  - rxdecoder without its UART (SBus in the user's settings) shows as failed
#    with its message, is tried again, and stopping it during its back-off
#    leaves it inactive;
#  - usblink waiting for a camera keeps the journal quiet after the first
#    minute (a drop-in puts first on its PATH a usblink that does what the
#    real one does when the gadget has no host: its lines, status 2 after
#    4.5 s);
#  - stop and purge leave no unit failed, and the user's settings and RC
#    calibration byte for byte as they were.
# Takes a few minutes. The container, the root and its mounts go away at the
# end, whatever happened. Needs root, debootstrap and systemd-container.
#   installed_box_test.sh dist/quelvarin-pocket_<version>_amd64.deb [CACHE]
# CACHE keeps debootstrap's downloads between runs.
set -uo pipefail
deb=$(realpath "$1")
cache=${2:-}
suite=bookworm
work=$(mktemp -d /var/tmp/quelvarin-box.XXXXXX)
root=$work/root
nspawn_pid=
leader=
failures=0
checks=0

cleanup() {
  if [ -n "$leader" ] && kill -0 "$leader" 2> /dev/null; then
    nsenter -t "$leader" -a systemctl poweroff > /dev/null 2>&1
    for _ in $(seq 60); do kill -0 "$nspawn_pid" 2> /dev/null || break; sleep 0.5; done
  fi
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2> /dev/null; then
    kill -KILL "$nspawn_pid"
  fi
  [ -z "$nspawn_pid" ] || wait "$nspawn_pid" 2> /dev/null
  # Whatever is still mounted below the root (debootstrap's /proc, /sys), the
  # deepest first.
  findmnt -rn -o TARGET | grep "^$root/" | sort -r | while read -r target; do umount -l "$target"; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

in_box() { nsenter -t "$leader" -a "$@"; }
check() {  # check DESCRIPTION COMMAND...: the command runs inside the box
  local description=$1
  shift
  checks=$((checks + 1))
  if ! in_box "$@" > "$work/out" 2>&1; then
    echo "FAIL $description"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
}
fail_unless() {  # fail_unless DESCRIPTION TEST...: the test runs here
  local description=$1
  shift
  checks=$((checks + 1))
  "$@" || { echo "FAIL $description"; failures=$((failures + 1)); }
}

for tool in debootstrap systemd-nspawn nsenter; do
  command -v "$tool" > /dev/null || { echo "installed box: $tool is missing" >&2; exit 1; }
done

# The root, with what the package depends on already in it: inside, the box
# has no network to fetch it, where a user's apt takes it from the archive.
# The format's fields are apt's, not the shell's.
# shellcheck disable=SC2016
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk -v suite="$suite" '$2 == suite { print $1; exit }')
depends=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | grep . | paste -sd ,)
echo "--- debootstrap $suite from $mirror, with $depends" >&2
cache_option=()
if [ -n "$cache" ]; then
  mkdir -p "$cache"
  cache_option=(--cache-dir="$(realpath "$cache")")
fi
# GStreamer's plugins (studio's, also through its RTSP server library) pull in
# dconf-service, which debootstrap cannot configure: they are left out of the
# root and installed by the box's own apt with the package.
plugins=$(echo "$depends" | tr ',' '\n' | grep -E '^(gstreamer1.0-|libgstrtspserver)' | paste -sd ' ' || true)
depends=$(echo "$depends" | tr ',' '\n' | grep -vE '^(gstreamer1.0-|libgstrtspserver)' | paste -sd , || true)
if ! debootstrap --variant=minbase "${cache_option[@]}" --include="systemd,systemd-sysv,dbus,$depends" \
     "$suite" "$root" "$mirror" > "$work/debootstrap.log" 2>&1; then
  tail -n 20 "$work/debootstrap.log" >&2
  exit 1
fi
if [ -n "$plugins" ]; then
  # Downloaded (with what they depend on) by a second debootstrap that
  # installs nothing; with the session bus that apt picks where debootstrap
  # takes another of the alternatives.
  if ! debootstrap --variant=minbase --download-only "${cache_option[@]}" --include="${plugins// /,},dbus-user-session,libpam-systemd" \
       "$suite" "$work/plugins-root" "$mirror" > "$work/plugins.log" 2>&1; then
    tail -n 20 "$work/plugins.log" >&2
    exit 1
  fi
  mkdir -p "$root/root/debs"
  cp "$work/plugins-root"/var/cache/apt/archives/*.deb "$root/root/debs/"
fi
cp "$deb" "$root/root/"
cp "$(dirname "$0")/box-step" "$root/usr/local/bin/"
# usblink with the gadget present and no host, first on usblink's PATH.
mkdir -p "$root/usr/local/lib/no-host" "$root/etc/systemd/system/usblink.service.d"
cat > "$root/usr/local/lib/no-host/usblink" <<'USBLINK'
#!/bin/sh
printf 'Mounting gadgetfs\nGadget init 0x18D1:0x2D00\nUSB device opened\nGadget init done\n' >&2
sleep 4.5
echo 'Exit gadget' >&2
exit 2
USBLINK
chmod +x "$root/usr/local/lib/no-host/usblink"
printf '[Service]\nEnvironment=PATH=/usr/local/lib/no-host:/usr/sbin:/usr/bin:/sbin:/bin\n' \
  > "$root/etc/systemd/system/usblink.service.d/no-host.conf"

echo "--- boot" >&2
nspawn_options=(--boot -D "$root" --private-network --machine="quelvarin-box-$$" --console=passive)
# Without systemd as this machine's init, nspawn can neither register the
# machine nor make a scope unit for it.
[ -d /run/systemd/system ] || nspawn_options+=(--register=no --keep-unit)
systemd-nspawn "${nspawn_options[@]}" > "$work/console.log" 2>&1 &
nspawn_pid=$!
# The container's init is the grandchild: nspawn forks once more before it.
for _ in $(seq 100); do
  inner=$(ps -o pid= --ppid "$nspawn_pid" | head -n 1 | tr -d ' ')
  [ -z "$inner" ] || leader=$(ps -o pid= --ppid "$inner" | head -n 1 | tr -d ' ')
  [ -n "$leader" ] && break
  sleep 0.2
done
[ -n "$leader" ] || { cat "$work/console.log" >&2; echo "installed box: the container did not start" >&2; exit 1; }
in_box systemctl is-system-running --wait > /dev/null 2>&1 || in_box systemctl --failed --no-pager >&2

echo "--- apt install" >&2
# shellcheck disable=SC2016
if ! in_box env DEBIAN_FRONTEND=noninteractive sh -c 'apt-get install -y --no-install-recommends "$0" $(ls /root/debs/*.deb 2>/dev/null)' \
     "/root/$(basename "$deb")" > "$work/apt.log" 2>&1; then
  cat "$work/apt.log" >&2
  exit 1
fi
installed_at=$(in_box date +%s)

check "the four services are active" box-step four-active
check "the web viewer answers on port 80" box-step port-80
check "the default settings are installed on /boot" \
  cmp /boot/quelvarin-pocket.conf /usr/share/quelvarin-pocket/quelvarin-pocket.conf

echo "--- webview crashing by a signal" >&2
crash_from=$(in_box date +%s)
in_box box-step crash-webview
sleep 20
crashes=$(in_box journalctl -u webview --since "@$crash_from" -o cat | grep -c 'status=11/SEGV')
# At 2, 4 and 8 s after each other: 4 in 20 s (a restart a second: 20).
fail_unless "webview crashing by a signal backs off: $crashes crashes in 20 s, expected 3 to 5" \
  test "$crashes" -ge 3 -a "$crashes" -le 5
check "webview's back-off leaves it failed, with the signal shown" box-step webview-failed
check "webview that no longer crashes is active again after a restart" box-step mend-webview

echo "--- rxdecoder without its UART" >&2
in_box box-step sbus-settings
user_files=$(in_box md5sum /boot/quelvarin-pocket.conf /boot/rxdecoder.cal)
check "rxdecoder that cannot open the UART is failed, with its message" box-step rxdecoder-failed
check "rxdecoder is tried again after its back-off" box-step rxdecoder-retried
check "rxdecoder stopped during its back-off is inactive, and stays so" box-step stop-in-back-off

echo "--- usblink waiting for a camera" >&2
now=$(in_box date +%s)
[ $((installed_at + 70 - now)) -le 0 ] || sleep $((installed_at + 70 - now))
quiet_from=$(in_box date +%s)
# A little over a minute, since the runs' 4.5 s do not divide a minute: one
# "still waiting" line in it, or two.
sleep 70
first_minute=$(in_box journalctl -u usblink --since "@$installed_at" --until "@$((installed_at + 50))" -o cat | wc -l)
quiet_minute=$(in_box journalctl -u usblink --since "@$quiet_from" --until "@$((quiet_from + 70))" -o cat | wc -l)
# Before: 11 runs a minute, about 100 lines.
fail_unless "usblink waiting for a camera: all lines at first ($first_minute in 50 s, expected 40 or more)" \
  test "$first_minute" -ge 40
fail_unless "usblink waiting for a camera: quiet after a minute ($quiet_minute lines in 70 s, expected 1 or 2)" \
  test "$quiet_minute" -ge 1 -a "$quiet_minute" -le 2
check "usblink stays active while it waits" systemctl is-active usblink

echo "--- stop and purge" >&2
check "stopped, no unit is failed" box-step stop-all
check "apt purge" env DEBIAN_FRONTEND=noninteractive apt-get purge -y quelvarin-pocket
check "purged, no unit is failed" box-step none-failed
check "the user's settings and calibration are untouched" \
  sh -c "[ \"\$(md5sum /boot/quelvarin-pocket.conf /boot/rxdecoder.cal)\" = '$user_files' ]"

echo "installed box: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
