#!/usr/bin/env bash
# Screenshot for a person: starts Zentrav on the first-light simulated board under a virtual X
# screen, photographs the whole screen once the display shows captured traces, and lets the
# program's close hook end it. Writes <build folder>/first-light.png.
#
#   tools/first-light.sh [build folder]      (default: $ZT_BUILD_DIR, else build)
#
# Needs xvfb-run, xwd and ImageMagick's convert (./zentrav.sh installs them).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-${ZT_BUILD_DIR:-build}}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
PROGRAM=$BUILD_DIR/bin/zentrav
OUT=$BUILD_DIR/first-light.png
# How long the program runs, and when the screen is photographed (milliseconds).
RUN_MS=${FIRST_LIGHT_RUN_MS:-12000}
SHOT_MS=${FIRST_LIGHT_SHOT_MS:-7000}

for tool in xvfb-run xwd convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "first-light: $tool is missing (run ./zentrav.sh build to install it)" >&2
        exit 2
    fi
done
if [ ! -x "$PROGRAM" ]; then
    echo "first-light: $PROGRAM is not built" >&2
    exit 2
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -m 700 "$WORK/run"

# Inside the virtual screen: start the program, wait, take the picture, wait for the program.
cat >"$WORK/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
"$PROGRAM" &
pid=$!
sleep "$(awk -v ms="$SHOT_MS" 'BEGIN { printf "%.3f", ms / 1000 }')"
shot=0
if kill -0 "$pid" 2>/dev/null; then
    xwd -root -silent >"$WORK/screen.xwd" && shot=1
else
    echo "first-light: the program ended before the screenshot" >&2
fi
wait "$pid"
status=$?
[ "$shot" = 1 ] || exit 3
exit "$status"
INSIDE
chmod +x "$WORK/inside.sh"

status=0
env PROGRAM="$PROGRAM" WORK="$WORK" SHOT_MS="$SHOT_MS" \
    QT_QPA_PLATFORM=xcb \
    DREVIK_SIM="$ROOT/tools/first-light.sim" \
    ZENTRAV_REGISTRY="$WORK/registry" \
    XDG_CONFIG_HOME="$WORK/config" \
    XDG_RUNTIME_DIR="$WORK/run" \
    ZENTRAV_TEST_CLOSE_AFTER_MS="$RUN_MS" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$WORK/inside.sh" || status=$?

if [ ! -s "$WORK/screen.xwd" ]; then
    echo "first-light: no screenshot was taken (exit status $status)" >&2
    exit 1
fi
convert "xwd:$WORK/screen.xwd" "png:$OUT"
echo "first-light: wrote $OUT"
if [ "$status" != 0 ]; then
    echo "first-light: the program ended with status $status" >&2
    exit "$status"
fi
