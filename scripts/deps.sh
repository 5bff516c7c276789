# Packages the build and the tests need, in one place. Sourced by scripts/run and scripts/test.
APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang
  nlohmann-json3-dev libfmt-dev libssl-dev libbrotli-dev libicu-dev
  libpng-dev libgif-dev libwebp-dev zlib1g-dev libzip-dev libstb-dev libcurl4-openssl-dev libsodium-dev
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxdamage-dev libpulse-dev
  libcanberra-dev libcanberra-pulse sound-theme-freedesktop pulseaudio pulseaudio-utils
  libayatana-appindicator3-1
  xvfb xauth dbus dbus-x11 xcompmgr libxtst6 xdotool imagemagick
)

ensure_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # The page build needs node and npm; a node the machine already has is kept (it may be newer).
  command -v node >/dev/null || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# TUMBLEDEN_JOBS caps parallel compiles and tests (several builds sharing one machine); default: every core.
JOBS=${TUMBLEDEN_JOBS:-$(nproc)}

# ccache makes a rebuild of unchanged sources (another checkout of the same tree, a re-run after a
# merge) nearly free; paths are taken relative to the checkout so checkouts share their entries. It is
# used only where a cache folder already exists: on a fresh machine it would hold a second copy of
# every object for nothing.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=1

configure_and_build() {
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null && [ -d "${CCACHE_DIR:-$HOME/.cache/ccache}" ]; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
}
