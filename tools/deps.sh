#!/bin/sh
# Installs what the build and the tests need when it is missing: with
# apt-get when running as root, else it names the packages to install.
pkgs="cmake make g++ pkg-config libgtest-dev binutils-m68k-linux-gnu libunicorn-dev gcc-m68k-linux-gnu qemu-user clang libclang-rt-14-dev"
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "installing:$missing"
    DEBIAN_FRONTEND=noninteractive apt-get install -y $missing >/dev/null 2>&1 || {
        apt-get update >/dev/null 2>&1
        DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
    }
else
    echo "the tests need these Debian packages; install them as root:" >&2
    echo "  apt-get install$missing" >&2
    exit 1
fi
