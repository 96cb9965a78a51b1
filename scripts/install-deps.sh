#!/usr/bin/env bash
# Installs the Debian 12 packages Tarvo needs; does nothing when they are all present.
set -euo pipefail

# Three groups: what the installed program needs at run time (the Debian package's Depends: is
# made from this group by scripts/package.sh, so keep every entry a runtime package), what
# building needs, and what the tests and checks need.
RUNTIME=(
  # Qt 6: widgets, charts, sound capture, network; the X11/Wayland platform plugins
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6charts6 libqt6multimedia6
  qt6-qpa-plugins
  # the embedded engine: Debian's Python 3.11 and the libraries of the script header
  libpython3.11 python3.11
  python3-pandas python3-numpy python3-dask python3-dateutil python3-pdfminer
  python3-sklearn python3-matplotlib python3-seaborn python3-scipy python3-joblib
  python3-openpyxl python3-xlrd python3-xlwt
  # store
  libhdf5-103-1 libblosc1 libsnappy1v5 libzstd1 liblz4-1 libbrotli1 zlib1g
  # encoding detection, Excel writing, Outlook messages, sound encoding
  libuchardet0 libxlsxwriter4 libgsf-1-114 libglib2.0-0 libflac12
  # mail, assistant, speech
  libcurl4 libproxy1v5
  # C and C++ run-time; the fonts of the reports and of the pictographs in labels and buttons
  libc6 libgcc-s1 libstdc++6 fonts-dejavu-core fonts-noto-color-emoji
)
BUILD=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # UI, charts, 3-D scatter, sound capture, PDF writing
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev
  qt6-datavisualization-dev qt6-multimedia-dev libflac-dev
  # embedding
  pybind11-dev libpython3.11-dev
  # store
  libhdf5-dev libblosc-dev libsnappy-dev libzstd-dev liblz4-dev libbrotli-dev
  # encoding detection
  libuchardet-dev
  # Excel writing
  libxlsxwriter-dev
  # mail, assistant, speech, Outlook messages
  libcurl4-openssl-dev nlohmann-json3-dev libproxy-dev libgsf-1-dev
)
TEST=(
  # tests and screenshots
  googletest libgtest-dev libgmock-dev xvfb xauth x11-apps imagemagick libcpp-httplib-dev
  python3-aiosmtpd python3-cryptography espeak-ng sox openssl
  # PDF corpus of the tests: LibreOffice, groff and ghostscript make the files
  libreoffice-writer-nogui groff-base ghostscript
  # checks of the Debian package and its desktop files (tests/package)
  lintian desktop-file-utils appstream xdg-utils shared-mime-info libglib2.0-bin
  libfile-mimeinfo-perl
  # code checks run by hand (scripts/clang-tidy.sh)
  clang-tidy
)
PACKAGES=("${RUNTIME[@]}" "${BUILD[@]}" "${TEST[@]}")

# --runtime: print the runtime group, one package a line, and install nothing.
if [ "${1:-}" = "--runtime" ]; then
  printf '%s\n' "${RUNTIME[@]}"
  exit 0
fi

# Nothing to ask when neither the list nor the installed packages changed since the last check
# that found everything: the stamp names both.
STAMP_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/tarvo"
STAMP="$STAMP_DIR/deps.stamp"
key="$(printf '%s\n' "${PACKAGES[@]}" | md5sum | cut -d' ' -f1) $(stat -c %Y /var/lib/dpkg/status 2>/dev/null || echo 0)"
if [ -f "$STAMP" ] && [ "$(cat "$STAMP" 2>/dev/null)" = "$key" ]; then
  exit 0
fi

# One query for the whole list; a package dpkg does not know is missing too.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}' || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx -- "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  mkdir -p "$STAMP_DIR" 2>/dev/null && printf '%s\n' "$key" > "$STAMP" 2>/dev/null || true
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
key="$(printf '%s\n' "${PACKAGES[@]}" | md5sum | cut -d' ' -f1) $(stat -c %Y /var/lib/dpkg/status 2>/dev/null || echo 0)"
mkdir -p "$STAMP_DIR" 2>/dev/null && printf '%s\n' "$key" > "$STAMP" 2>/dev/null || true
