#!/usr/bin/env bash
# The talk control in web pages: a talk server and two control hosts (one
# per operator, each with its own WAV microphone and speaker), two talk
# consoles in headless Chromium: connect, join, alice speaks and bob hears
# her, bob plays the kept burst back, a call answered on bob's page, an
# unanswered one, messages, data, a file, GPS and alarm, and what the hosts
# refuse. Screenshots of the consoles go to out/talkctrl.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$VEL_DEMO_OUT/talkctrl"
rm -rf "$work"
mkdir -p "$work"
if [ ! -d "$root/tests/ctrlhost/node_modules/playwright-core" ]; then
  (cd "$root/tests/ctrlhost" && npm ci --no-audit --no-fund --loglevel=error)
fi
TALK_PAGES_VERBOSE_METRICS=1 node "$root/tests/ctrlhost/talk-pages.mjs" "$VEL_BUILD" "$work" | tee "$work/run.log"
echo "screenshots: $(cd "$work" && ls *.png | tr '\n' ' ')"
