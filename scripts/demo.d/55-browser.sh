#!/usr/bin/env bash
# The library browser's controls on the headless screen, driven by the
# robot: the list control, the path bar, the search box and its menus, the
# shell view, the task list, the settings lists, and the library window
# with its panes, menus, a refused rename and the task window of a delete.
set -euo pipefail
out="$VEL_DEMO_OUT/browser"
mkdir -p "$out"
"$VEL_BUILD/tools/browsergallery/browsergallery" --snapshots "$out"
