#!/usr/bin/env bash
# The library's skin: every public image, every part set at two sizes, every
# window skin put together, and one contact sheet, rendered from the skin and
# atlas the library embeds; then the skinned windows running on the headless
# screen (every frame skin in its states, the toolbars, the buttons, the
# settings navigator, message boxes of every type and icon), and the message
# box the library shows through Evd_ShowMsg.
set -euo pipefail
out="$VEL_DEMO_OUT/skin"
rm -rf "$out"
"$VEL_BUILD/tools/skingallery/skingallery" "$out"
echo
echo "Skin gallery: $out"
echo "  contact sheet:   $out/contact-sheet.png"
echo "  window skins:    $out/skins/ ($(ls "$out/skins" | wc -l) files)"
echo "  part sets:       $out/partsets/ ($(ls "$out/partsets" | wc -l) files)"
echo "  public images:   $out/images/ ($(ls "$out/images" | wc -l) files)"
echo "  the atlas:       $out/images/skin.png"

echo
echo "The skinned windows, driven by the robot on the headless screen:"
"$VEL_BUILD/tools/skingallery/skinlive" "$out/live" | grep -v '^  wrote '
echo "  live sheet:      $out/live/live-sheet.png"
echo "  frames:          $out/live/frames/ ($(ls "$out/live/frames" | wc -l) files: normal, hover, pressed, inactive, maximised)"
echo "  toolbars, buttons, navigator, message boxes: $out/live/*.png"

echo
echo "Evd_ShowMsg(2004) through the exported function, on the headless screen:"
"$VEL_BUILD/tools/evdhost/evdhost" show-msg 2004 --screen "$out/live/evd-showmsg-2004.png"
echo "  snapshot:        $out/live/evd-showmsg-2004.png"
