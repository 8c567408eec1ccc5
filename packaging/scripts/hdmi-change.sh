#!/bin/sh
# camhub runs "./scripts/hdmi-change.sh 1" (video out on HDMI) or "0" (on the
# composite TV-out) after the setting hdmi_enabled changed. Which of the two
# the display programs use, and how the Pi's firmware must be set for it
# (enable_tvout, sdtv_mode, the KMS composite overlay), depends on the display
# stack of the box; nothing here can know it. So this only logs the request
# (in camhub's journal) and succeeds. Replace it on a box that switches.
echo "hdmi-change.sh: video out on ${1:-?} (1 HDMI, 0 TV-out) requested; nothing changed on this box" >&2
exit 0
