#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Non-interactive and idempotent; skips apt entirely when all is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libxml2-dev libgumbo-dev libcurl4-openssl-dev ca-certificates zlib1g-dev
  libzip-dev libmd4c-dev libmd4c-html0-dev libstb-dev libjpeg62-turbo-dev libcpp-httplib-dev libboost-dev
  epubcheck default-jre-headless
  rclone curl unzip python3 iproute2 util-linux procps time
  mediawiki php-cli php-sqlite3 php-intl php-mbstring php-xml
  fonts-dejavu-core locales
  libsdl2-dev libimgui-dev libgl-dev libgl1-mesa-dri libglx-mesa0 libx11-dev
  xvfb xauth x11-utils xdotool xclip zenity xdg-utils openbox fonts-wqy-microhei fonts-lohit-deva
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A decimal-comma locale, so the tests can check that written numbers keep their dot.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
