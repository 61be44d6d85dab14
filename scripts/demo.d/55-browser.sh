#!/usr/bin/env bash
# The library browser's controls on the headless screen, driven by the
# robot: the list control, the path bar, the search box and its menus, the
# shell view, the task list and the settings lists.
set -euo pipefail
out="$VEL_DEMO_OUT/browser"
mkdir -p "$out"
"$VEL_BUILD/tools/browsergallery/browsergallery" --snapshots "$out"
