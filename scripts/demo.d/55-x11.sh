#!/usr/bin/env bash
# Real windows: with a display set, a dialog that draws its own frame, the
# control gallery and the library's Save and Open dialogs (through the two
# exports, owned by an X window of the host) appear on it as real X windows
# and are driven with real X input; without one, a private Xvfb stands in
# when it is installed. The screenshots are read back from the X server.
set -euo pipefail
out="$VEL_DEMO_OUT/x11"
mkdir -p "$out"
"$VEL_BUILD/tools/x11demo/x11demo" --out "$out"
if ls "$out"/*.png >/dev/null 2>&1; then
  echo
  echo "Screenshots from the X server:"
  ls -1 "$out"/*.png
fi
