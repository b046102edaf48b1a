#!/usr/bin/env bash
# Runs the trend pipeline of the monitoring unit (Resources/veltri_algorithm_EMU.enc) through
# the command-line runner over a recording, by default the demo recording (made first when it is
# missing, as scripts/run.sh makes it), and says where each trend went.
#
#   scripts/run-trends.sh [RECORDING] [OUTPUT FOLDER]
#
# Needs a built tree (BUILD_DIR, default build). While a module library that the file names is
# not built yet, the pipeline runs without that module and what it feeds, and says so.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# RECORDING and OUTPUT FOLDER may be given relative to the folder the script was started in.
args=()
for a in "$@"; do case "$a" in /* | "") args+=("$a") ;; *) args+=("$PWD/$a") ;; esac; done
set -- "${args[@]}"
cd "$here"
BUILD_DIR="${BUILD_DIR:-build}"
app="$BUILD_DIR/app"
py=/usr/bin/python3
[ -x "$py" ] || py=python3

demo_dir="${XDG_DATA_HOME:-$HOME/.local/share}/quorvex-demo"
recording="${1:-$demo_dir/demo.TRC}"
out="${2:-$demo_dir/trends}"
if [ -z "${1:-}" ] && [ ! -s "$recording" ]; then
  mkdir -p "$demo_dir"
  "$py" scripts/make-demo-recording.py "$recording"
fi
[ -x "$app/mavrel-run" ] || { echo "run-trends: $app/mavrel-run is not built" >&2; exit 1; }

algorithm="$app/Resources/veltri_algorithm_EMU.enc"
plain="Platform/Mavrel/algorithms/veltri_algorithm_EMU.xml"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The modules whose library is missing, and every module they feed, leave a plain copy of the
# file; their outputs are then not asked for.
left_out="$("$py" - "$plain" "$app/Modules" "$work/algorithm.xml" <<'PY'
import os, sys
import xml.etree.ElementTree as ET
source, modules, target = sys.argv[1:4]
tree = ET.parse(source)
root = tree.getroot()
removed = []
changed = True
while changed:
    changed = False
    for m in list(root.findall("Module")):
        missing = not os.path.exists(os.path.join(modules, "lib" + m.get("library") + ".so"))
        fed = any(c.get("module") in removed for c in m.findall("Connect"))
        if missing or fed:
            removed.append(m.get("name"))
            root.remove(m)
            changed = True
if removed:
    tree.write(target, encoding="UTF-8", xml_declaration=True)
print(" ".join(removed))
PY
)"
if [ -n "$left_out" ]; then
  echo "run-trends: not built yet, left out: $left_out"
  algorithm="$work/algorithm.xml"
fi

outputs=(Output3=BG_AEEG.Output Output4=Ulvane.OutputCont Output2=BGFrequency.Output:Bin
         Output=Hovrin.Output:Bin SeizureOutput=Prenn.Output:Bin)
args=()
for o in "${outputs[@]}"; do
  module="${o#*=}"; module="${module%%.*}"
  case " $left_out " in *" $module "*) continue ;; esac
  args+=(--output "$o")
done
mkdir -p "$out"
"$app/mavrel-run" --algorithm "$algorithm" --recording "$recording" --out "$out" "${args[@]}" 2>"$out/mavrel-run.log" || {
  echo "run-trends: the runner failed; its log: $out/mavrel-run.log" >&2
  exit 1
}

describe() {  # file, what it holds
  [ -f "$out/$1" ] && echo "run-trends: $2: $out/$1 ($(wc -l <"$out/$1") lines)"
  return 0
}
echo "run-trends: trends of $recording"
describe Output3.csv "aEEG in µV (linear; the display draws it semi-logarithmically), Left_min Left_max Right_min Right_max per half second"
describe Output4.csv "heart rate, bpm RR CSI CALCED per half second"
describe Output2.csv "background segments (continuity, voltage, band percentages), one packet per line"
describe Output.csv "rhythmic and periodic patterns (ACNS terms), one packet per line"
describe SeizureOutput.csv "seizure detections, one packet per line"
echo "run-trends: rows count from the start of the recording; each stream's delay is in mavrel-run's JSON form (--format json)"
