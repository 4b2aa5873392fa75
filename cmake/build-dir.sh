# Sourced by run-demo and run-tests: the care of a build directory made
# by hand, by an earlier run or in another checkout. Both scripts run the
# configure step every time: that also repairs a build directory whose
# last configure failed or was interrupted, and takes well under a second
# when nothing changed.

# forget_foreign_cache SOURCE BUILD: drops a cache that belongs to another
# source directory (a copied or moved checkout), which CMake refuses to use.
forget_foreign_cache() {
  cache=$2/CMakeCache.txt
  [ -f "$cache" ] || return 0
  made_for=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  [ -n "$made_for" ] || return 0
  # Compared as physical paths: a link in the way is the same checkout.
  if [ "$(cd "$made_for" 2>/dev/null && pwd -P)" != "$(cd "$1" && pwd -P)" ]; then
    echo "$(basename "$0"): $2 was configured for $made_for; configuring it anew" >&2
    rm -rf "$cache" "$2/CMakeFiles"
  fi
}
