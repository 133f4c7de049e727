#!/usr/bin/env bash
# Builds the updater's .deb in the build of a preset (plain, in build/, by
# default, reusing what ./test.sh built there; scripts/package-check.sh
# <preset> for another, release-variant say), checks
# that its name says whether the program in it carries a placeholder image,
# that it depends on the X libraries the program opens at run time, that its
# README is the pedal owners' and its release manifest the build's, shows its
# file list, checks it with lintian,
# desktop-file-validate and appstreamcli, installs it with apt-get, runs the
# installed program unattended once no pedal answers on the MIDI ports (the
# CTest test labelled installed, after PedalProbe, built in the same folder)
# and removes the package again. Whatever this script installs for the check
# is removed on the way out, failure included; the checking tools themselves
# stay, like the build's.
#
# The installed run must fail the way a user would see it: exit code -1 (255
# to the shell) and the reason on exactly one line of standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install-deps.sh
source scripts/common.sh

preset="${1:-plain}"

# Other builds on the machine may hold the package manager for a while.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
[ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")

is_installed()
{
    dpkg-query -W -f='${Status}' "$1" 2> /dev/null | grep -q "install ok installed"
}

tools=(lintian desktop-file-utils appstream librsvg2-bin dpkg-dev)
missing=()
for p in "${tools[@]}"; do
    is_installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${apt[@]}" update -qq
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

section() { printf '\n== %s\n' "$*"; }

# ---------------------------------------------------------------------------
build="$(configure_preset "$preset")"
section "Building the package in $build/"
cmake --build --preset "$preset" -j"$(nproc)" --target FirmwareUpdaterDeb > "$build/package.log" \
    || { cat "$build/package.log"; exit 1; }

debs=("$build"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "expected one .deb in $build/package, found: ${debs[*]}"
    exit 1
fi
deb="$(realpath "${debs[0]}")"
package="$(dpkg-deb -f "$deb" Package)"

section "SHA256SUMS"
( cd "$build/package" && sha256sum --strict -c SHA256SUMS ) \
    || { echo "$build/package/SHA256SUMS does not verify the package"; exit 1; }
grep -q "  $(basename "$deb")\$" "$build/package/SHA256SUMS" \
    || { echo "$build/package/SHA256SUMS does not name $(basename "$deb")"; exit 1; }

# A package whose program carries a placeholder image must say so in its
# version and file name, and a release must not. The release manifest's build
# line is the embedder's verdict, the one compiled into the program.
version="$(dpkg-deb -f "$deb" Version)"
case "$(sed -n 's/^build: //p' "$build/release-manifest.txt")" in
    placeholder)
        [[ "$version" == *~placeholder && "$(basename "$deb")" == *~placeholder_* ]] \
            || { echo "the program carries a placeholder image, but the package $(basename "$deb") (version $version) does not say so"; exit 1; }
        ;;
    release)
        [[ "$version" != *placeholder* ]] \
            || { echo "the program carries a release image, but the package's version $version says placeholder"; exit 1; }
        ;;
    *)
        echo "$build/release-manifest.txt has no build line that says placeholder or release"
        exit 1
        ;;
esac

# JUCE opens the X libraries by name at run time, so dpkg-shlibdeps cannot
# find them: the package must depend on them itself.
depends="$(dpkg-deb -f "$deb" Depends)"
mapfile -t x_packages < <(cmake -P cmake/XLibraries.cmake 2>&1)
[ ${#x_packages[@]} -gt 0 ] || { echo "cmake/XLibraries.cmake named no package"; exit 1; }
for library in "${x_packages[@]}"; do
    grep -qE "(^|, )$library( |,|$)" <<< "$depends" \
        || { echo "the package does not depend on $library, which the program opens at run time: Depends: $depends"; exit 1; }
done

section "$(basename "$deb")"
dpkg-deb -f "$deb"
section "dpkg -c"
dpkg -c "$deb"

# ---------------------------------------------------------------------------
# lintian refuses to judge a package as root only with a warning; it is told
# to fail on errors, and shows warnings and hints so that they are seen.
section "lintian"
lintian --fail-on error --display-info "$deb"
echo "lintian: no errors"

scratch="$(mktemp -d)"
dpkg-deb -x "$deb" "$scratch"

# The package's documents: the pedal owners' README (not the developers'
# section, which refers to a source tree the package does not have) with its
# screenshot, and the build's release manifest.
section "Documents"
doc="$scratch/usr/share/doc/$package"
ls "$doc"
grep -q "Firmware upgrade successful" "$doc/README.md" \
    || { echo "the package's README.md does not tell pedal owners how to update"; exit 1; }
if grep -n -e "pedal owners' section" -e "^## Building from source" -e "docs/" "$doc/README.md"; then
    echo "the package's README.md holds the developers' section of README.md (above)"
    exit 1
fi
grep -q "](screenshot.png)" "$doc/README.md" && [ -f "$doc/screenshot.png" ] \
    || { echo "the package's README.md does not show screenshot.png beside it"; exit 1; }
cmp "$doc/release-manifest.txt" "$build/release-manifest.txt" \
    || { echo "the package's release-manifest.txt is not the build's"; exit 1; }
grep -qx "debian-version: $version" "$doc/release-manifest.txt" \
    || { echo "the release manifest does not name the package's version $version"; exit 1; }
cat "$doc/release-manifest.txt"

section "desktop-file-validate"
desktop-file-validate "$scratch"/usr/share/applications/*.desktop
echo "desktop-file-validate: passed"

section "appstreamcli validate --no-net"
appstreamcli validate --no-net --explain "$scratch"/usr/share/metainfo/*.metainfo.xml
rm -rf "$scratch"

# ---------------------------------------------------------------------------
if is_installed "$package"; then
    echo "$package is already installed here; remove it first, so that this check can leave the machine as it found it"
    exit 1
fi

# What apt-get will pull in besides the package, so that exactly that goes again.
mapfile -t pulled_in < <("${apt[@]}" install -s "$deb" 2> /dev/null \
    | awk -v package="$package" '$1 == "Inst" && $2 != package { print $2 }')

remove_package()
{
    local status=$?
    section "Removing $package${pulled_in:+ and what it pulled in: ${pulled_in[*]}}"
    is_installed "$package" && "${apt[@]}" purge -y -qq "$package" > /dev/null
    local left=()
    for p in "${pulled_in[@]}"; do
        is_installed "$p" && left+=("$p")
    done
    [ ${#left[@]} -eq 0 ] || "${apt[@]}" purge -y -qq "${left[@]}" > /dev/null
    is_installed "$package" && { echo "$package is still installed"; status=1; }
    exit $status
}
trap remove_package EXIT

section "Installing $package"
"${apt[@]}" install -y -qq "$deb" > /dev/null
dpkg-query -W "$package"

# ---------------------------------------------------------------------------
# The installed program, unattended, as a CTest test (label installed,
# tests/app/InstalledProgram.cmake): with no MIDI ports on this machine it must
# find no pedal, end with -1 and give its reason on one line of standard error.
# It could erase a pedal that answers on this machine's MIDI ports, so ctest
# first runs PedalProbe, which asks them with identity requests only, and the
# test runs only once it has found none (the fixture NoPedalAnswers).
section "The installed program, unattended (ctest -L installed)"
cmake --build --preset "$preset" -j"$(nproc)" --target PedalProbe
FIRMWARE_UPDATER_TEST_INSTALLED=1 scripts/with-display.sh \
    ctest --preset "$preset" -L installed -V --no-tests=error --output-junit installed-results.xml
