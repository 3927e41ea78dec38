#!/usr/bin/env bash
# The editor inside a real LV2 host: jalv (its GTK front end) on a virtual display, over a JACK
# server of its own with the dummy driver. Run under xvfb-run:
#   jalv-editor-e2e.sh BUNDLE_DIR PLUGIN_URI OUTPUT_DIR
# It checks that the host opens the plug-in's own editor and the face draws, that a drag on the
# DECAY knob reaches the host's DECAY port (through a preset saved by the host), that hiding and showing the host's window
# keeps the web view, that two instances each have their own web view, and that closing the
# host through its menu leaves no web-view process behind. A screenshot lands in OUTPUT_DIR.
set -euo pipefail

bundle="$1"
uri="$2"
outdir="$3"

work="$(mktemp -d /tmp/lw-lv2-jalv-XXXXXX)"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export LV2_PATH="$(dirname "$bundle")"
export JACK_DEFAULT_SERVER="lw-lv2-e2e-$$"
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
mkdir -p "$HOME"

started=()
cleanup() {
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}

# Polls a command until it succeeds, for at most $1 seconds.
wait_until() {
    local limit="$1"; shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

alive() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
gone() { ! alive "$1"; }

# Distinct colours in a window's picture: a drawn face has thousands, a blank window one.
colours() { import -window "$1" "$work/grab.png" 2>/dev/null && convert "$work/grab.png" -format %k info: 2>/dev/null || echo 0; }
face_drawn() { [ "$(colours "$1")" -ge 1000 ]; }

jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
started+=($!)
wait_until 20 jack_lsp >/dev/null 2>&1 || fail "the JACK server did not start"

# Starts one jalv; sets host_pid, host_window (its top-level), webview_pid and editor_window
# (the web view's window embedded in it).
start_host() {
    local name="$1"
    stdbuf -oL jalv.gtk3 "$uri" >"$work/$name.log" 2>&1 &
    host_pid=$!
    started+=("$host_pid")

    find_window() { host_window="$(xdotool search --all --onlyvisible --pid "$host_pid" --name '^Fenwild Murr Kest$' 2>/dev/null | head -n 1)"; [ -n "$host_window" ]; }
    wait_until 60 find_window || fail "$name: jalv showed no window for the plug-in"
    find_webview() { webview_pid="$(pgrep -P "$host_pid" -x lw-webview | head -n 1)"; [ -n "$webview_pid" ]; }
    wait_until 30 find_webview || fail "$name: the editor started no web-view process"
    # The web view's window, embedded somewhere inside the host's window.
    find_editor() {
        editor_window="$(xwininfo -tree -id "$host_window" 2>/dev/null | awk '/"Lw-webview"\)/ { print $1; exit }')"
        [ -n "$editor_window" ]
    }
    wait_until 60 find_editor || fail "$name: the web view's window was not embedded"
    wait_until 60 face_drawn "$editor_window" || fail "$name: the face did not draw"
}

# Closes a jalv through its File menu, as a user would; waits for the host and its web view
# (and the web engine's own processes) to end.
close_host() {
    local pid="$1" window="$2" webview="$3"
    local engine
    engine="$(pgrep -P "$webview" || true)"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 18)) $((Y + 11)) click 1
    # The menu is the one small visible window of the host's name (the larger ones are the
    # sockets that hold the editors); GTK's pop-ups carry no process id.
    find_menu() {
        menu=""
        for w in $(xdotool search --all --onlyvisible --name '^jalv.gtk3$' 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$w")"
            [ "$HEIGHT" -lt 200 ] && menu="$w" && break
        done
        [ -n "$menu" ]
    }
    wait_until 20 find_menu || fail "the host's File menu did not open"
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    xdotool mousemove $((X + WIDTH / 3)) $((Y + HEIGHT * 3 / 4)) click 1   # Quit, the second item
    wait_until 30 gone "$pid" || fail "jalv did not quit from its menu"
    wait_until 20 gone "$webview" || fail "the web-view process outlived the host"
    for p in $engine; do
        wait_until 20 gone "$p" || fail "a process of the web engine outlived the host"
    done
}

