// The page's menus, built once from the protocol's rows so that a camera mode
// or a setting added there reaches the page without an edit of the page: the
// ISO, shutter, EV, white balance, exposure mode, camera mode and video mode
// choices the camera commands take, the report's names for them, and the
// settings map of the Settings tab. Sent to every browser as it joins, as the
// state message {"t":"choices", ...}:
//   "iso": ["auto", "100", ...]              "iso" command values
//   "shutter": ["30s", ..., "8000"]          "shutter" values, slowest first
//   "ev": ["3.0", ..., "-3.0"]               "ev" values, highest first
//   "wb": ["auto", ..., "custom"]            "wb" values ("custom" takes a temperature)
//   "exposure": [{"command": "shutter", "report": "S"}, ...]   "video_mode" values
//   "camera_mode": ["photo", "video"]        "camera" "mode" values
//   "resolution": ["4096x2160@25", ...]      "video_resolution" values, largest first
//   "resolution_names": [{"report": "1080p", "size": "1920x1080"}, ...]
//   "settings": [{"key": "vte", "command": "video_transcode_enabled", "on_off": true}, ...]
//                                            report key -> "updateparam" name, report order
//   "transcode_sizes": ["320x240", ...]      "updateparam" "video_resolution" values
#pragma once

#include <string>

std::string page_choices_json();
