#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building and testing Zentrova needs.
# Idempotent: quiet and fast when everything is present. Run as root (or with sudo available).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkgconf git
    libicu-dev
    libxlsxwriter-dev rapidjson-dev libical-dev
    # Links and calendar servers: libcurl (OpenSSL) and the system's authorities; two CalDAV servers whose
    # discovery and XML differ (Radicale, Xandikos) and openssl for the tests' local servers.
    libcurl4-openssl-dev ca-certificates radicale xandikos openssl
    libgtest-dev libgmock-dev libbenchmark-dev
    # The desktop calendar store (Evolution Data Server) and the session bus its tests start.
    libecal2.0-dev evolution-data-server dbus-daemon dbus-bin procps
    # The desktop program, and the X server and tools its checks and screenshots use.
    qt6-base-dev qt6-qpa-plugins
    # The summary view's charts; their CMake package needs Qt's OpenGL one, which Debian ships apart.
    qt6-charts-dev libqt6opengl6-dev
    xvfb xauth x11-apps imagemagick
    tzdata unzip python3 clang-format clang-tidy
    # Locales the tests run in: numbers with a decimal comma (de_DE, fr_FR), the dotless i (tr_TR), and a
    # multibyte one (ja_JP).
    locales
    # The Debian package: icons rendered at build time, CPack's dependency lookup (file, dpkg-shlibdeps), the
    # checks of the desktop entry, metainfo and manual page, and the icon theme the package installs into.
    librsvg2-bin file dpkg-dev desktop-file-utils appstream groff-base hicolor-icon-theme
    # Workbooks read back in tests (xmllint) and by the fuzz targets (libxml2, zlib); clang for libFuzzer.
    libxml2-utils libxml2-dev zlib1g-dev clang
    # The side-by-side benchmark's peers, so that its smoke run in ctest has them.
    time python3-icalendar
)
# Extra groups can be asked for by callers: ZENTROVA_EXTRA_PACKAGES="pkg1 pkg2".
if [[ -n "${ZENTROVA_EXTRA_PACKAGES:-}" ]]; then
    read -r -a extra <<<"$ZENTROVA_EXTRA_PACKAGES"
    packages+=("${extra[@]}")
fi

test_locales=(de_DE.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8 ja_JP.UTF-8)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine has empty package lists; refresh them once when an install is needed.
    if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
        $SUDO apt-get update -qq
        $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
fi

# `locale -a` spells them "de_DE.utf8".
available=$(locale -a 2>/dev/null)
generate=()
for l in "${test_locales[@]}"; do
    grep -qix "${l%.UTF-8}.utf8" <<<"$available" || generate+=("$l")
done
if [[ ${#generate[@]} -gt 0 ]]; then
    echo "Generating locales: ${generate[*]}" >&2
    for l in "${generate[@]}"; do
        if grep -q "^# *$l UTF-8" /etc/locale.gen; then
            $SUDO sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
        elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
            echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
        fi
    done
    $SUDO locale-gen >/dev/null
fi
