#!/usr/bin/env bash
# Installs what is needed, builds the system and runs its main job on the embedded default.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The recordings to show (FILE...) may be given relative to the folder the script was started in.
args=()
for a in "$@"; do case "$a" in /* | "") args+=("$a") ;; *) args+=("$PWD/$a") ;; esac; done
set -- "${args[@]}"
cd "$here"

bash scripts/install-deps.sh

# A step of the demo that fails says so and the run goes on with the next; the run then ends
# with 1. The count is kept in a file, since some steps run in subshells.
failed_steps="$(mktemp)"
# The run's own X server (started below when there is no display) ends with the run, also when a
# step ends it early.
xvfb_pid=""
end_of_run() {
  rm -f "$failed_steps"
  # The viewer's start stamp (below): the run on a display of its own ends without reaching the
  # log check that removes it.
  if [ -n "${viewer_started:-}" ]; then
    rm -f "$viewer_started"
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap 'end_of_run' EXIT
step_failed() {
  echo "run: $*" >&2
  echo "$*" >>"$failed_steps"
}
end_run() {
  local count
  count="$(wc -l <"$failed_steps")"
  rm -f "$failed_steps"
  if [ "$count" -gt 0 ]; then
    echo "run: $count step(s) of the demo failed; see the messages above" >&2
    exit 1
  fi
}

BUILD_DIR="${BUILD_DIR:-build}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)"

# The machine-wide data folder holds the settings, the logs and the single-user database of one
# installation, which all of its users share. Its "ORV" folder belongs to root and the
# installation's group ("quorvex"): group-writable with the setgid bit, so everything made inside
# stays in the group, and closed to every other account; the programs keep what they make group
# read-write, and refuse to start for an account outside the group. With the rights to do so
# (root, e.g. through sudo) this script makes the group, adds the invoking account to it and sets
# up the folder; without them the programs run against a machine-wide folder of this user's own,
# which has no group requirement.
group="${QUORVEX_INSTALLATION_GROUP:-quorvex}"
machine_dir="${XDG_DATA_DIRS:-}"
machine_dir="${machine_dir%%:*}"
machine_dir="${machine_dir:-/usr/local/share}"
account="${SUDO_USER:-$(id -un)}"
shared=0
if [ "$(id -u)" -eq 0 ]; then
  getent group "$group" >/dev/null || groupadd --system "$group"
  if [ "$account" != root ] && ! id -nG "$account" | tr ' ' '\n' | grep -qx "$group"; then
    usermod -a -G "$group" "$account"
    echo "run: added $account to the group $group (other sessions of $account see it after the next login)"
  fi
  install -d -m 0755 "$machine_dir"
  install -d -o root -g "$group" -m 2770 "$machine_dir/ORV"
  # A folder of the earlier open layout is taken over: its files join the group and lose access
  # for others, and its folders pass the group on. Links are not followed. The certificates'
  # private keys only lose access for others here and get their modes below, so the authority's
  # key is never open to the group.
  chgrp -R -P "$group" "$machine_dir/ORV"
  keys="$machine_dir/ORV/Certificates"
  find "$machine_dir/ORV" ! -type l ! -path "$keys/*.key" -exec chmod g+rwX,o-rwx {} +
  if [ -d "$keys" ]; then
    find "$keys" -maxdepth 1 -type f -name '*.key' -exec chmod o-rwx {} +
  fi
  find "$machine_dir/ORV" -type d -exec chmod g+s {} +
  shared=1
elif [ -d "$machine_dir/ORV" ] && [ "$(stat -c %G "$machine_dir/ORV")" = "$group" ] \
     && id -nG | tr ' ' '\n' | grep -qx "$group"; then
  shared=1
fi
if [ "$shared" -eq 0 ]; then
  if [ -d "$machine_dir/ORV" ] && [ "$(stat -c %G "$machine_dir/ORV")" = "$group" ]; then
    echo "run: $account is not in the group $group of the installation in $machine_dir/ORV; ask an administrator to add it"
  fi
  machine_dir="${XDG_DATA_HOME:-$HOME/.local/share}/quorvex-machine"
  mkdir -p "$machine_dir/ORV"
  export XDG_DATA_DIRS="$machine_dir${XDG_DATA_DIRS:+:${XDG_DATA_DIRS}}"
  echo "run: no rights to set up the shared installation; using $machine_dir as the machine-wide folder"
fi
# Every program of the installation runs the embedded Firebird engine on the one single-user
# database at the same time (SuperClassic): the installation's own configuration in
# "$BUILD_DIR/app/firebird" and one lock folder, "ORV/FirebirdLock", which the group shares (the
# programs name both themselves at their start; the script names them for isql-fb).
export FIREBIRD="${FIREBIRD:-$(cd "$BUILD_DIR" && pwd)/app/firebird}"
if [ -z "${FIREBIRD_LOCK:-}" ]; then
  export FIREBIRD_LOCK="$machine_dir/ORV/FirebirdLock"
  if [ "$shared" -eq 1 ] && [ "$(id -u)" -eq 0 ]; then
    install -d -o root -g "$group" -m 2770 "$FIREBIRD_LOCK"
  else
    mkdir -p "$FIREBIRD_LOCK"
    # A member of the group finds the shared lock folder set up by root, which only root may
    # change.
    if [ -O "$FIREBIRD_LOCK" ]; then
      chmod "$( [ "$shared" -eq 1 ] && echo 2770 || echo 0770 )" "$FIREBIRD_LOCK"
    fi
  fi
fi
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# The message hub, the Dorirazedud, runs as a background service of the installation. Its TLS
# files (the installation's certificate authority, the hub's certificate and a client
# certificate for the installation's own programs) live in the machine-wide "ORV/Certificates"
# folder and are made on the first run. A hub of this user that already runs stays; the new one
# then ends at once.
bash scripts/make-certificates.sh "$machine_dir/ORV/Certificates"
if [ "$shared" -eq 1 ] && [ "$(id -u)" -eq 0 ]; then
  # Every member of the installation runs the hub or connects to it, so the hub's and the client's
  # keys are readable by the group; the authority's key, which could sign new peers, stays root's.
  certs="$machine_dir/ORV/Certificates"
  chgrp "$group" "$certs" "$certs"/*.crt "$certs/Dorirazedud.key" "$certs/client.key"
  chmod 0750 "$certs"
  chmod 0640 "$certs/Dorirazedud.key" "$certs/client.key"
  chmod 0600 "$certs/ca.key"
fi
# The hub starts the plug-in programs, whose windows open on the hub's display: without a display
# of its own the run starts Xvfb before the hub, and the viewer and the screenshots use it later.
run_display="${DISPLAY:-}"
if [ -z "$run_display" ] && command -v Xvfb >/dev/null; then
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  run_display=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
fi
hub_env=()
[ -n "$run_display" ] && hub_env=(DISPLAY="$run_display" QT_QPA_PLATFORM=xcb)
setsid env "${hub_env[@]}" "$BUILD_DIR/app/Dorirazedud" </dev/null >/dev/null 2>&1 &
hub_pid=$!
sleep 2
if kill -0 "$hub_pid" 2>/dev/null; then
  echo "run: Dorirazedud runs in the background (process $hub_pid); its log is in $machine_dir/ORV/Log"
elif wait "$hub_pid"; then
  echo "run: a Dorirazedud of this user is already running"
else
  # The hub serves the plug-in programs of its own folder and ends at start-up when there is
  # none; its log names the reason.
  hub_log="$(ls -t "$machine_dir"/ORV/Log/Dorirazedud_*.log 2>/dev/null | grep -v _transaction | head -n 1 || true)"
  reason="$( [ -n "$hub_log" ] && grep -E -A1 '^[0-9].* (CRITICAL|FATAL):' "$hub_log" | grep -v -E '^[0-9]|^--' | tail -n 1 || true)"
  step_failed "Dorirazedud ended at start-up: ${reason:-see its log in $machine_dir/ORV/Log}"
  if ! ls "$BUILD_DIR/app" | grep -q -i -E 'Plugin$|^(Gorvane|Helvic|Cindor|Istrel|Ambrel)$'; then
    echo "run: the installation in $BUILD_DIR/app holds no plug-in program yet; the hub starts once one is there" >&2
  fi
fi

"$BUILD_DIR/app/quorvexdemo"

# A generated demo recording (19 channels of the 10-20 system, 256 Hz, one minute, the system's
# own BSF format), opened through the recording data provider.
demo_dir="${XDG_DATA_HOME:-$HOME/.local/share}/quorvex-demo"
mkdir -p "$demo_dir"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" tests/fixtures/bsf_fixture.py "$demo_dir/demo.bsf" --channels 19 \
  --labels Fp1,Fp2,F7,F3,Fz,F4,F8,T3,C3,Cz,C4,T4,T5,P3,Pz,P4,T6,O1,O2 \
  --samples-per-record 256 --cycles 60 --reliability none
"$BUILD_DIR/app/quorvexrecording" "${@:-$demo_dir/demo.bsf}"

# The viewer on the demo recording (Micromed, 30 minutes of the 19 channels of the 10-20 system
# and ECG, 256 Hz; made once, the same every time) with the embedded database. Without a display
# it runs under Xvfb; the run then saves a screenshot of the first page, prints its path and
# ends the viewer again.
# The recording carries a video of its seizure (VID_1.MP4 beside it), which the viewer's video dock
# plays in step with the EEG.
if [ ! -s "$demo_dir/demo.TRC" ] || [ ! -s "$demo_dir/VID_1.MP4" ]; then
  "$py" scripts/make-demo-recording.py "$demo_dir/demo.TRC" --video
fi
# The monitoring unit's trend pipeline over the demo recording through the command-line runner:
# aEEG, heart rate, background continuity and bands, rhythmic patterns and seizure detections.
bash scripts/run-trends.sh "$demo_dir/demo.TRC" "$demo_dir/trends"
# The intensive care unit's pipeline needs EEG against one common reference, which the Micromed
# reader does not name: the same 30 minutes of the demo, against its reference G2, are also
# written as an EMS recording (made once). Its run prints the detection of the seizure detector
# Tovrane with its begin and the seizure probability and 10-minute burden around it (the
# generated seizure lasts from 09:48:00 to 09:49:00), and saves a PNG of both over the 30 minutes.
if [ ! -s "$demo_dir/SDEMO.EMS" ]; then
  "$py" scripts/make-demo-recording.py "$demo_dir/SDEMO.EMS"
fi
bash scripts/run-icu-trends.sh
viewer_files=("${@:-$demo_dir/demo.TRC}")
# The viewer's main window, started as another program starts it: the files by "/FNAME:" (several
# joined by "-;-"), registered on the first run for a demo patient in a recording named after the
# first file, and opened from the patient database; this road shows no disclaimer.
fname=""
for f in "${viewer_files[@]}"; do
  fname="${fname:+$fname-;-}$(realpath "$f")"
done
viewer_args=("/TID:$(basename "${viewer_files[0]}")" "/FNAME:$fname" "/PID:DEMO-0001" "/PATFNAME:Demo"
             "/PATLNAME:Recording" "/PATBDATE:07/03/1980")
# The viewer starts the monitoring unit's trend plug-in, Cindor, on the recording through the
# Dorirazedud ("/PLUGINS:Veltri"); it stores aEEG, heart rate, background, patterns and seizure
# markers in the installation's database. Without it, the acute-care start ("/PLUGINS:VeltriICU")
# starts the ICU trend plug-in, Ambrel; with neither program built, no plug-in is named.
plugin_type=""
if [ -x "$BUILD_DIR/app/Cindor" ]; then
  plugin_type=Veltri
elif [ -x "$BUILD_DIR/app/Ambrel" ]; then
  plugin_type=VeltriICU
fi
[ -n "$plugin_type" ] && viewer_args+=("/PLUGINS:$plugin_type")
# While the viewer shows the recording, a second generated database (three patients, each with a
# recording and its file, made once) is imported into the running installation's database with
# the import program, and the imported rows are read back with isql-fb.
import_second_database() {
  local second_dir="$demo_dir/second-database" database="$machine_dir/ORV/quorvex_V2_1.FDB" sql="" i
  if [ ! -s "$second_dir/second.FDB" ]; then
    rm -rf "$second_dir"
    mkdir -p "$second_dir"
    if ! "$BUILD_DIR/app/Dorirazedud" createsilent firebird "$second_dir/" second.FDB >/dev/null 2>&1; then
      step_failed "the second database could not be made; see the Dorirazedud's log in $machine_dir/ORV/Log"
      rm -rf "$second_dir"
      return 0
    fi
    for i in 1 2 3; do
      sql+="INSERT INTO patients (patientID, patientlabel, forename, surname, birthdate) VALUES (900$i, 'IMPORT-000$i', '', '', '');
INSERT INTO sessions (sessionID, patientID, sessionlabel, sessiondate, referenceElectrode) VALUES (900$i, 900$i, 'Night $i', '2024-03-0$i 22:00:00', 'Cz');
INSERT INTO fileassociations (fileassocid, sessionid, filepath, startTime, modality) VALUES (900$i, 900$i, '/archive/IMPORT-000$i/night.TRC', '2024-03-0$i 22:00:00', 'EEG');
"
    done
    # A database whose rows are not all written is not kept: a later run would take it as made.
    if ! printf '%sCOMMIT;\n' "$sql" | isql-fb -q -user SYSDBA "$second_dir/second.FDB" >/dev/null; then
      step_failed "the rows of the second database could not be written (see isql-fb's messages above)"
      rm -rf "$second_dir"
      return 0
    fi
  fi
  echo "run: importing $second_dir/second.FDB into $database while the viewer holds it open"
  if ! "$BUILD_DIR/app/quorvexdmt" --patientsonly all --source "firebird,$second_dir/second.FDB" \
         --target "firebird,$database" -copy -replace -force | sed 's/^/  quorvexdmt: /'; then
    step_failed "the import into the running installation failed"
    return 0
  fi
  echo "run: the imported rows, read back with isql-fb:"
  printf '%s\n' "SET HEADING OFF;" \
    "SELECT CAST(p.patientlabel AS VARCHAR(40)) || ' | ' || CAST(s.sessionlabel AS VARCHAR(40)) || ' | ' || CAST(s.sessiondate AS VARCHAR(40)) || ' | ' || f.filepath FROM patients p JOIN sessions s ON s.patientID = p.patientID JOIN fileassociations f ON f.sessionid = s.sessionID WHERE p.patientID > 9000 ORDER BY p.patientID;" \
    | isql-fb -q -user SYSDBA -ch UTF8 "$database" | sed '/^[[:space:]]*$/d; s/^[[:space:]]*/  /; s/[[:space:]]*$//'
}

