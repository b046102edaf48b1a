#!/usr/bin/env bash
# Runs the intensive care unit's trend pipeline (Resources/veltriicu_algorithm_ICU.enc) through the
# command-line runner over a recording whose EEG has one common reference, by default the demo
# recording in the EMS format (made first when it is missing, as scripts/run.sh makes it); then
# the monitoring unit's seizure detector Tovrane over the same recording. Prints the detections
# with their begin and the seizure probability and burdens around the first, and saves a PNG of
# the probability and the 10-minute burden over the recording.
#
#   scripts/run-icu-trends.sh [RECORDING] [OUTPUT FOLDER]
#
# Times are the recording's clock. Without a recording the demo's seizure (09:48:00-09:49:00) is
# shaded in the picture. Needs a built tree
# (BUILD_DIR, default build) with the seizure-burden model in its Resources.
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
recording="${1:-$demo_dir/SDEMO.EMS}"
out="${2:-$demo_dir/icu-trends}"
shade=()
if [ -z "${1:-}" ]; then
  shade=(--shade 09:48:00-09:49:00 --shade-label "generated seizure")
  if [ ! -s "$recording" ]; then
    mkdir -p "$demo_dir"
    "$py" scripts/make-demo-recording.py "$recording"
  fi
fi
[ -x "$app/mavrel-run" ] || { echo "run-icu-trends: $app/mavrel-run is not built" >&2; exit 1; }
for f in Modules/libCavrel.so Resources/seizure_burden_c_api.dat Resources/seizure_burden_params.json; do
  [ -e "$app/$f" ] || { echo "run-icu-trends: $app/$f is missing; the seizure-burden model is not built" >&2; exit 1; }
done

mkdir -p "$out"
if ! "$app/mavrel-run" --algorithm "$app/Resources/veltriicu_algorithm_ICU.enc" --recording "$recording" \
       --format json --out "$out" --output OutputICU=Cavrel.Output:Bin --output OutputICU_TS=Cavrel.Output_TS \
       2>"$out/mavrel-run-icu.log"; then
  echo "run-icu-trends: the ICU pipeline failed; its log: $out/mavrel-run-icu.log" >&2
  exit 1
fi
# Tovrane is the same model on the same resampled EEG in the monitoring unit's file: its branch
# of that file (the modules it reads from, nothing else) runs here, so the other trends of the
# monitoring unit are not computed a second time.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$py" - Platform/Mavrel/algorithms/veltri_algorithm_EMU.xml "$work/tovrane.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
source, target = sys.argv[1:3]
tree = ET.parse(source)
root = tree.getroot()
modules = {m.get("name"): m for m in root.findall("Module")}
needed, todo = set(), ["Tovrane"]
while todo:
    name = todo.pop()
    if name in needed or name not in modules:
        continue
    needed.add(name)
    todo += [c.get("module") for c in modules[name].findall("Connect")]
for name, m in modules.items():
    if name not in needed:
        root.remove(m)
tree.write(target, encoding="UTF-8", xml_declaration=True)
PY
if ! "$app/mavrel-run" --algorithm "$work/tovrane.xml" --recording "$recording" --format json --out "$out" \
       --output OutputTovrane=Tovrane.Output:Bin 2>"$out/mavrel-run-tovrane.log"; then
  echo "run-icu-trends: Tovrane's run failed; its log: $out/mavrel-run-tovrane.log" >&2
  exit 1
fi
if grep -q "optional module Tovrane left out" "$out/mavrel-run-tovrane.log"; then
  echo "run-icu-trends: Tovrane could not serve $recording; see $out/mavrel-run-tovrane.log" >&2
fi

echo "run-icu-trends: seizure probability and burden of $recording"
"$py" scripts/plot-seizure-burden.py --series "$out/OutputICU_TS.json" --events "Tovrane=$out/OutputTovrane.json" \
  --events "ICU file's Cavrel=$out/OutputICU.json" --png "$out/seizure-burden.png" "${shade[@]}" \
  | sed 's/^/run-icu-trends: /'
echo "run-icu-trends: the probability and the 10-minute burden over the recording: $out/seizure-burden.png"
