#!/bin/sh
# Checks the built packages (scripts/package runs it on the amd64 ones) and
# shows their layout: the files and links each installs, their control fields,
# unit files that systemd-analyze accepts, nothing under /boot or /etc (a
# user's settings and calibration are never overwritten), the default settings
# with CR LF, and the start-up work of prepare-config inside a throw-away root.
#   tests/packaging/package_test.sh dist/quelvarin-pocket_<version>_amd64.deb \
#                                   dist/quelvarin-pocket-tools_<version>_amd64.deb
deb=$1
tools_deb=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0
check() {  # check DESCRIPTION COMMAND...
  description=$1
  shift
  checks=$((checks + 1))
  if ! "$@" > "$work/out" 2>&1; then
    echo "FAIL $description"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
}

contents() {  # contents DEB: the paths that it installs
  dpkg-deb --contents "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }'
}
for package in "$deb" "$tools_deb"; do
  echo "--- $package"
  dpkg-deb --info "$package" | sed -n '/Package:/,$p'
  contents "$package"
done
contents "$deb" > "$work/contents"
contents "$tools_deb" > "$work/tools-contents"
root=$work/root
dpkg-deb -x "$deb" "$root"

for path in usr/bin/camhub usr/bin/usblink usr/bin/rxdecoder usr/bin/webview usr/bin/studio \
            lib/systemd/system/camhub.service lib/systemd/system/usblink.service lib/systemd/system/rxdecoder.service \
            lib/systemd/system/webview.service lib/systemd/system/studio.service usr/share/man/man1/studio.1.gz \
            lib/systemd/system/quelvarin-pocket-retry@.service usr/share/man/man8/camhub.8.gz \
            usr/share/man/man8/usblink.8.gz usr/share/man/man8/rxdecoder.8.gz usr/share/man/man1/webview.1.gz \
            usr/share/quelvarin-pocket/quelvarin-pocket.conf \
            usr/share/doc/quelvarin-pocket/copyright usr/share/doc/quelvarin-pocket/changelog.gz \
            usr/lib/quelvarin-pocket/prepare-config usr/lib/quelvarin-pocket/rc-options \
            usr/lib/quelvarin-pocket/start-rxdecoder usr/lib/quelvarin-pocket/start-usblink \
            usr/lib/quelvarin-pocket/restart-backoff usr/lib/quelvarin-pocket/scripts/hdmi-change.sh \
            usr/lib/quelvarin-pocket/scripts/hdmi-mode.sh; do
  check "the box's package installs /$path" grep -qx "./$path" "$work/contents"
done
for path in usr/bin/viewer usr/bin/statusview usr/bin/camsim usr/bin/rcsim usr/share/man/man1/viewer.1.gz \
            usr/share/man/man1/statusview.1.gz usr/share/man/man1/camsim.1.gz usr/share/man/man1/rcsim.1.gz \
            usr/share/doc/quelvarin-pocket-tools/copyright; do
  check "the tools' package installs /$path" grep -qx "./$path" "$work/tools-contents"
  check "the box's package leaves /$path to the tools" sh -c "! grep -qx './$path' '$work/contents'"
done
check "camhub's working directory links its settings and scripts" \
  sh -c "[ \"\$(readlink '$root/var/lib/quelvarin-pocket/quelvarin.conf')\" = /run/quelvarin.conf ] &&
         [ \"\$(readlink '$root/var/lib/quelvarin-pocket/scripts')\" = /usr/lib/quelvarin-pocket/scripts ]"
check "tour, a demo tool, is not installed" sh -c "! grep -q 'bin/tour\$' '$work/contents' '$work/tools-contents'"
check "nothing under /boot or /etc" sh -c "! grep -qE '^\./(boot|etc)/' '$work/contents' '$work/tools-contents'"
depends=$(dpkg-deb --field "$deb" Depends)
for needed in socat psmisc kmod libcjson; do
  check "the box depends on $needed" sh -c "echo '$depends' | grep -q '$needed'"
done
for unneeded in ncurses tinfo fuse; do
  check "the box does not depend on $unneeded (the tools' libraries)" sh -c "! echo '$depends' | grep -q '$unneeded'"
done
check "the description names the web viewer and its port" sh -c "dpkg-deb --field '$deb' Description | grep -q 'web viewer' &&
                                                                  dpkg-deb --field '$deb' Description | grep -q 'port 80'"
check "the default settings end every line with CR LF" \
  sh -c "! grep -qv \"\$(printf '\r')\$\" '$root/usr/share/quelvarin-pocket/quelvarin-pocket.conf'"

# systemd-analyze checks keys, values and that each Exec path is there, in a
# copy of the extracted root with this machine's own units beside ours (the
# targets they are ordered against); man pages are checked by lintian.
verify_root=$work/verify-root
cp -a "$root/." "$verify_root"
cp -rn /lib/systemd/system/. "$verify_root/lib/systemd/system/"
units="$verify_root/lib/systemd/system/camhub.service $verify_root/lib/systemd/system/usblink.service
       $verify_root/lib/systemd/system/rxdecoder.service $verify_root/lib/systemd/system/webview.service
       $verify_root/lib/systemd/system/studio.service quelvarin-pocket-retry@camhub.service.service"
# shellcheck disable=SC2086
check "systemd-analyze verify accepts the units" systemd-analyze verify --man=no --root="$verify_root" $units
for unit in camhub usblink rxdecoder webview studio; do
  check "$unit restarts by itself only after an end by design, and backs off after a failure" \
    sh -c "grep -qx 'Restart=on-success' '$root/lib/systemd/system/$unit.service' &&
           grep -qx 'OnFailure=quelvarin-pocket-retry@%n.service' '$root/lib/systemd/system/$unit.service'"
done

# The start-up work in a throw-away root: the default settings go to /boot
# once, a user's file is never replaced, the copy in /run has no CR.
lib=$root/usr/lib/quelvarin-pocket
mkdir -p "$root/boot" "$root/run"
check "prepare-config installs the default on an empty /boot" sh -c "QP_ROOT='$root' '$lib/prepare-config' &&
  cmp '$root/boot/quelvarin-pocket.conf' '$root/usr/share/quelvarin-pocket/quelvarin-pocket.conf'"
printf 'rc_input_enabled=1\r\nrc2_input_mode=sbus\r\n' > "$root/boot/quelvarin-pocket.conf"
check "prepare-config keeps the user's file and copies it without CR" sh -c "QP_ROOT='$root' '$lib/prepare-config' &&
  grep -q sbus '$root/boot/quelvarin-pocket.conf' && [ \"\$(cat '$root/run/quelvarin.conf')\" = \"\$(printf 'rc_input_enabled=1\nrc2_input_mode=sbus')\" ]"
check "rxdecoder's options come from that copy" sh -c "[ \"\$(QP_CAMHUB='$root/usr/bin/camhub' '$lib/rc-options' '$root/run/quelvarin.conf')\" = '--mode2 sbus' ]"
rm "$root/boot/quelvarin-pocket.conf"
mkdir -p "$root/boot/firmware"
printf 'ap_ssid="Set from a PC"\r\n' > "$root/boot/firmware/quelvarin-pocket.conf"
check "a file put on /boot/firmware from a PC is taken in place of the default" sh -c "QP_ROOT='$root' '$lib/prepare-config' &&
  grep -q 'Set from a PC' '$root/boot/quelvarin-pocket.conf'"

echo "package: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