viewer_started="$(mktemp)"
if [ -n "${DISPLAY:-}" ] && [ "$QT_QPA_PLATFORM" = "offscreen" ]; then
  export QT_QPA_PLATFORM=xcb
fi
if [ -n "${DISPLAY:-}" ]; then
  "$BUILD_DIR/app/Quorvex" "${viewer_args[@]}" &
  viewer_pid=$!
  sleep "${VIEWER_SCREENSHOT_DELAY:-6}"
  import_second_database
  viewer_status=0
  wait "$viewer_pid" || viewer_status=$?
  end_run
  exit "$viewer_status"
fi
if ! command -v Xvfb >/dev/null; then
  echo "run: no display and no Xvfb; the viewer cannot be shown (install the package xvfb)" >&2
  exit 1
fi
shot_dir="$demo_dir/screenshots"
mkdir -p "$shot_dir"
export DISPLAY="$run_display"
QT_QPA_PLATFORM=xcb "$BUILD_DIR/app/Quorvex" "${viewer_args[@]}" >/dev/null 2>&1 &
viewer_pid=$!
# The first page is drawn within a few seconds of the start; the dump is taken after that.
sleep "${VIEWER_SCREENSHOT_DELAY:-6}"
shot="$shot_dir/viewer-first-page-$(date +%Y%m%dT%H%M%S).png"
if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$shot"; then
  rm -f "$shot_dir/last.xwd"
  echo "run: the viewer's first page of the demo recording: $shot"
else
  step_failed "the screenshot could not be taken"
