#!/usr/bin/env bash
# The settings dialog on the headless screen, driven by the robot: the
# library folders, the folder picker of its link, a refused folder in red,
# and the sync settings.
set -euo pipefail
# With a display set, the windows show there as real windows while the robot drives them.
if [ -n "${DISPLAY:-}" ]; then export VEL_BACKEND=x11; fi
out="$VEL_DEMO_OUT/config"
mkdir -p "$out"
"$VEL_BUILD/tools/browsergallery/browsergallery" --section config --snapshots "$out"
