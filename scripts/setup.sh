#!/usr/bin/env bash
# Installs (with apt-get) whatever the build, the tests, the fuzzers and the
# benchmarks need and is missing. Safe to run again.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  openssl libssl-dev
  libjsoncpp-dev
  clang libclang-rt-dev lld
  python3 python3-cryptography libc-bin tzdata
  curl iproute2
  zlib1g-dev
  chromium libnss3-tools
  libldap-dev slapd ldap-utils
  # The XML security library: Xerces-C, xml-security-c, xmllint for its tests.
  libxerces-c-dev libxml-security-c-dev libxml2-utils libxml2-dev
  python3-pyasn1-modules
  # The certificate selection window: Qt 5 Widgets with uic, moc and rcc.
  qtbase5-dev qtbase5-dev-tools
  # The window tests on a private X server: screenshots, OCR and X input.
  xvfb xdotool x11-utils imagemagick fonts-nanum tesseract-ocr tesseract-ocr-kor tesseract-ocr-eng
  # XML Signature and Encryption peers for the tests and the benchmark.
  xmlsec1 libxmlsec1-dev libxmlsec1-openssl
  # The engine's constant-time check (memcheck and its client-request header).
  valgrind
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # env: sudo does not pass the caller's environment (slapd must not ask).
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup: all build and test dependencies present"
