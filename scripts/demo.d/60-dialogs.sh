#!/usr/bin/env bash
# The Open and Save dialogs through the two exports, as a video tool uses
# them, driven by the robot (on the headless screen, or shown as real
# windows when a display is set): the library and
# computer views, the type list, a context menu and every refusal message
# are kept as snapshots; the tool saves into a case folder, writes its
# file there and files it, then opens it again from the library. Python's
# sqlite3 reads back what the library stored.
set -euo pipefail
out="$VEL_DEMO_OUT/dialogs"
mkdir -p "$out"
H="$VEL_BUILD/tools/evdhost/evdhost"
say() { printf '\n$ evdhost %s\n' "$*"; "$H" "$@"; }

say add-root 'D:\Cases' >/dev/null || true
case_id=$(say new-case 交通事故 '2026-03-01 10:00:00.000' | tail -1)
folder_id=$(say new-folder "$case_id" 现场录像 | tail -1)
mkdir -p "$("$H" host-path "$("$H" query-path "$folder_id" --current)")"

if [ -n "${DISPLAY:-}" ]; then
  # A display is set: the dialogs show there as real windows while the robot drives them.
  printf '\n$ VEL_BACKEND=x11 evdhost dialog-tour ...\n'
  VEL_BACKEND=x11 "$H" dialog-tour "$case_id" "$folder_id" "$out"
else
  say dialog-tour "$case_id" "$folder_id" "$out"
fi

echo
echo "Without a display nobody could answer a dialog: the export ends at once with 1004."
set +e
env -u DISPLAY VEL_BACKEND=none "$H" save --title 保存 --name x.mp4 2>&1
set -e

db="$VEL_DRIVE_C/Users/$USER/Documents/VelMediaKit/VelEvidenceDesk/evd.db"
echo
echo "What the library stored, read with Python's sqlite3 ($db):"
python3 - "$db" "$folder_id" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for row in db.execute("SELECT ID, PARENTID, NAME, EVDFILETYPE, SRCPATH FROM FileInfo WHERE PARENTID = ?", (sys.argv[2],)):
    print("FileInfo:", row)
for row in db.execute("SELECT KEY, VALUE FROM ConfigInfo WHERE SEC = 'SEC_EVD' AND KEY LIKE 'LAST_%' ORDER BY KEY"):
    print("ConfigInfo:", row)
PY
echo
echo "Snapshots of every step: $out"
ls "$out"
