#!/usr/bin/env bash
# Runs a job in a QEMU guest that has a real MIDI stack: Debian's own kernel
# with its USB-MIDI driver (snd-usb-audio), the ALSA sequencer, and a USB
# gadget on dummy_hcd that a pedal on the far side can drive. The guest sees
# the host's root read-only (9p), with tmpfs over /tmp, /run, /var/tmp and
# /root, so it runs the binaries just built with the host's libraries, and
# keeps its lock, displays and temporary files to itself. The repository is
# a share of its own, read-only, mounted at its host path over those tmpfs, so
# a checkout anywhere (in /tmp, in root's home) is seen as it is.
#
#   lab/guest.sh [--timeout S] [--need PATH]... <results folder> <job script>
#
# The job (a bash script, run in the repository's root as root) writes what it
# wants to bring back into $REALSTACK_OUT, which is the results folder at its
# host path. Each --need names a file the job cannot do without (relative to
# the repository, or absolute); the guest checks that it sees each before the
# job starts. The script's exit code is the job's; 124 when the guest ran out
# of time; 3 when the guest could not see the repository, the job or a needed
# file (the line that says which is printed and left in the results folder as
# "guest-error"). The kernel and the initramfs are made once and kept in
# $REALSTACK_CACHE (build-realstack/guest by default).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"

