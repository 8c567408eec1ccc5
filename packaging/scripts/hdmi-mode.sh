#!/bin/sh
# camhub runs "./scripts/hdmi-mode.sh GROUP CODE" (GROUP 1 CEA, 2 DMT, the
# numbers of tvservice and of the firmware) to keep an HDMI mode for the next
# boots, or "./scripts/hdmi-mode.sh" to go back to the mode the screen
# prefers. The firmware reads hdmi_group and hdmi_mode from config.txt on the
# boot partition (/boot/firmware on Raspberry Pi OS 12, /boot before); the
# full KMS display driver (dtoverlay=vc4-kms-v3d) ignores them, the legacy
# and fake-KMS ones follow them. Other lines of config.txt stay as they are.
set -eu
config=/boot/firmware/config.txt
[ -f "$config" ] || config=/boot/config.txt
if [ ! -f "$config" ]; then
  echo "hdmi-mode.sh: no config.txt; HDMI mode ${1:-default} ${2:-} not kept" >&2
  exit 0
fi
case "${1:-}:${2:-}" in
  :) ;;
  [12]:[0-9]|[12]:[0-9][0-9]|[12]:[0-9][0-9][0-9]) ;;
  *) echo "hdmi-mode.sh: unknown mode '$*'" >&2; exit 0 ;;
esac

boot=$(dirname "$config")
remounted=no
if mountpoint -q "$boot" && findmnt -no OPTIONS "$boot" | grep -qE '(^|,)ro(,|$)'; then
  mount -o rw,remount "$boot" && remounted=yes
fi
marker="# HDMI mode kept by quelvarin-pocket"
{
  # Every hdmi_group and hdmi_mode goes, and the block this script wrote last.
  awk -v marker="$marker" '
    $0 == marker { in_block = 1; next }
    in_block && $0 == "[all]" { in_block = 0; next }
    { in_block = 0 }
    !/^[[:space:]]*hdmi_(group|mode)[[:space:]]*=/' "$config"
  if [ -n "${1:-}" ]; then
    # [all] ends any [pi4]-like filter of the lines above.
    printf '%s\n[all]\nhdmi_group=%s\nhdmi_mode=%s\n' "$marker" "$1" "$2"
  fi
} > "$config.new"
sync "$config.new"
mv "$config.new" "$config"
[ "$remounted" = yes ] && mount -o ro,remount "$boot"
echo "hdmi-mode.sh: HDMI mode ${1:-default} ${2:-} kept in $config" >&2