fi
# --- The trend plug-in's results: once the work-up's processed end reaches the end of the demo
# recording (read with isql-fb), the stored rows per table and the seizure markers with their
# begins are printed (the demo's seizure lasts from 09:48:00 to 09:49:00), and the viewer is
# dumped with the marker in its marker list.
if [ "$plugin_type" = Veltri ] && [ -z "${1:-}" ]; then
  database="$machine_dir/ORV/quorvex_V2_1.FDB"
  demo_end="2024-03-07 10:00:00"
  cindor_sql() {
    printf 'SET HEADING OFF;\n%s\n' "$1" | isql-fb -q -user SYSDBA -ch UTF8 "$database" 2>/dev/null \
      | sed '/^[[:space:]]*$/d; s/^[[:space:]]*//; s/[[:space:]]*$//' || true
  }
  work_up="SELECT MAX(sessionWorkUpID) FROM SessionsWorkedUp WHERE pluginName = 'Cindor'"
  processed=""
  for _ in $(seq "${VELTRI_WAIT_SECONDS:-900}"); do
    processed="$(cindor_sql "SELECT processedEnd FROM SessionsWorkedUp WHERE sessionWorkUpID = ($work_up);")"
    # isql-fb prints an unset end as "<null>", which would sort after every time.
    [ "$processed" = "<null>" ] && processed=""
    [ -n "$processed" ] && [[ ! "$processed" < "$demo_end" ]] && break
    sleep 1
  done
  if [ -n "$processed" ] && [[ ! "$processed" < "$demo_end" ]]; then
    echo "run: Cindor processed the demo recording up to $processed; its stored rows:"
    for table in acnsMarkers acnsicubgMarkers aEEGResults heartRateResults markers; do
      echo "  $table: $(cindor_sql "SELECT COUNT(*) FROM $table WHERE sessionWorkUpID = ($work_up);")"
    done
    echo "run: the seizure markers (type | begin | end):"
    cindor_sql "SELECT CAST(t.markerTypeName AS VARCHAR(40)) || ' | ' || m.beginTime || ' | ' || m.endTime FROM markers m JOIN markerTypes t ON t.markertypeid = m.markertypeid WHERE m.sessionWorkUpID = ($work_up) ORDER BY m.beginTime;" \
      | sed 's/^/  /'
    # The marker list polls the database for new results; its next round shows the markers.
    sleep "${VIEWER_MARKER_DELAY:-6}"
    trend_shot="$shot_dir/viewer-trend-seizure-marker-$(date +%Y%m%dT%H%M%S).png"
    if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$trend_shot"; then
      rm -f "$shot_dir/last.xwd"
      echo "run: the viewer with Cindor's seizure marker in its marker list: $trend_shot"
    else
      step_failed "the screenshot of the viewer with Cindor's seizure marker could not be taken"
    fi
    # --- The trend window that the viewer shows (Cindor's own window): raised, set to the
    # 30-minute zoom with its own zoom button (five clicks from 3 h, found in a dump of the
    # window), centred on the first seizure marker through its cursor-time box, dumped with xwd;
    # the seizure strip's triangle is measured against the stored marker begin on the time
    # line's ticks (scripts/trend-window-shot.py).
    trend_window="$(xdotool search --name 'Veltri - not for clinical use' 2>/dev/null | head -n 1 || true)"
    seizure_row="$(cindor_sql "SELECT FIRST 1 m.beginTime || '|' || CAST(t.color AS VARCHAR(20)) FROM markers m JOIN markerTypes t ON t.markertypeid = m.markertypeid WHERE m.sessionWorkUpID = ($work_up) ORDER BY m.beginTime;")"
    if [ -n "$trend_window" ] && [ -n "$seizure_row" ]; then
      seizure_begin="${seizure_row%%|*}"
      seizure_colour="${seizure_row#*|}"
      xdotool windowmove "$trend_window" 0 0 windowsize "$trend_window" 1600 1000 windowraise "$trend_window" || true
      sleep 2
      window_dump="$shot_dir/trend-window.xwd"
      if xwd -id "$trend_window" -silent -out "$window_dump" &&
         read -r zoom_x zoom_y < <("$py" scripts/trend-window-shot.py zoom-in "$window_dump"); then
        for _ in 1 2 3 4 5; do
          xdotool mousemove --window "$trend_window" "$zoom_x" "$zoom_y" click 1 || true
          sleep 0.5
        done
        # The cursor-time box is the first field of the navigation row, left of "Jump to EEG".
        seizure_centre="${seizure_begin%%.*}"
        xdotool mousemove --window "$trend_window" 110 "$zoom_y" click 1 key --clearmodifiers ctrl+a || true
        xdotool type --delay 40 "$(printf '%s' "$seizure_centre" | tr -d ' :-')" || true
        xdotool key Return || true
        sleep 2
        xwd -id "$trend_window" -silent -out "$window_dump" || true
        window_shot="$shot_dir/trend-window-30min-$(date +%Y%m%dT%H%M%S).png"
        "$py" scripts/xwd_to_png.py "$window_dump" "$window_shot"
        echo "run: the trend window at the 30-minute zoom around the seizure marker: $window_shot"
        if "$py" scripts/trend-window-shot.py seizure "$window_dump" "$seizure_begin" "$seizure_colour" "$seizure_centre" \
             | sed 's/^/run: /'; then
          echo "run: the seizure strip's triangle stands at the stored marker begin ($seizure_begin)"
        else
          step_failed "the seizure strip's triangle is not at the stored marker begin ($seizure_begin)"
        fi
        rm -f "$window_dump"
      else
        step_failed "the trend window's zoom button was not found in its dump"
      fi
      # The viewer's own steps follow: the trend window (it stays on top) is put away as a user
      # hides it, so it covers neither the viewer's pages nor its menus and dialogs.
      xdotool windowunmap "$trend_window" 2>/dev/null || true
    else
      step_failed "no trend window or no seizure marker of Cindor to show in it"
    fi
  else
    step_failed "Cindor's work-up did not reach the end of the demo recording (processed end: ${processed:-none});" \
         "see the logs in $machine_dir/ORV/Log"
  fi
fi
# --- end of the trend plug-in's results
# --- Artefact separation: the eyes of the demo recording open at 09:31:10 (note "Eyes open") and
# blink from then on; the page that the bottom bar's "Go to" box shows for 09:31:25 holds blinks.
# It is dumped, then "Ocular+" is chosen in the Clarvo button's menu (Active, Ocular+, Off) and the
# separated page dumped; the separation is switched off again and the first page shown for the
# steps below.
if command -v xdotool >/dev/null; then
  for _ in $(seq 60); do
    xdotool search --name 'Recording: DEMO-0001' >/dev/null 2>&1 && break
    sleep 0.5
  done
  go_to() {
    xdotool mousemove 172 1053 click --repeat 3 1 && xdotool key ctrl+a && xdotool type --delay 30 "$1" \
      && xdotool key Return || true
  }
  # The box takes a time only once the first page is drawn; asked twice, a start still loading
  # does not lose the jump.
  sleep 3
  go_to "2024-03-07 09:31:25"
  sleep "${VIEWER_PAGE_DELAY:-4}"
  go_to "2024-03-07 09:31:25"
  sleep "${VIEWER_PAGE_DELAY:-4}"
  # Dumps the screen into the screenshot folder as $1; says what it shows ($2).
  dump_page() {
    local shot
    shot="$shot_dir/$1-$(date +%Y%m%dT%H%M%S).png"
    if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$shot"; then
      rm -f "$shot_dir/last.xwd"
      echo "run: $2: $shot"
    else
      step_failed "the screenshot of $2 could not be taken"
    fi
  }
  dump_page viewer-blinks-separation-off "a page of the demo recording with blinks, artefact separation off"
  xdotool mousemove 501 132 click 1 && sleep 1 && xdotool mousemove 493 180 click 1 || true
  sleep "${VIEWER_SEPARATION_DELAY:-5}"
  dump_page viewer-blinks-ocular-plus "the same page with \"Ocular+\" (blinks separated out)"
  xdotool mousemove 501 132 click 1 && sleep 1 && xdotool mousemove 493 205 click 1 || true
  sleep 2
  go_to "2024-03-07 09:30:00"
  sleep 2
fi
# --- end of artefact separation
# --- The demo in "Longitudinal bipolar": the montage box above the page is opened with the pointer
# and the montage chosen by typing its name. The demo labels its electrodes T3/T4/T5/T6, which
# serve the montage's T7/T8/P7/P8: the page shows all 18 chains of the double banana in the
# montage's colours and the ECG below them.
if command -v xdotool >/dev/null; then
  xdotool mousemove 158 132 click 1 && sleep 1 && xdotool type --delay 50 "Longitudinal bipolar" \
    && xdotool key Return || true
  sleep "${VIEWER_MONTAGE_DELAY:-4}"
  montage_shot="$shot_dir/viewer-longitudinal-bipolar-$(date +%Y%m%dT%H%M%S).png"
  if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$montage_shot"; then
    rm -f "$shot_dir/last.xwd"
    echo "run: the demo recording in Longitudinal bipolar (18 chains and the ECG): $montage_shot"
  else
    step_failed "the screenshot of the montage page could not be taken"
  fi
fi
# --- end of the montage
# --- The main window's split view: "Window" > "Split window" chosen with the pointer (the window
# sits at the screen's corner, nothing manages it), then a second screenshot of both views.
if command -v xdotool >/dev/null; then
  xdotool mousemove 222 10 click 1 && sleep 1 && xdotool mousemove 260 59 click 1 || true
  sleep "${VIEWER_SPLIT_DELAY:-4}"
  split_shot="$shot_dir/viewer-split-view-$(date +%Y%m%dT%H%M%S).png"
  if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$split_shot"; then
    rm -f "$shot_dir/last.xwd"
    echo "run: the viewer's split view of the demo recording: $split_shot"
  else
    step_failed "the screenshot of the split view could not be taken"
  fi