timeout_s=600
needs=()
while [ $# -gt 0 ]; do
    case "$1" in
        --timeout) timeout_s="$2"; shift 2 ;;
        --need)
            case "$2" in
                /*) needs+=("$2") ;;
                *) needs+=("$repo/$2") ;;
            esac
            shift 2
            ;;
        *) break ;;
    esac
done
[ $# -eq 2 ] || { sed -n '11p' "$0" >&2; exit 2; }
mkdir -p "$1"
out="$(cd "$1" && pwd)"
job="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
[ -f "$job" ] || { echo "realstack: no job script at $2" >&2; exit 2; }

# The guest's writable folders (init.sh) are tmpfs of its own; a repository
# at or above one of them would hide it again behind the read-only share.
for folder in /tmp /run /var/tmp /var/lib/xkb /root; do
    case "$folder/" in
        "${repo%/}"/*)
            echo "realstack: the repository at $repo holds $folder, which the guest keeps for itself: move the checkout into a folder below it" >&2
            exit 2
            ;;
    esac
done
# The kernel's command line separates words by spaces.
for path in "$repo" "$out" "${needs[@]}"; do
    [[ "$path" != *[[:space:]]* ]] || { echo "realstack: the guest cannot take a path with spaces: $path" >&2; exit 2; }
done

"$repo/scripts/need-packages.sh" qemu-system-x86 busybox-static

cache="${REALSTACK_CACHE:-$repo/build-realstack/guest}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

# The kernel: Debian's current one, fetched as a package and unpacked, never
# installed on the host.
prepare_kernel()
{
    local meta version
    meta="$(apt-cache depends linux-image-amd64 2> /dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -1)"
    [ -n "$meta" ] || { apt-get update -qq && meta="$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -1)"; }
    [ -n "$meta" ] || { echo "realstack: apt knows no linux-image-amd64 package" >&2; exit 1; }
    version="${meta#linux-image-}"
    if [ ! -f "$cache/kernel/boot/vmlinuz-$version" ]; then
        echo "realstack: fetching $meta"
        rm -rf "$cache/kernel" "$cache/deb"
        mkdir -p "$cache/deb"
        (cd "$cache/deb" && apt-get download "$meta" > /dev/null 2>&1) \
            || { echo "realstack: apt-get download $meta failed" >&2; exit 1; }
        dpkg-deb -x "$cache"/deb/*.deb "$cache/kernel"
        rm -rf "$cache/deb"
        busybox depmod -b "$cache/kernel" "$version"
    fi
    kernel_version="$version"
}

# The initramfs: busybox, the modules in load order, and init.sh as /init.
modules=(
    virtio_pci 9pnet_virtio 9p
    dummy_hcd libcomposite usb_f_midi snd-usb-audio
    snd-seq snd-seq-midi snd-seq-dummy snd-virmidi
    overlay
)
declare -A module_options=(
    # Two UDCs: a second pedal of the same model is a second gadget.
    [dummy_hcd]="num=2"
    # One virtual MIDI port pair that answers nothing: another device on the desk.
    [snd-virmidi]="midi_devs=1"
)

prepare_initramfs()
{
    local tree="$cache/kernel/lib/modules/$kernel_version"
    local stamp
    stamp="$(cat "$here/init.sh" "$0" | sha256sum | cut -c1-16)-$kernel_version"
    [ -f "$cache/initramfs-$stamp.cpio.gz" ] && { initramfs="$cache/initramfs-$stamp.cpio.gz"; return; }

    local root="$cache/initramfs-root"
    rm -rf "$root" "$cache"/initramfs-*.cpio.gz
    mkdir -p "$root"/{bin,proc,sys,dev,modules}
    cp /bin/busybox "$root/bin/busybox"
    cp "$here/init.sh" "$root/init"
    chmod +x "$root/init"

    # modules.dep lists each module's dependencies, nearest first; loading
    # them deepest first and each once gives a working order.
    declare -A loaded=()
    local order=()
    add_module()
    {
        local path="$1" dep
        [ -z "${loaded[$path]:-}" ] || return 0
        loaded[$path]=1
        local deps
        deps="$(sed -n "s|^$path: *||p" "$tree/modules.dep")"
        local reversed=()
        for dep in $deps; do reversed=("$dep" "${reversed[@]}"); done
        for dep in "${reversed[@]}"; do add_module "$dep"; done
        order+=("$path")
    }
    local name path
    for name in "${modules[@]}"; do
        path="$(grep -m1 -E "/$name\.ko(\.xz|\.zst)?:" "$tree/modules.dep" | cut -d: -f1)"
        [ -n "$path" ] || { echo "realstack: the kernel has no module $name" >&2; exit 1; }
        add_module "$path"
    done
    for path in "${order[@]}"; do
        local file
        file="$(basename "$path")"
        case "$file" in
            *.xz) xz -dc "$tree/$path" > "$root/modules/${file%.xz}"; file="${file%.xz}" ;;
            *.zst) zstd -qdc "$tree/$path" > "$root/modules/${file%.zst}"; file="${file%.zst}" ;;
            *) cp "$tree/$path" "$root/modules/$file" ;;
        esac
        echo "$file ${module_options[${file%.ko}]:-}" >> "$root/modules/order"
    done

    initramfs="$cache/initramfs-$stamp.cpio.gz"
    (cd "$root" && find . | busybox cpio -o -H newc 2> /dev/null | gzip -1) > "$initramfs"
}

prepare_kernel
prepare_initramfs

rm -f "$out/exit-code" "$out/job.log" "$out/guest-error"
# The job travels in the results folder: the guest's /tmp is its own.
cp "$job" "$out/job.sh"
console="$out/console.log"

# No KVM here: TCG, with one host thread per guest processor.
set +e
timeout --kill-after=10 "$timeout_s" qemu-system-x86_64 \
    -machine q35 -accel tcg,thread=multi -smp 2 -m 2048 \
    -nographic -no-reboot -monitor none -serial file:"$console" \
    -kernel "$cache/kernel/boot/vmlinuz-$kernel_version" -initrd "$initramfs" \
    -append "console=ttyS0 quiet panic=-1 rs.out=$out rs.job=$out/job.sh rs.cwd=$repo${needs[*]/#/ rs.need=}" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$repo",mount_tag=repo,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$out",mount_tag=results,security_model=none,multidevs=remap \
    < /dev/null > "$out/qemu.log" 2>&1
status=$?
set -e

if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "realstack: the guest did not finish within $timeout_s s (console: $console)" >&2
    exit 124
fi
if [ -f "$out/guest-error" ]; then
    echo "realstack: $(cat "$out/guest-error")" >&2
    exit 3
fi
if [ ! -f "$out/exit-code" ]; then
    echo "realstack: the guest never ran the job to its end; its console said:" >&2
    tail -20 "$console" >&2
    exit 1
fi
code="$(cat "$out/exit-code")"
if [ "$code" != 0 ]; then
    echo "realstack: the job exited $code; the end of its output ($out/job.log):" >&2
    tail -5 "$out/job.log" >&2
fi
exit "$code"
