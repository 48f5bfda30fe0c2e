# Sourced by the other scripts: build folder, Wine prefix and the Wine session.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OLVARIN_BUILD_DIR:-$top/build}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# A private prefix and home inside the build folder: nothing lands in the user's own ~/.wine.
export WINEPREFIX=$build/wine/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
export WINEARCH=win64
export HOME=$build/wine/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$build/wine/run
export CCACHE_DIR=${CCACHE_DIR:-$top/.cache/ccache}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

configure_and_build() {
  "$top/scripts/setup"
  local werror=${1:-OFF}
  if [ ! -f "$build/build.ninja" ] || ! grep -q "OLVARIN_WERROR:BOOL=$werror" "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DOLVARIN_WERROR="$werror" >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)"
}

# Makes the prefix once per build folder: Windows 10, no crash dialogs, fonts DirectWrite can find.
prepare_prefix() {
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  [ -f "$WINEPREFIX/.olvarin-ready" ] && return 0
  echo "Creating the Wine prefix in $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -u </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w
  "$wine" winecfg /v win10 </dev/null >/dev/null 2>&1 || true
  local reg=$build/wine/olvarin.reg
  cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Segoe UI"="Liberation Sans"
"Segoe UI Semibold"="Liberation Sans"
"Segoe UI Light"="Liberation Sans"
"Segoe UI Symbol"="Liberation Sans"
"Consolas"="Liberation Mono"
REG
  "$wine" regedit /S "$(winepath_of "$reg")" </dev/null >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.olvarin-ready"
}

winepath_of() { echo "Z:${1//\//\\}"; }

# One wineserver for the whole run, so each test process starts in a fraction of a second.
start_wine_session() {
  "$wineserver" -p </dev/null >/dev/null 2>&1
  "$wine" wineboot </dev/null >/dev/null 2>&1 || true
  if [ -n "${DISPLAY:-}" ]; then
    "$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  fi
}

stop_wine_session() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
}
