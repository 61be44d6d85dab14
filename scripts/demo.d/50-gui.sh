#!/usr/bin/env bash
# The window system: the control gallery driven by the robot, with a
# snapshot of each step kept for people to look at; on the headless screen,
# or as a real window when a display is set.
set -euo pipefail
out="$VEL_DEMO_OUT/gui"
mkdir -p "$out"
if [ -n "${DISPLAY:-}" ]; then
  VEL_BACKEND=x11 "$VEL_BUILD/tools/uigallery/uigallery" --snapshots "$out"
else
  "$VEL_BUILD/tools/uigallery/uigallery" --snapshots "$out"
fi
echo
echo "Snapshots of the sample dialog:"
ls -1 "$out"/*.png
