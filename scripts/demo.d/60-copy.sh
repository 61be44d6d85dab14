#!/usr/bin/env bash
# The copy and move task window on the headless screen, driven by the robot:
# a copy into the library while it runs and when it has finished, a
# cancelled copy and its retry, a delete waiting for its start button, and a
# copy to a full drive.
set -euo pipefail
# With a display set, the windows show there as real windows while the robot drives them.
if [ -n "${DISPLAY:-}" ]; then export VEL_BACKEND=x11; fi
out="$VEL_DEMO_OUT/copy"
mkdir -p "$out"
export VEL_DRIVE_E="$VEL_SANDBOX/drive_e"
mkdir -p "$VEL_DRIVE_E"
"$VEL_BUILD/tools/rungallery/rungallery" --snapshots "$out"