fi
# --- end of the split view
# --- The About window and the settings dialog, each reached with the pointer from its menu
# ("Help" > "About", "Start" > "Settings"), dumped on its own and closed again with its button.
if command -v xdotool >/dev/null; then
  # Opens a menu entry with the pointer and waits for the window titled $1; prints its id.
  open_from_menu() {
    local title="$1" menu_x="$2" item_x="$3" item_y="$4" found=""
    for _ in $(seq 3); do
      xdotool mousemove "$menu_x" 10 click 1 && sleep 1 && xdotool mousemove "$item_x" "$item_y" click 1 || true
      for _ in $(seq 8); do
        sleep 0.5
        found="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)"
        [ -n "$found" ] && break 2
      done
    done
    echo "$found"
  }
  # Dumps window $1 into the screenshot folder as $2; says what it shows ($3).
  dump_window() {
    local shot
    shot="$shot_dir/$2-$(date +%Y%m%dT%H%M%S).png"
    if xwd -id "$1" -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$shot"; then
      rm -f "$shot_dir/last.xwd"
      echo "run: $3: $shot"
    else
      step_failed "the screenshot of $3 could not be taken"
    fi
  }
  about="$(open_from_menu About 268 295 84)"
  if [ -n "$about" ]; then
    dump_window "$about" viewer-about "the About window"
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$about" 2>/dev/null || true)"
    # Its close button sits in the top right corner of the frameless window.
    xdotool mousemove $((X + WIDTH - 18)) $((Y + 18)) click 1 || true
    sleep 1
    if [ -n "$(xdotool search --onlyvisible --name '^About$' 2>/dev/null || true)" ]; then
      step_failed "the About window did not close with its button"
    fi
  else
    step_failed "the About window did not appear from Help > About"
  fi
  settings="$(open_from_menu Settings 25 66 138)"
  if [ -n "$settings" ]; then
    dump_window "$settings" viewer-settings "the settings dialog"
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$settings" 2>/dev/null || true)"
    # "Close" in the dialog's bottom right corner.
    xdotool mousemove $((X + WIDTH - 52)) $((Y + HEIGHT - 24)) click 1 || true
    sleep 1
    if [ -n "$(xdotool search --onlyvisible --name '^Settings$' 2>/dev/null || true)" ]; then
      step_failed "the settings dialog did not close with its button"
    fi
  else
    step_failed "the settings dialog did not appear from Start > Settings"
  fi
fi
# --- end of the About window and the settings dialog
# --- The open-patient dialog: Open Patient on the tool bar lists the database's patients with the
# demo patient and its recording; "Open selected recording" opens it from there. The dialog is
# dumped on its own (a dump of the whole screen shows dialogs black under Xvfb).
if command -v xdotool >/dev/null; then
  # With the plug-in still running the viewer first asks whether to open another recording (and
  # end the plug-in); the run answers Yes. A click can also be taken by a menu still closing, so the
  # button is pressed again until the dialog shows.
  dialog=""
  for _ in $(seq 5); do
    xdotool mousemove 63 62 click 1 || true
    for _ in $(seq 6); do
      sleep 0.5
      question="$(xdotool search --onlyvisible --name '^Running plugins$' 2>/dev/null | head -n 1 || true)"
      if [ -n "$question" ]; then
        X=0 Y=0 WIDTH=0 HEIGHT=0
        eval "$(xdotool getwindowgeometry --shell "$question" 2>/dev/null || true)"
        xdotool mousemove $((X + WIDTH - 138)) $((Y + HEIGHT - 24)) click 1 || true
        continue
      fi
      dialog="$(xdotool search --onlyvisible --name '^Open EEG$' 2>/dev/null | head -n 1 || true)"
      [ -n "$dialog" ] && break
    done
    [ -n "$dialog" ] && break
  done
  if [ -n "$dialog" ]; then
    # The search field has the focus: the demo patient is looked up by its label, as a user would
    # among the imported patients of earlier runs.
    xdotool type --delay 30 "DEMO-0001" || true
    sleep 1
    dialog_shot="$shot_dir/viewer-open-patient-$(date +%Y%m%dT%H%M%S).png"
    if xwd -id "$dialog" -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$dialog_shot"; then
      rm -f "$shot_dir/last.xwd"
      echo "run: the open-patient dialog with the demo patient: $dialog_shot"
    else
      step_failed "the screenshot of the open-patient dialog could not be taken"
    fi
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null || true)"
    xdotool mousemove $((X + WIDTH - 107)) $((Y + HEIGHT - 67)) click 1 || true
    for _ in $(seq 8); do
      sleep 0.5
      question="$(xdotool search --onlyvisible --name '^(Running plugins|Open new recording)$' 2>/dev/null | head -n 1 || true)"
      if [ -n "$question" ]; then
        X=0 Y=0 WIDTH=0 HEIGHT=0
        eval "$(xdotool getwindowgeometry --shell "$question" 2>/dev/null || true)"
        xdotool mousemove $((X + WIDTH - 138)) $((Y + HEIGHT - 24)) click 1 || true
      fi
    done
    reopened=""
    for _ in $(seq 40); do
      if [ -z "$(xdotool search --onlyvisible --name '^Open EEG$' 2>/dev/null || true)" ] \
         && xdotool search --name 'Recording: DEMO-0001' >/dev/null 2>&1; then
        reopened=yes
        break
      fi
      sleep 0.5
    done
    if [ -n "$reopened" ]; then
      reopen_shot="$shot_dir/viewer-opened-from-dialog-$(date +%Y%m%dT%H%M%S).png"
      sleep 3
      if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$reopen_shot"; then
        rm -f "$shot_dir/last.xwd"
        echo "run: the recording opened from the open-patient dialog: $reopen_shot"
      else
        step_failed "the screenshot of the reopened recording could not be taken"
      fi
      echo "run: the demo recording was opened from the open-patient dialog (patient DEMO-0001)"
      # Opening hid the split view; asked for again, it shows the opened recording beside the
      # main view.
      xdotool mousemove 222 10 click 1 && sleep 1 && xdotool mousemove 260 59 click 1 || true
      sleep "${VIEWER_SPLIT_DELAY:-4}"
      resplit_shot="$shot_dir/viewer-split-after-reopening-$(date +%Y%m%dT%H%M%S).png"
      if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$resplit_shot"; then
        rm -f "$shot_dir/last.xwd"
        echo "run: the split view shown again with the reopened recording: $resplit_shot"
      else
        step_failed "the screenshot of the split view with the reopened recording could not be taken"
      fi
    else
      step_failed "opening the demo recording from the open-patient dialog did not finish (windows shown:" \
           "$(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | grep -v '^ORVViewer' | tr '\n' ';' || true))"
    fi
  else
    step_failed "the open-patient dialog did not appear"
  fi
fi
# --- end of the open-patient dialog
import_second_database
if kill -0 "$viewer_pid" 2>/dev/null; then
  echo "run: the viewer stayed open through the import"
else
  step_failed "the viewer ended during the import"
fi
# The plug-in's answers reach the viewer through the Dorirazedud; the viewer's audit log says so.
if [ -n "$plugin_type" ]; then
  plugin_answered=""
  for _ in $(seq 60); do
    # The log is read whole before it is searched: grep -q ends at the first answer, and in a pipe
    # that ended the longer log's reader early, which failed the pipe and so the search.
    audit="$("$BUILD_DIR/app/quorvexdemo" --audit-log Quorvex 2>/dev/null || true)"
    if grep -qs "<getResult plugin=\"$plugin_type\">" <<<"$audit"; then
      plugin_answered=yes
      break
    fi
    sleep 0.5
  done
  if [ -n "$plugin_answered" ]; then
    echo "run: the viewer started a plug-in on the demo recording through the Dorirazedud and it answered"
  else
    step_failed "the viewer's plug-in start got no answer; see the logs in $machine_dir/ORV/Log"
  fi
fi
# Qt reports a timer used from a thread it does not live in; the viewer's log holds none.
if find "$machine_dir/ORV/Log" -name 'Quorvex_*.log' -newer "$viewer_started" -print0 2>/dev/null \
     | xargs -0 -r grep -qs 'Timers cannot'; then
  step_failed "the viewer's log reports a timer used from another thread; see the logs in $machine_dir/ORV/Log"
