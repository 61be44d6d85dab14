#!/usr/bin/env bash
# The library browser's controls on the headless screen, driven by the
# robot: the list control, the path bar, the search box and its menus, the
# shell view, the task list, the settings lists, the case and file lists,
# and the library window with its panes, menus, a refused rename and the
# task window of a delete, and its disk panes on NAS, platform and linked
# folders of the sandbox.
set -euo pipefail
# With a display set, the windows show there as real windows while the robot drives them.
if [ -n "${DISPLAY:-}" ]; then export VEL_BACKEND=x11; fi
out="$VEL_DEMO_OUT/browser"
mkdir -p "$out"
H="$VEL_BUILD/tools/evdhost/evdhost"
say() { printf '\n$ evdhost %s\n' "$*"; "$H" "$@"; }

# What the disk panes show. Mounting the NAS areas happens outside the
# library; evdhost records them as a mounter would: the public area on the
# sandbox's UNC root, the personal one failed with the workstation error.
pub=$("$H" host-path '\\nas\public')
mkdir -p "$pub/交通事故/现场照片" "$pub/盗窃案"
"$H" sample-picture "$pub/交通事故/现场照片/门口.jpg" 640 480 jpeg
"$H" sample-picture "$pub/交通事故/现场照片/街口.png" 480 640 png
printf 'video' > "$pub/交通事故/执法视频.mp4"
"$H" sample-picture "$pub/交通事故/执法视频.mp4_first.jpg" 640 360 jpeg
printf '询问笔录' > "$pub/交通事故/询问笔录.txt"
say nas --public '\\nas\public' --person '' --user "$USER" --error 0x100000D

# The platform client's capture folders: snapshots and recordings, no clips.
snap=$("$H" host-path 'C:\Velmora\Snapshot')
rec=$("$H" host-path 'C:\Velmora\Record')
mkdir -p "$snap" "$rec"
"$H" sample-picture "$snap/抓图_0001.jpg" 800 450 jpeg
"$H" sample-picture "$snap/抓图_0002.jpg" 450 800 jpeg
printf 'video' > "$rec/录像_0001.mp4"

# A linked local folder beside "我的资源".
work=$("$H" host-path 'D:\证据材料')
mkdir -p "$work"
"$H" sample-picture "$work/物证.jpg" 640 480 jpeg
say link-dir 'D:\证据材料'

# The suite's tool programs are outside this system: a stand-in that logs
# how it was started is installed in their names under the registry's
# InstallPath, so the case list's tool buttons have something to start.
install_path='C:\Program Files\VelMediaKit'
tools="$VEL_DRIVE_C/Program Files/VelMediaKit"
mkdir -p "$tools/PicNote"
for name in VelVideoPlayer.exe VelVideoConverter.exe VelVideoEditor.exe VelSpeedMeasure.exe \
            VelSizeMeasure.exe PicNote/PicNote.exe; do
  cp "$VEL_BUILD/tools/toolstandin/veltoolstandin" "$tools/$name"
done
"$VEL_BUILD/tools/velreg/velreg" add 'HKLM\SOFTWARE\Velmora\VelMediaKit' /v InstallPath /t REG_SZ \
  /d "$install_path" >/dev/null
export VEL_TOOL_LOG="$out/tools-started.log"
rm -f "$VEL_TOOL_LOG"

"$VEL_BUILD/tools/browsergallery/browsergallery" --snapshots "$out"
# The tools start on their own; give them a moment to log.
for _ in $(seq 50); do [ -s "$VEL_TOOL_LOG" ] && break; sleep 0.1; done
echo "== tools the case list started (from $install_path):"
cat "$VEL_TOOL_LOG" 2>/dev/null || echo "(none)"
