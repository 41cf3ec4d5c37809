# Shared by scripts/run and scripts/test: where things are and how to build them.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)
# Every plug-in these scripts load (tests, the demo, Ardour, Wine) sends its
# update check to a port of this machine where nothing listens.
export KORVANEVX_UPDATE_SERVICE=${KORVANEVX_UPDATE_SERVICE-127.0.0.1:1}

# Runs scripts/setup (needs root only when something is missing).
ensure_setup() {
  "$root/scripts/setup"
}

# configure_tree DIR [cmake args...]: configure once.
configure_tree() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  fi
}

# build_tree DIR [cmake args...]: configure once, then build.
build_tree() {
  local dir=$1; shift
  configure_tree "$dir" "$@" || return 1
  cmake --build "$dir" -j "$jobs"
}

# The Windows tree: cross-built with mingw-w64, its programs run under Wine.
windows_dir="$root/build/windows"
windows_toolchain="$root/cmake/mingw-w64-x86_64.cmake"
# What is built for Windows: every test executable (all run under Wine), the
# bundle, and the command-line tools that scripts/compare-windows-render runs.
windows_targets=(engine_tests sdkfill_tests plugin_tests presets_tests webview_tests webwindow_tests webview2_tests update_tests editor_tests display_tests tools_tests bundle_tests bundle_unload_tests KorvaneVX kvxhost kvxpattern kvxcompare)

# wine_env DIR: headless Wine with the prefix inside the tree DIR (the same
# settings as the toolchain's emulator, which ctest uses).
wine_env() {
  export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
}

# wine_start: keeps one Wine server up for the prefix of wine_env until wine_stop,
# creating the prefix first if it is missing. The prefix is marked ready only once
# its first server has ended and saved it, so an interrupted creation is redone.
wine_start() {
  if [ ! -f "$WINEPREFIX/.kvx-ready" ]; then
    case $WINEPREFIX in "$root"/build*/wineprefix) ;; *) return 1 ;; esac  # never another prefix
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || return 1
    timeout 120 wineserver -w || return 1
    touch "$WINEPREFIX/.kvx-ready"
  fi
  wineserver -p 2>/dev/null || true  # fails only when one is up already
  # Start Wine's own services now, away from ctest's pipes: started by a test they
  # would inherit its output and ctest would wait on them until the server ends.
  wine cmd /c exit >/dev/null 2>&1 </dev/null
}

wine_stop() {
  wineserver -k 2>/dev/null || true
}