fi
rm -f "$viewer_started"
kill "$viewer_pid" 2>/dev/null || true
wait "$viewer_pid" 2>/dev/null || true
# --- The intensive care unit's trend plug-in, Ambrel: the viewer opens the EMS form of the demo
# (the same 30 minutes against the reference G2, which the ICU pipeline needs) and starts it
# through the Dorirazedud ("/PLUGINS:VeltriICU"). Once its work-up reaches the end of the
# recording, the processed period, the stored rows per table, aEEG, heart rate, seizure
# probability and 10-minute burden before and during the demo's seizure (09:48:00-09:49:00) and
# its seizure markers are printed, read back with isql-fb, and the viewer is dumped with the marker
# in its marker list.
if [ -x "$BUILD_DIR/app/Ambrel" ] && [ -e "$BUILD_DIR/app/Modules/libCavrel.so" ] && [ -z "${1:-}" ] \
   && [ -s "$demo_dir/SDEMO.EMS" ]; then
  database="$machine_dir/ORV/quorvex_V2_1.FDB"
  demo_end="2024-03-07 10:00:00"
  icu_sql() {
    printf 'SET HEADING OFF;\n%s\n' "$1" | isql-fb -q -user SYSDBA -ch UTF8 "$database" 2>/dev/null \
      | sed '/^[[:space:]]*$/d; s/^[[:space:]]*//; s/[[:space:]]*$//' || true
  }
  QT_QPA_PLATFORM=xcb "$BUILD_DIR/app/Quorvex" "/TID:SDEMO.EMS" "/FNAME:$(realpath "$demo_dir/SDEMO.EMS")" \
    "/PID:DEMO-0001" "/PATFNAME:Demo" "/PATLNAME:Recording" "/PATBDATE:07/03/1980" "/PLUGINS:VeltriICU" \
    >/dev/null 2>&1 &
  icu_viewer_pid=$!
  work_up="SELECT MAX(sessionWorkUpID) FROM SessionsWorkedUp WHERE pluginName = 'Ambrel'"
  processed=""
  for _ in $(seq "${VELTRI_WAIT_SECONDS:-900}"); do
    processed="$(icu_sql "SELECT processedEnd FROM SessionsWorkedUp WHERE sessionWorkUpID = ($work_up);")"
    # isql-fb prints an unset end as "<null>", which would sort after every time.
    [ "$processed" = "<null>" ] && processed=""
    [ -n "$processed" ] && [[ ! "$processed" < "$demo_end" ]] && break
    sleep 1
  done
  if [ -n "$processed" ] && [[ ! "$processed" < "$demo_end" ]]; then
    id="$(icu_sql "$work_up;")"
    begin="$(icu_sql "SELECT processedBegin FROM SessionsWorkedUp WHERE sessionWorkUpID = $id;")"
    echo "run: Ambrel processed the EMS demo recording from $begin to $processed; its stored rows:"
    for table in acnsMarkers acnsicubgMarkers aEEGResults heartRateResults seizureICUResults markers; do
      echo "  $table: $(icu_sql "SELECT COUNT(*) FROM $table WHERE sessionWorkUpID = $id;")"
    done
    echo "run: Ambrel's stored trends before and during the demo seizure (09:48:00-09:49:00):"
    "$py" scripts/print-icu-results.py "$database" "$id" "${begin:0:19}" "2024-03-07 09:40:00" \
      "2024-03-07 09:47:30" "2024-03-07 09:48:30" "2024-03-07 09:48:55" \
      || step_failed "Ambrel's stored trends could not be read back (see the messages above)"
    echo "run: Ambrel's seizure markers (type | begin | end):"
    icu_sql "SELECT CAST(t.markerTypeName AS VARCHAR(40)) || ' | ' || m.beginTime || ' | ' || m.endTime FROM markers m JOIN markerTypes t ON t.markertypeid = m.markertypeid WHERE m.sessionWorkUpID = $id ORDER BY m.beginTime;" \
      | sed 's/^/  /'
    # The marker list polls the database for new results; its next round shows the markers.
    sleep "${VIEWER_MARKER_DELAY:-6}"
    icu_shot="$shot_dir/viewer-icu-seizure-marker-$(date +%Y%m%dT%H%M%S).png"
    if xwd -root -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$icu_shot"; then
      rm -f "$shot_dir/last.xwd"
      echo "run: the viewer on the EMS demo with Ambrel's seizure marker in its marker list: $icu_shot"
    else
      step_failed "the screenshot of the viewer on the EMS demo could not be taken"
    fi
    # --- The ICU trend window (Ambrel's own), brought up as a user does from the viewer: the
    # plug-in tool bar's "Acute Care Trends" entry of the running plug-in asks it to show and
    # raise its window ("VeltriICUWindowConfig"). The window is set to the 30-minute zoom with its
    # own zoom button (five clicks from 3 h, found in a dump as for the trend window), centred on
    # the first seizure marker through its cursor-time box; the pointer then rests on the seizure in the
    # probability plot, below the marker's bar in the strip (found in a dump by the marker type's
    # colour, scripts/icu-window-shot.py), so the read-out shows beside it, and the window is
    # dumped with xwd.
    icu_title='Quorvex acute care - not for clinical use'
    icu_row="$(icu_sql "SELECT FIRST 1 m.beginTime || '|' || CAST(t.color AS VARCHAR(20)) FROM markers m JOIN markerTypes t ON t.markertypeid = m.markertypeid WHERE m.sessionWorkUpID = $id ORDER BY m.beginTime;")"
    icu_window=""
    for _ in $(seq 30); do
      icu_window="$(xdotool search --onlyvisible --name "^$icu_title" 2>/dev/null | head -n 1 || true)"
      [ -n "$icu_window" ] && break
      sleep 1
    done
    if [ -n "$icu_window" ]; then
      # The window the plug-in showed at its start stands over the viewer's tool bar: moved down
      # out of the way, then brought up again through the viewer. The viewer fills the screen
      # from its top left corner; its tool bar under the menu bar holds Open Patient, Markerlist,
      # Video Player, then the plug-ins Spikes, Trends&Seizures, Sources, Acute Care Trends (the
      # ICU plug-in) and Spectrogram.
      xdotool windowmove "$icu_window" 0 300 || true
      sleep 1
      xdotool mousemove "${ICU_TOOL_X:-628}" "${ICU_TOOL_Y:-55}" click 1 || true
      sleep 2
    fi
    if [ -n "$icu_window" ] && [ -n "$icu_row" ]; then
      icu_begin="${icu_row%%|*}"
      icu_colour="${icu_row#*|}"
      xdotool windowmove "$icu_window" 0 0 windowsize "$icu_window" 1600 1000 windowraise "$icu_window" || true
      sleep 2
      icu_dump="$shot_dir/icu-window.xwd"
      if xwd -id "$icu_window" -silent -out "$icu_dump" &&
         read -r zoom_x zoom_y < <("$py" scripts/trend-window-shot.py zoom-in "$icu_dump"); then
        for _ in 1 2 3 4 5; do
          xdotool mousemove --window "$icu_window" "$zoom_x" "$zoom_y" click 1 || true
          sleep 0.5
        done
        icu_centre="${icu_begin%%.*}"
        xdotool mousemove --window "$icu_window" 110 "$zoom_y" click 1 key --clearmodifiers ctrl+a || true
        xdotool type --delay 40 "$(printf '%s' "$icu_centre" | tr -d ' :-')" || true
        xdotool key Return || true
        sleep 2
        xwd -id "$icu_window" -silent -out "$icu_dump" || true
        # Without a bar the script says so on its output and ends with 1: only its success counts.
        if bar="$("$py" scripts/icu-window-shot.py marker-bar "$icu_dump" "$icu_colour")" \
           && read -r bar_x bar_y bar_w <<<"$bar"; then
          echo "run: the ICU window's seizure marker bar ($icu_colour) is $bar_w px wide at x $bar_x"
          xdotool mousemove --window "$icu_window" "$bar_x" $((bar_y + ${ICU_HOVER_BELOW:-70})) || true
          sleep 0.3
          xdotool mousemove_relative 1 0 || true
          sleep 1.5
        else
          step_failed "the ICU window shows no marker bar of colour $icu_colour"
        fi
        xwd -id "$icu_window" -silent -out "$icu_dump" || true
        icu_window_shot="$shot_dir/icu-window-30min-$(date +%Y%m%dT%H%M%S).png"
        "$py" scripts/xwd_to_png.py "$icu_dump" "$icu_window_shot"
        echo "run: the ICU trend window at the 30-minute zoom, the pointer on the seizure at $icu_begin: $icu_window_shot"
        # The plots are taller than the screen: two clicks into the plots' vertical scroll bar
        # above its lower arrow show the lower ones (continuity, heart rate); the pointer rests on
        # the seizure in the heart-rate plot, just above the time line.
        if [ -n "${bar_x:-}" ]; then
          for _ in 1 2; do
            xdotool mousemove --window "$icu_window" "${ICU_VSCROLL_X:-1327}" "${ICU_VSCROLL_Y:-880}" click 1 || true
            sleep 0.5
          done
          xdotool mousemove --window "$icu_window" "$bar_x" "${ICU_HEART_RATE_Y:-875}" || true
          sleep 0.3
          xdotool mousemove_relative 1 0 || true
          sleep 1.5
          xwd -id "$icu_window" -silent -out "$icu_dump" || true
          icu_lower_shot="$shot_dir/icu-window-30min-lower-plots-$(date +%Y%m%dT%H%M%S).png"
          "$py" scripts/xwd_to_png.py "$icu_dump" "$icu_lower_shot"
          echo "run: the ICU trend window's lower plots, the pointer on the seizure's heart rate: $icu_lower_shot"
        fi
        rm -f "$icu_dump"
      else
        step_failed "the ICU trend window's zoom button was not found in its dump"
      fi
    else
      step_failed "no ICU trend window of Ambrel, or no seizure marker of it to show in it"
    fi
    # --- end of the ICU trend window
  else
    step_failed "Ambrel's work-up did not reach the end of the EMS demo recording (processed end: ${processed:-none});" \
         "see the logs in $machine_dir/ORV/Log"
  fi
  kill "$icu_viewer_pid" 2>/dev/null || true
  wait "$icu_viewer_pid" 2>/dev/null || true
