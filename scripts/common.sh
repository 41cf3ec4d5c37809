# Shared by scripts/run and scripts/test: where things are and how to build them.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

# Runs scripts/setup (needs root only when something is missing).
ensure_setup() {
  "$root/scripts/setup"
}

# build_tree DIR [cmake args...]: configure once, then build.
build_tree() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" -j "$jobs"
}