# --- One instance: the face draws, a drag reaches the host, hiding keeps the web view.
start_host first
first_pid=$host_pid first_window=$host_window first_webview=$webview_pid first_editor=$editor_window
import -window "$first_editor" "$outdir/lv2-jalv-face.png"
echo "face: $(colours "$first_editor") colours"

drag_decay() {
    eval "$(xdotool getwindowgeometry --shell "$first_editor")"
    local x=$((X + WIDTH * 204 / 900)) y=$((Y + HEIGHT * 436 / 560))   # DECAY, first of the row
    xdotool mousemove "$x" "$y"
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove "$x" $((y - step * 6))
    done
    xdotool mouseup 1
}

# The face's change reaches the host's DECAY port: a preset saved through the host's own menu
# (Presets, Save Preset...) holds the port values as the host has them.
save_preset() {
    eval "$(xdotool getwindowgeometry --shell "$first_window")"
    xdotool mousemove $((X + 70)) $((Y + 11)) click 1      # Presets, the second menu
    sleep 1
    xdotool mousemove $((X + 110)) $((Y + 36)) click 1     # Save Preset..., its first item
    find_dialog() { dialog="$(xdotool search --all --onlyvisible --name '^Save Preset$' 2>/dev/null | head -n 1)"; [ -n "$dialog" ]; }
    wait_until 20 find_dialog || fail "the host's Save Preset dialog did not open"
    xdotool windowfocus --sync "$dialog"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 25)) click 1   # the name field
    sleep 0.5
    xdotool type --delay 30 dragged
    sleep 1
    xdotool key Return
}
decay_from_host() {
    local f
    f="$(find "$HOME" -name dragged.ttl 2>/dev/null | head -n 1)"
    [ -n "$f" ] && awk '/lv2:symbol "decay"/ { getline; if (match ($0, /[0-9.]+/)) print substr ($0, RSTART, RLENGTH) }' "$f"
}
moved() { local v; v="$(decay_from_host)"; [ -n "$v" ] && awk -v v="$v" 'BEGIN { exit !(v > 2.3) }'; }
# A loaded machine may still be settling the page when the first drag comes: a few tries.
for attempt in 1 2 3; do
    drag_decay
    sleep 1
    save_preset
    wait_until 15 moved && break
    find "$HOME" -name '*dragged*' -prune -exec rm -rf {} + 2>/dev/null || true
done
moved || fail "the drag did not reach the host's port (DECAY in its saved preset: '$(decay_from_host)')"
echo "drag: the host's preset holds DECAY $(decay_from_host) s"

xdotool windowunmap --sync "$first_window"
unmapped() { xwininfo -id "$first_editor" | grep -q 'Map State: IsUn'; }
wait_until 20 unmapped || fail "the host's window did not hide"
alive "$first_webview" || fail "hiding the host's window ended the web view"
xdotool windowmap --sync "$first_window"
wait_until 60 face_drawn "$first_editor" || fail "the face did not draw again after the window came back"
[ "$(pgrep -P "$first_pid" -x lw-webview | head -n 1)" = "$first_webview" ] || fail "showing the window again started another web view"

# --- A second instance beside it: a web view of its own; closing the first leaves it be.
start_host second
second_pid=$host_pid second_window=$host_window second_webview=$webview_pid second_editor=$editor_window
[ "$second_webview" != "$first_webview" ] || fail "two instances share one web view"
xdotool windowmove --sync "$second_window" 650 400

close_host "$first_pid" "$first_window" "$first_webview"
alive "$second_webview" || fail "closing one instance ended the other's web view"
wait_until 30 face_drawn "$second_editor" || fail "the second face stopped drawing when the first closed"

close_host "$second_pid" "$second_window" "$second_webview"
echo "jalv: editor opened, drawn, dragged, hidden and shown, twice over, and closed without leftovers"