fi
# --- end of the ICU trend plug-in
# --- The seizure review plug-in, Istrel, on the detections that Cindor stored for the demo
# recording: a client of the hub (the OSC peer of tests/fixtures/osc_peer.py with the
# installation's client certificate, as the development client starts plug-ins) starts it through
# the Dorirazedud with the recording's session. Its window is dumped, a row is clicked and the
# result information and the GoTo record that the selection sends are printed as the client parsed
# them. The hub hands its display to the plug-in programs it starts, as a hub in a user's desktop
# session does (this run's hub was started on its display).
if [ "$plugin_type" = Veltri ] && [ -z "${1:-}" ] && [ -x "$BUILD_DIR/app/Istrel" ] && command -v xdotool >/dev/null; then
  review_dir="$demo_dir/review"
  certs="$machine_dir/ORV/Certificates"
  # The port of the installation's single-user hub.
  review_port="$(sed -n 's/.*<General [^>]*ipport="\([0-9]*\)".*/\1/p' "$BUILD_DIR/app/Resources/ORVDistributor.xml" | head -n 1)"
  review_port="${review_port:-7000}"
  mkdir -p "$review_dir"
  review_session="$(printf 'SET HEADING OFF;\n%s\n' "SELECT CAST(sessionIDString AS VARCHAR(100)) FROM SessionsWorkedUp WHERE sessionWorkUpID = (SELECT MAX(sessionWorkUpID) FROM SessionsWorkedUp WHERE pluginName = 'Cindor');" \
    | isql-fb -q -user SYSDBA -ch UTF8 "$machine_dir/ORV/quorvex_V2_1.FDB" 2>/dev/null \
    | sed '/^[[:space:]]*$/d; s/^[[:space:]]*//; s/[[:space:]]*$//' || true)"
  if [ -z "$review_session" ]; then
    step_failed "no run of Cindor in the database; the seizure review has nothing to show"
  else
    cat >"$review_dir/config.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PluginSpecificMessage messageType="SeizureDetectionInitialConfig"><SessionInformation><SessionID>$review_session</SessionID><ResultStorageLocation>$machine_dir/ORV/</ResultStorageLocation><DatabaseName>quorvex_V2_1.FDB</DatabaseName><DatabasePort></DatabasePort><DatabaseUserName></DatabaseUserName><DatabasePassword></DatabasePassword><TrustServerCertificate>false</TrustServerCertificate></SessionInformation><PluginControl><GUIEnabled>on</GUIEnabled><ShowGUIOnStartUp>on</ShowGUIOnStartUp><WindowTitle>Demo</WindowTitle><ResultStorageInDBEnabled>on</ResultStorageInDBEnabled></PluginControl><PatientSourceDataInformation><PatientFirstName>Demo</PatientFirstName><PatientLastName>Recording</PatientLastName><SamplesPerSecond>256/1</SamplesPerSecond><BeginTime>2024-03-07 09:30:00</BeginTime><ChannelSetup><Channel posLabel="Fp1" negLabel="Avg" channelType="EEG"/></ChannelSetup></PatientSourceDataInformation></PluginSpecificMessage>
EOF
    "$py" tests/fixtures/osc_peer.py review_plugin --port "$review_port" --ca "$certs/ca.crt" --cert "$certs/client.crt" \
      --key "$certs/client.key" --product SeizureDetection --message "$review_dir/config.xml" >"$review_dir/peer.log" 2>&1 &
    peer_pid=$!
    for _ in $(seq 60); do grep -q ACKNOWLEDGED "$review_dir/peer.log" && break; sleep 1; done
    review_wid="$(xdotool search --onlyvisible --name "SeizureDetection - not for clinical use" 2>/dev/null | head -n 1 || true)"
    if [ -z "$review_wid" ]; then
      step_failed "the seizure review window did not show; the client's report:"
      sed 's/^/  /' "$review_dir/peer.log" >&2
      kill "$peer_pid" 2>/dev/null || true
      wait "$peer_pid" 2>/dev/null || true
    else
      # Nothing manages the windows of the display: the window is placed at the top left corner.
      xdotool windowmove "$review_wid" 0 0 2>/dev/null || true
      sleep 2
      review_shot="$shot_dir/seizure-review-$(date +%Y%m%dT%H%M%S).png"
      if xwd -id "$review_wid" -silent -out "$shot_dir/last.xwd" && "$py" scripts/xwd_to_png.py "$shot_dir/last.xwd" "$review_shot"; then
        rm -f "$shot_dir/last.xwd"
        echo "run: the seizure review window over Cindor's detections of the demo recording: $review_shot"
      else
        step_failed "the screenshot of the seizure review window could not be taken"
      fi
      # A click into the table's first row (below the type boxes, right of the validity and type
      # buttons) selects it and asks the viewer to go there.
      X=0 Y=0 WIDTH=0 HEIGHT=0
      eval "$(xdotool getwindowgeometry --shell "$review_wid" 2>/dev/null || true)"
      for y in $(seq 150 12 $((HEIGHT - 10))); do
        xdotool mousemove --window "$review_wid" $((WIDTH - 60)) "$y" click 1 2>/dev/null || true
        sleep 0.5
        grep -q '"GoTo"' "$review_dir/peer.log" && break
      done
      wait "$peer_pid" || true
      echo "run: the seizure review's result information and the GoTo record of the clicked row, as the client parsed them:"
      grep '^{' "$review_dir/peer.log" | sed 's/^/  /' || true
      if ! grep -q '"GoTo"' "$review_dir/peer.log"; then
        step_failed "no GoTo came from the seizure review; the client's report:"
        sed 's/^/  /' "$review_dir/peer.log" >&2
      fi
    fi
  fi
