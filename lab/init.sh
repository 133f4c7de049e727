#!/bin/busybox sh
# The guest's first process, in its initramfs (busybox). Loads the modules the
# initramfs carries (virtio, 9p, USB gadget and host side, ALSA sequencer),
# mounts the host's root read-only over 9p, lays tmpfs over every folder a
# program writes to, then mounts the repository (read-only) and the results
# folder (read-write) at their host paths over those, checks that it sees the
# repository, the job and every file the job needs, and runs the job in the
# host's root. Powers off when the job ends; the job's exit code is written to
# the results folder as "exit-code". When it cannot see something, it runs
# nothing and writes the line that says what to the console and to the
# results folder as "guest-error" instead.
/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

fail()
{
    echo "realstack guest: $*"
    poweroff -f
}

# Arguments from the kernel command line: rs.out=<host path of the results
# folder>, rs.job=<host path of the job script>, rs.cwd=<the repository, where
# the job runs>, and rs.need=<host path> for each file the job needs.
needs=""
for word in $(cat /proc/cmdline); do
    case "$word" in
        rs.out=*) out="${word#rs.out=}" ;;
        rs.job=*) job="${word#rs.job=}" ;;
        rs.cwd=*) cwd="${word#rs.cwd=}" ;;
        rs.need=*) needs="$needs ${word#rs.need=}" ;;
    esac
done

# The modules' load order was worked out on the host (dependencies first).
while read -r module options; do
    insmod "/modules/$module" $options || fail "could not load $module"
done < /modules/order

mkdir -p /host
mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=262144,ro hostroot /host \
    || fail "could not mount the host's root over 9p"

for folder in proc sys dev; do
    mount --bind "/$folder" "/host/$folder" || fail "could not bind /$folder"
done
mount -t configfs none /host/sys/kernel/config || fail "could not mount configfs"
mkdir -p /host/dev/shm 2> /dev/null
mount -t tmpfs -o mode=1777 none /host/dev/shm 2> /dev/null || true
mkdir -p /host/dev/pts 2> /dev/null
mount -t devpts none /host/dev/pts 2> /dev/null || true

# Everything a program may write to is the guest's own: the single-instance
# lock, displays, temporary files and the user's settings stay apart from the
# host's.
for folder in tmp run var/tmp var/lib/xkb root; do
    [ -d "/host/$folder" ] && mount -t tmpfs -o mode=1777 none "/host/$folder"
done

# The repository, over whatever tmpfs hid it (a checkout in /tmp or in
# root's home), then the results folder, which may lie in it.
repo_mounted=yes
mkdir -p "/host$cwd" 2> /dev/null
mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=262144,ro repo "/host$cwd" || repo_mounted=no

mkdir -p "/host$out" 2> /dev/null
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results "/host$out" \
    || fail "could not mount the results folder at $out"

# What the job cannot do without: said plainly, instead of a job that fails
# on a missing file.
unseen()
{
    echo "realstack guest: $*"
    echo "$*" > "/host$out/guest-error"
    sync
    umount "/host$out"
    poweroff -f
}
[ $repo_mounted = yes ] || unseen "could not mount the repository $cwd in the guest"
[ -n "$(ls -A "/host$cwd" 2> /dev/null)" ] || unseen "the guest sees the repository $cwd empty"
[ -f "/host$job" ] || unseen "the guest cannot see the job $job"
for need in $needs; do
    [ -e "/host$need" ] || unseen "the guest cannot see $need (not built, or outside the repository $cwd and hidden by the guest's own /tmp, /run, /var/tmp or /root)"
done

echo "realstack guest: running $job"
chroot /host /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
    REALSTACK_OUT="$out" /bin/sh -c 'cd "$1" && exec /bin/bash "$2"' realstack "$cwd" "$job" \
    > "/host$out/job.log" 2>&1 < /dev/null
echo $? > "/host$out/exit-code"
sync
umount "/host$out"
poweroff -f
