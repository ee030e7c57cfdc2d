# Shared shell functions of the project's scripts (sourced, not run).
# shellcheck shell=bash

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${CALVERO_BUILD:-$TOP/build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian packages the build, the tests, the demo and the fuzzers need.
# avahi-daemon, avahi-utils, dbus and iproute2 are for the tests' own Avahi
# daemon (tests/tools/avahi_env.py); on a machine without an init system
# (CI's) installing them starts no service: avahi-daemon has only systemd
# units.
PACKAGES="build-essential cmake pkg-config git ca-certificates openssl
  libfltk1.3-dev libssl-dev zlib1g-dev libx11-dev libavahi-client-dev
  avahi-daemon avahi-utils dbus iproute2
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  locales libc-l10n python3 gettext xvfb xauth xdotool x11-apps x11-utils imagemagick ghostscript
  clang libclang-rt-14-dev hyperfine time tshark tesseract-ocr tesseract-ocr-eng
  tesseract-ocr-deu tesseract-ocr-fra samba smbclient librsvg2-bin desktop-file-utils appstream
  groff-base"

say() { printf '==> %s\n' "$*" >&2; }

# Run a command as root (directly, or through sudo when available).
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else say "need root (or sudo) to run: $*"; return 1
  fi
}

# Install the packages that are missing; quick when everything is there.
ensure_packages() {
  local missing=""
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    say "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    # shellcheck disable=SC2086
    as_root apt-get install -y -qq --no-install-recommends $missing
  fi
  ensure_locales
}

# The independent peers the tests run the client library against: the npm
# package ipp-printer in tests/tools/ipp-printer (the versions its lock file
# names), with Debian's Node.js and npm when the machine has neither.  A
# peer that cannot be installed makes only its own tests skip, saying why.
ensure_test_peers() {
  local dir="$TOP/tests/tools/ipp-printer"
  [ -f "$dir/node_modules/ipp-printer/package.json" ] && return 0
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    say "installing: nodejs npm"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends nodejs npm ||
      { say "could not install Node.js: the tests against ipp-printer are skipped"; return 0; }
  fi
  say "installing the npm package ipp-printer into $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) ||
    say "could not install ipp-printer: the tests against it are skipped"
}

# The German and French locales, so that the C library's messages
# (strerror, the resolver) appear in those languages in the tests and the
# demo; generated once when missing.
LOCALES="de_DE.UTF-8 fr_FR.UTF-8"
ensure_locales() {
  local l have
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
  for l in $LOCALES; do
    # locale -a lists "de_DE.UTF-8" as "de_DE.utf8".
    printf '%s\n' "$have" | grep -qx "$(printf '%s' "${l%%.*}.utf8" | tr 'A-Z' 'a-z')" && continue
    say "generating the locale $l"
    as_root localedef -i "${l%%.*}" -c -f UTF-8 -A /usr/share/locale/locale.alias "$l" ||
      say "could not generate $l: tests that need it are skipped"
  done
}

# Configure and build into $1 (default $BUILD) with extra cmake arguments.
build_tree() {
  local dir=${1:-$BUILD}; shift || true
  cmake -S "$TOP" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# The environment that makes the program and the tests use the staged data
# of build tree $1.
stage_env() {
  local dir=${1:-$BUILD}
  export VORN_DATADIR="$dir/stage/share/vorn"
  export VORN_DOCROOT="$dir/stage/share/doc/vorn"
  export VORN_LOCALEDIR="$dir/stage/locale"
}

# Start Xvfb on a free display unless one is usable; sets DISPLAY and
# XVFB_PID (empty when an existing display is used).
start_xvfb() {
  XVFB_PID=""
  if [ -n "${DISPLAY:-}" ] && [ -z "${CALVERO_FORCE_XVFB:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 140); do
    # A lock whose server is gone (killed without its clean-up) is stale.
    if [ -e "/tmp/.X$n-lock" ]; then
      kill -0 "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" 2>/dev/null && continue
      rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n" 2>/dev/null || continue
    fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
      xdpyinfo >/dev/null 2>&1 && return 0
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null; XVFB_PID=""
  done
  say "could not start Xvfb"; return 1
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null; XVFB_PID=""
}
