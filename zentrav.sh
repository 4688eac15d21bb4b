#!/usr/bin/env bash
# Zentrav: set up, build, run and test.
#   ./zentrav.sh run [-- program arguments]     build and start Zentrav (simulated board by default)
#   ./zentrav.sh test [asan|tsan] [-- ctest arguments]
#   ./zentrav.sh bench [-- benchmark arguments]
#   ./zentrav.sh build [asan|tsan]
# ZT_BUILD_DIR chooses another build folder; CI=true treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libfftw3-dev libgtest-dev libgmock-dev
          libbenchmark-dev qt6-pdf-dev fonts-dejavu-core xvfb xauth x11-apps imagemagick clang libclang-rt-14-dev locales)

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

setup() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "zentrav: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        as_root apt-get update -qq
        as_root apt-get install -y -qq "${missing[@]}"
    fi
    # Locale-independence tests run under a comma-decimal locale.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
        if [ -f /etc/locale.gen ]; then
            as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
            grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
            as_root locale-gen >/dev/null
        fi
    fi
}

build() {
    local flavour=${1:-}
    local dir=${ZT_BUILD_DIR:-build}
    local args=(-G Ninja)
    case "$flavour" in
        "") args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
        asan) dir=${ZT_BUILD_DIR:-build-asan}; args+=(-DCMAKE_BUILD_TYPE=Debug "-DZT_SANITIZE=address;undefined") ;;
        tsan) dir=${ZT_BUILD_DIR:-build-tsan}; args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_SANITIZE=thread) ;;
        *) echo "zentrav: unknown build flavour '$flavour' (asan or tsan)" >&2; exit 2 ;;
    esac
    if [ "${CI:-}" = true ]; then args+=(-DZT_WERROR=ON); fi
    BUILD_DIR=$ROOT/$dir
    cmake -S . -B "$BUILD_DIR" "${args[@]}" >/dev/null
    cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}

# Starts a GUI program: on the display given, else under Xvfb, else on Qt's offscreen platform.
launch() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        exec "$@"
    elif command -v xvfb-run >/dev/null; then
        exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        QT_QPA_PLATFORM=offscreen exec "$@"
    fi
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
    run)
        [ "${1:-}" = "--" ] && shift
        setup
        build
        if [ ! -x "$BUILD_DIR/bin/zentrav" ]; then
            echo "zentrav: the program is not built yet" >&2
            exit 2
        fi
        launch "$BUILD_DIR/bin/zentrav" "$@"
        ;;
    test)
        flavour=""
        if [ "${1:-}" = asan ] || [ "${1:-}" = tsan ]; then flavour=$1; shift; fi
        [ "${1:-}" = "--" ] && shift
        setup
        build "$flavour"
        if [ "$flavour" = tsan ]; then
            export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tools/tsan.supp}"
        fi
        if [ "$flavour" = asan ]; then
            # fontconfig keeps its caches for the life of a process that drew text.
            export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tools/lsan.supp}"
        fi
        cd "$BUILD_DIR"
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@"
        ;;
    bench)
        [ "${1:-}" = "--" ] && shift
        setup
        build
        status=0
        while read -r b; do
            [ -x "$b" ] || continue
            echo "== $(basename "$b")"
            "$b" "$@" || status=1
        done < "$BUILD_DIR/benchmarks.txt"
        exit $status
        ;;
    build)
        setup
        build "${1:-}"
        ;;
    launch)
        launch "$@"
        ;;
    *)
        sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
esac
