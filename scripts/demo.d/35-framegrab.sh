#!/usr/bin/env bash
# The screenshot control in a web page: the reference storage service, a
# control host whose screen shows a sample desktop, and the screenshot page
# in headless Chromium. The host's robot plays the operator at the screen:
# an area selected and adjusted with the keys, saved to a file; an area
# captured and uploaded to the service (the result XML and the picture on
# the page); a wrong password, a service that is down and one that answers
# garbage; a capture replaced by a newer one. Screenshots of the page and of
# the selection on the host's screen go to out/framegrab.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$VEL_DEMO_OUT/framegrab"
rm -rf "$work"
mkdir -p "$work"
if [ ! -d "$root/tests/ctrlhost/node_modules/playwright-core" ]; then
  (cd "$root/tests/ctrlhost" && npm ci --no-audit --no-fund --loglevel=error)
fi
SCREENSHOT_PAGE_SHOW=1 node "$root/tests/ctrlhost/screenshot-page.mjs" "$VEL_BUILD" "$work" | tee "$work/run.log"
echo "screenshots: $(cd "$work" && ls *.png | tr '\n' ' ')"
