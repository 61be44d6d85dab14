#!/usr/bin/env bash
# The settings dialog on the headless screen, driven by the robot: the
# library folders, the folder picker of its link, a refused folder in red,
# and the sync settings.
set -euo pipefail
out="$VEL_DEMO_OUT/config"
mkdir -p "$out"
"$VEL_BUILD/tools/browsergallery/browsergallery" --section config --snapshots "$out"
