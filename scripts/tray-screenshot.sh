#!/usr/bin/env bash
# Shows the tray icon in a real panel and takes a picture of it: a virtual X
# display (Xvfb), a session bus, xfce4-panel with its status tray plugin
# (which hosts StatusNotifierItems), the program started from a copy of a
# staged program folder; one picture of the panel, one with the icon's menu
# opened by a right click, then the menu's Exit chosen by its mnemonic key,
# which ends the program. Not part of the test suite.
#
#   scripts/tray-screenshot.sh [build-folder] [language] [output.png]
#
# Defaults: build, en, /tmp/dodura-tray.png (the menu picture gets "-menu"
# before ".png"). Installs the packages it needs with apt-get when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
language=${2:-en}
out=${3:-/tmp/dodura-tray.png}
[[ $build == /* ]] || build=$root/$build
program_dir=$build/program
if [[ ! -x $program_dir/dodura ]]; then
  echo "no staged program at $program_dir (build it first)" >&2
  exit 1
fi

# A Japanese font, so a "ja" menu shows its word.
packages=(xvfb xfce4-panel xfconf dbus imagemagick xdotool x11-utils fonts-ipafont-gothic)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d /tmp/dodura-tray-XXXXXX)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: the panel's settings, the program's folder and lock.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
export XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# One panel along the top holding only the status tray.
cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="40"/>
      <property name="icon-size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
      <property name="icon-size" type="int" value="32"/>
    </property>
  </property>
</channel>
EOF
cp -a "$program_dir" "$work/program"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'port=%s\nbrowser=/bin/true\nlanguage=%s\n' "$port" "$language" >"$work/program/dodura.properties"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 480x160x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done

# A session bus for the panel, its settings daemon and the program.
dbus-run-session -- bash -s "$work" "$out" 2>"$work/session.log" <<'EOS'
set -u
work=$1 out=$2
xfce4-panel >"$work/panel.log" 2>&1 &
panel=$!
# The panel's window is up once xdotool finds it.
for _ in $(seq 100); do xdotool search --class xfce4-panel >/dev/null 2>&1 && break; sleep 0.1; done
sleep 2
(cd "$work/program" && exec ./dodura -startup >"$work/dodura.out" 2>"$work/dodura.err") &
program=$!
sleep 4
import -window root "$out"
# Right-click the icon: the first item of the tray, at the left end of the panel.
xdotool mousemove 20 20 click 3
sleep 1.5
import -window root "${out%.png}-menu.png"
# The mnemonic chooses Exit; the program should end by itself.
xdotool key x
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  echo "the menu's Exit did not end the program; sending SIGTERM"
  kill -TERM "$program"
fi
wait "$program"
echo "program exit status: $?"
xfce4-panel --quit >/dev/null 2>&1 || kill "$panel"
wait "$panel" 2>/dev/null
if [[ -s $work/dodura.err ]]; then echo "program stderr:"; cat "$work/dodura.err"; fi
EOS
echo "wrote $out and ${out%.png}-menu.png"