fi
# --- end of the seizure review plug-in
# --- The spike plug-in, Gorvane: the viewer starts it on the demo recording through the
# Dorirazedud ("/PLUGINS:Kalvo") as a user's viewer does. The viewer asks how to detect (dumped)
# and the run answers with the default, the complete recording; the plug-in then reads the
# recording of the session itself, stores the spikes in the installation's database and shows
# its review window.
# Once the run's processed range reaches the end of the recording (read with isql-fb), the stored
# spikes are printed and compared with the generated ones (scripts/make-demo-recording.py
# --spike-times): a generated spike counts as found when its peak lies within 50 ms of a stored
# spike's span, a stored spike near none of them as false.
# The review window is dumped once its clusters are there (the time line with the spikes, the
# cluster table, the spikes of the selected cluster, their averaged EEG and the statistics), and
# again after a reviewer's pass over the clusters of false detections (below); a click into the
# spike table's first row then sends the viewer to that spike, whose page is dumped.
# The page of the first generated spike, reached through the bottom bar's "Go to" box, is dumped
# with its "Spike-Kalvo" marker.
if [ -x "$BUILD_DIR/app/Gorvane" ] && [ -s "$BUILD_DIR/app/Resources/fyrel.dat" ] && [ -z "${1:-}" ] \
   && command -v xdotool >/dev/null; then
  database="$machine_dir/ORV/quorvex_V2_1.FDB"
  demo_end="2024-03-07 10:00:00"
  spike_sql() {
    printf 'SET HEADING OFF;\n%s\n' "$1" | isql-fb -q -user SYSDBA -ch UTF8 "$database" 2>/dev/null \
      | sed '/^[[:space:]]*$/d; /<null>/d; s/^[[:space:]]*//; s/[[:space:]]*$//' || true
  }
  spike_times="$demo_dir/demo-spike-times.txt"
  [ -s "$spike_times" ] || "$py" scripts/make-demo-recording.py - --spike-times "$spike_times"
  demo_trc="$(realpath "$demo_dir/demo.TRC")"
  # The demo recording's session and Gorvane's run on it (looked up again once the viewer has
  # registered the recording).
  find_spike_run() {
    local quote="'"
    session="$(spike_sql "SELECT FIRST 1 sessionid FROM fileassociations WHERE filepath = '${demo_trc//$quote/$quote$quote}' ORDER BY fileassocid DESC;")"
    work_up="SELECT MAX(sessionWorkUpID) FROM SessionsWorkedUp WHERE pluginName = 'Gorvane' AND sessionID = ${session:-0}"
  }
  find_spike_run
  # A recording that Gorvane analysed whole before (an earlier run of the demo on the same data
  # folders) is reviewed at once: the viewer then asks nothing, and the review window shows.
  analysed_before=""
  stored="$(spike_sql "SELECT MIN(rangeBeginStr) || '|' || MAX(rangeEndStr) FROM ProcessedRanges WHERE sessionWorkUpID = ($work_up);")"
  if [ -n "$stored" ] && [[ ! "${stored%%|*}" > "2024-03-07 09:30:01" ]] && [[ ! "${stored#*|}" < "2024-03-07 09:59:59" ]]; then
    analysed_before=yes
  fi
  QT_QPA_PLATFORM=xcb "$BUILD_DIR/app/Quorvex" "/TID:demo.TRC" "/FNAME:$demo_trc" "/PID:DEMO-0001" \
    "/PATFNAME:Demo" "/PATLNAME:Recording" "/PATBDATE:07/03/1980" "/PLUGINS:Kalvo" >/dev/null 2>&1 &
  spike_viewer_pid=$!
  # The viewer's question ("Spike detection"): the complete time range is chosen; its Continue
  # button sits left of the middle of the dialog's bottom row. A small window of the same title
  # (a few rows high) comes and goes around it: the dialog is the tall one.
  question=""
  reviewed=""
  for _ in $(seq 120); do
    if [ -n "$analysed_before" ] && xdotool search --onlyvisible --name 'Kalvo - not for clinical use' >/dev/null 2>&1; then
      reviewed=yes
      break
    fi
    question="$(for w in $(xdotool search --onlyvisible --name '^Spike detection$' 2>/dev/null || true); do
                  WIDTH=0 HEIGHT=0
                  eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)"
                  if [ "$HEIGHT" -ge 200 ]; then echo "$((WIDTH * HEIGHT)) $w"; fi
                done | sort -n | tail -n 1 | cut -d ' ' -f 2 || true)"
    [ -n "$question" ] && break
    sleep 0.5
  done
  if [ -n "$question" ]; then
    # A dialog that has only just been mapped cannot be read yet.
    sleep 3
    dump_window "$question" viewer-spike-detection-question "the viewer's question how to detect spikes" 2>/dev/null
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$question" 2>/dev/null || true)"
    xdotool mousemove --window "$question" $((WIDTH / 2 - 43)) $((HEIGHT - 24)) click 1 2>/dev/null || true
    sleep 2
    if [ -n "$(xdotool search --onlyvisible --name '^Spike detection$' 2>/dev/null || true)" ]; then
      step_failed "the viewer's spike detection question stayed open"
    fi
  elif [ -n "$reviewed" ]; then
    echo "run: Gorvane had analysed the demo recording whole before; the viewer shows its results for review without asking"
  else
    step_failed "the viewer did not ask how to detect spikes"
  fi
  find_spike_run
  processed=""
  for _ in $(seq "${KALVO_WAIT_SECONDS:-900}"); do
    processed="$(spike_sql "SELECT MAX(rangeEndStr) FROM ProcessedRanges WHERE sessionWorkUpID = ($work_up);")"
    [ -n "$processed" ] && [[ ! "$processed" < "$demo_end" ]] && break
    kill -0 "$spike_viewer_pid" 2>/dev/null || break
    sleep 1
  done
  if [ -n "$processed" ] && [[ ! "$processed" < "$demo_end" ]]; then
    id="$(spike_sql "$work_up;")"
    echo "run: Gorvane, started by the viewer, read the demo recording itself up to $processed; its spikes (begin | cluster | seconds):"
    spike_sql "SELECT m.beginTime || ' | ' || c.clusterLabel || ' | ' || CAST(k.beginTime AS NUMERIC(9,3)) || '-' || CAST(k.endTime AS NUMERIC(9,3)) FROM KalvoMarkers k JOIN markers m ON m.markerid = k.markerID JOIN KalvoClusters c ON c.clusterID = k.clusterID WHERE k.sessionWorkUpID = ${id:-0} ORDER BY k.beginTime;" \
      | sed 's/^/  /'
    spike_sql "SELECT k.beginTime || ' ' || k.endTime FROM KalvoMarkers k WHERE k.sessionWorkUpID = ${id:-0};" \
      | "$py" -c '
import sys
peaks = [float(line) for line in open(sys.argv[1]) if line.strip()]
spans = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
near = lambda p, s: s[0] - 0.05 <= p <= s[1] + 0.05
found = sum(any(near(p, s) for s in spans) for p in peaks)
false = sum(not any(near(p, s) for p in peaks) for s in spans)
print("spikes: %d of %d generated found within 50 ms, %d false" % (found, len(peaks), false))' "$spike_times" || true
    # The window shows the clusters after the network's first answer, within its 2-s poll.
    for _ in $(seq 60); do
      [ "$(spike_sql "SELECT COUNT(*) FROM KalvoMarkers WHERE sessionWorkUpID = ${id:-0};")" -gt 0 ] 2>/dev/null && break
      sleep 1
    done
    sleep "${KALVO_WINDOW_DELAY:-4}"
    kalvo_window="$(xdotool search --name 'Kalvo - not for clinical use' 2>/dev/null | head -n 1 || true)"
    if [ -n "$kalvo_window" ]; then
      xdotool windowmove "$kalvo_window" 0 0 windowsize "$kalvo_window" 1400 800 windowraise "$kalvo_window" || true
      sleep 2
      # The cluster table (top of the left column, rows of 31 px from y 142, sorted by label) gets
      # a click on the cluster with the most spikes: the spike table below it lists that cluster's
      # spikes and the plot shows their averaged EEG.
      cluster_row="$(spike_sql "SELECT c.clusterLabel || ' ' || COUNT(*) FROM KalvoMarkers k JOIN KalvoClusters c ON c.clusterID = k.clusterID WHERE k.sessionWorkUpID = ${id:-0} GROUP BY c.clusterLabel ORDER BY c.clusterLabel;" \
        | awk '$2 > best { best = $2; row = NR - 1; label = $1 } END { if (label != "") print row, label }')"
      if [ -n "$cluster_row" ]; then
        xdotool mousemove --window "$kalvo_window" 60 $((142 + 31 * ${cluster_row%% *})) click 1 || true
        sleep 3
      fi
      dump_window "$kalvo_window" spike-review-window \
        "the spike review window over Gorvane's spikes of the demo recording, cluster ${cluster_row#* } selected"
      # A reviewer's pass: each cluster whose spikes all lie away from the generated ones (false
      # detections by the measure above) is marked invalid as a user does it, a click on its row
      # in the cluster table and Space. The window stores that at once and counts the statistics
      # again over the spikes still valid; the viewer's marker list drops the invalid ones.
      false_rows="$(spike_sql "SELECT c.clusterLabel || ' ' || k.beginTime || ' ' || k.endTime FROM KalvoMarkers k JOIN KalvoClusters c ON c.clusterID = k.clusterID WHERE k.sessionWorkUpID = ${id:-0} ORDER BY c.clusterLabel;" \
        | "$py" -c '
import sys
peaks = [float(line) for line in open(sys.argv[1]) if line.strip()]
clusters = {}
for line in sys.stdin:
    if line.strip():
        label, begin, end = line.split()
        clusters.setdefault(label, []).append((float(begin), float(end)))
for row, label in enumerate(sorted(clusters)):
    if not any(s[0] - 0.05 <= p <= s[1] + 0.05 for s in clusters[label] for p in peaks):
        print(row, label, len(clusters[label]))' "$spike_times" || true)"
      if [ -n "$false_rows" ]; then
        # The spikes of the cluster $label still valid.
        valid_in_cluster() {
          spike_sql "SELECT COUNT(*) FROM KalvoMarkers k JOIN KalvoClusters c ON c.clusterID = k.clusterID WHERE k.sessionWorkUpID = ${id:-0} AND c.clusterLabel = '${label//\'/\'\'}' AND COALESCE(k.isEnabled, 1) <> 0;"
        }
        while read -r row label count; do
          # A cluster that the review of an earlier run marked invalid stays so: Space would make
          # it valid again.
          [ "$(valid_in_cluster)" = 0 ] && continue
          # Nothing manages the display's focus, and the key can miss the window: a cluster is
          # tried again while any of its spikes is still valid 5 s after its Space.
          for _ in 1 2 3; do
            xdotool mousemove --window "$kalvo_window" 60 $((142 + 31 * row)) click 1 || true
            sleep 1
            xdotool windowfocus "$kalvo_window" 2>/dev/null || true
            xdotool key space || true
            marked=0
            for _ in 1 2 3 4 5; do
              sleep 1
              [ "$(valid_in_cluster)" = 0 ] && { marked=1; break; }
            done
            [ "$marked" = 1 ] && break
            echo "run: cluster $label is not marked invalid yet; its row is clicked and Space pressed again" >&2
          done
          [ "$marked" = 1 ] || step_failed "cluster $label could not be marked invalid in the review window"
        done <<<"$false_rows"
        sleep 2
        echo "run: the review marked invalid the clusters holding only false detections (label, spikes):" \
             "$(echo "$false_rows" | awk '{ printf "%s%s %s", sep, $2, $3; sep = ", " }');" \
             "invalid in the database: $(spike_sql "SELECT COUNT(*) FROM KalvoMarkers WHERE sessionWorkUpID = ${id:-0} AND isEnabled = 0;") spikes," \
             "$(spike_sql "SELECT COUNT(*) FROM KalvoMarkers k JOIN markers m ON m.markerid = k.markerID WHERE k.sessionWorkUpID = ${id:-0} AND m.visible = 0;") hidden markers"
        dump_window "$kalvo_window" spike-review-window-reviewed \
          "the spike review window after the clusters of false detections were marked invalid"
        # Back to the largest cluster for the spike table below.
        if [ -n "$cluster_row" ]; then
          xdotool mousemove --window "$kalvo_window" 60 $((142 + 31 * ${cluster_row%% *})) click 1 || true
          sleep 3
        fi
      fi
      # The spike table's first row (below its header at y 474) chooses that spike, and the window
      # sends the viewer there (GoTo through the hub). Nothing manages the display's windows: the
      # review window is then put away as a user hides it, so the viewer's page is dumped whole.
      xdotool mousemove --window "$kalvo_window" 100 497 click 1 || true
      sleep "${VIEWER_PAGE_DELAY:-4}"
      xdotool windowunmap "$kalvo_window" 2>/dev/null || true
      sleep 1
      dump_page viewer-spike-from-review-table "the viewer at the spike chosen in the review window's spike table"
    else
      step_failed "Gorvane showed no spike review window"
    fi
    # The page of the first generated spike begins 3 s before its peak (the demo begins at
    # 09:30:00); the marker list polls for new results. (go_to and dump_page: the artefact
    # separation's steps above.)
    first="$(head -n 1 "$spike_times")"
    if [ -n "$first" ]; then
      page="$("$py" -c 'import datetime, sys
print((datetime.datetime(2024, 3, 7, 9, 30) + datetime.timedelta(seconds=float(sys.argv[1]) - 3)).strftime("%Y-%m-%d %H:%M:%S"))' "$first")"
      sleep "${VIEWER_MARKER_DELAY:-6}"
      go_to "$page"
      sleep "${VIEWER_PAGE_DELAY:-4}"
      dump_page viewer-first-spike "the page of the first generated spike ($first s after 09:30:00) with its Spike-Kalvo marker"
    fi
  else
    step_failed "the spike plug-in started by the viewer did not read the demo recording to its end (session:" \
         "${session:-not found}, processed end: ${processed:-none}); see the logs in $machine_dir/ORV/Log"
  fi
  kill "$spike_viewer_pid" 2>/dev/null || true
  wait "$spike_viewer_pid" 2>/dev/null || true
fi
# --- end of the spike plug-in
# --- Source localisation, Helvic: the viewer on the demo recording again, at the page of the first
# "Spike-Kalvo" marker that Gorvane stored above (the demo's spikes are made over the left
# temporal region); a right-click on the marker (found on the dumped page by its colour,
# scripts/source-window-shot.py marker) and "Start source localization" in its menu start Helvic
# through the Dorirazedud on the marked spike. Once its window has calculated, the run lays it out,
# jumps to the strongest density in time, exports its views through its own "Export Images"
# (scripts/source-window-shot.py export), dumps the window (slices, 3-D view and the spike's EEG)
# and prints where the strongest density lies: its voxel, head point and side.
if [ -x "$BUILD_DIR/app/Helvic" ] && [ -z "${1:-}" ] && command -v xdotool >/dev/null \
   && declare -f spike_sql >/dev/null; then
  first_marker="$(spike_sql "SELECT FIRST 1 m.beginTime FROM KalvoMarkers k JOIN markers m ON m.markerid = k.markerID WHERE m.visible = 1 ORDER BY m.beginTime;")"
  if [ -n "$first_marker" ]; then
    QT_QPA_PLATFORM=xcb "$BUILD_DIR/app/Quorvex" "/TID:demo.TRC" "/FNAME:$demo_trc" "/PID:DEMO-0001" \
      "/PATFNAME:Demo" "/PATLNAME:Recording" "/PATBDATE:07/03/1980" >/dev/null 2>&1 &
    source_viewer_pid=$!
    sleep "${VIEWER_START_DELAY:-8}"
    page="$("$py" -c 'import datetime, sys
t = datetime.datetime.fromisoformat(sys.argv[1].strip()[:19])
print((t - datetime.timedelta(seconds=3)).strftime("%Y-%m-%d %H:%M:%S"))' "$first_marker")"
    go_to "$page"
    sleep "${VIEWER_PAGE_DELAY:-4}"
    go_to "$page"
    sleep "${VIEWER_MARKER_DELAY:-6}"
    dump_page viewer-source-localisation-marker "the page of the first Spike-Kalvo marker ($first_marker)"
    xwd -root -silent -out "$shot_dir/marker.xwd" 2>/dev/null || true
    # The page lies between x 60 and 1640 of the screen, the marker list beside it.
    at="$("$py" scripts/source-window-shot.py marker "$shot_dir/marker.xwd" 150,195,205 60 1640 2>/dev/null || true)"
    if [ -n "$at" ] && [ "${at#no }" = "$at" ]; then
      # The marker's menu: "Start source localization" is its widest line (beside "Start
      # spectrogram", "Edit marker", "Delete marker", "Set curve distance"); it is chosen there
      # with the pointer, wherever the other markers under the pointer put it.
      xdotool mousemove ${at% *} ${at#* } click 3 || true
      sleep 1
      xwd -root -silent -out "$shot_dir/menu.xwd" 2>/dev/null || true
      item="$("$py" scripts/source-window-shot.py widest-menu-item "$shot_dir/marker.xwd" "$shot_dir/menu.xwd" 2>/dev/null || true)"
      if [ -n "$item" ] && [ "${item#no }" = "$item" ]; then
        xdotool mousemove ${item% *} ${item#* } && sleep 0.5 && xdotool click 1 || true
      else
        xdotool key Escape || true
      fi
      rm -f "$shot_dir/marker.xwd" "$shot_dir/menu.xwd"
      helvic_window=""
      for _ in $(seq 60); do
        helvic_window="$(xdotool search --onlyvisible --name 'Tamrix - not for clinical use' 2>/dev/null | head -n 1 || true)"
        [ -n "$helvic_window" ] && break
        sleep 1
      done
      if [ -n "$helvic_window" ]; then
        sleep "${HELVIC_CALCULATION_DELAY:-20}"
        export_dir="$demo_dir/source-localisation-$(date +%Y%m%dT%H%M%S)"
        if "$py" scripts/source-window-shot.py export "$export_dir" --jump-to-maximum >/dev/null; then
          dump_window "$helvic_window" source-localisation-window \
            "Helvic's window on the first demo spike (slices at the strongest density, 3-D view, the spike's EEG)"
          echo "run: Helvic's exported views: $export_dir"
          if ! "$py" scripts/source-window-shot.py maximum "$export_dir" "$BUILD_DIR/app/Resources" | sed 's/^/run: /'; then
            step_failed "the strongest density could not be found in Helvic's exported views (see the message above)"
          fi
        else
          step_failed "Helvic's views could not be exported"
        fi
      else
        step_failed "the viewer started no source localisation window"
      fi
    else
      step_failed "the first Spike-Kalvo marker was not found on the viewer's page"
    fi
    kill "$source_viewer_pid" 2>/dev/null || true
    wait "$source_viewer_pid" 2>/dev/null || true
  fi
fi
# --- end of source localisation
end_run
