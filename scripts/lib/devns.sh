#!/bin/bash
# Runs a command with "/dev/ttyUSB0" pointing at a given pseudo-terminal
# slave, without touching the machine's /dev: the command gets a private
# mount namespace whose /dev is a fresh tmpfs holding the usual nodes.
#
#   source scripts/lib/devns.sh; run_with_gateway SLAVE_PATH -- command...
#   scripts/lib/devns.sh SLAVE_PATH -- command...
#
# An unprivileged user namespace is used where the kernel allows one; root
# falls back to a plain mount namespace otherwise. Run as a script, every
# step execs the next, so the command keeps the script's process id.

# Nodes a GTK program expects, bind-mounted one by one from the real /dev.
DEVNS_NODES="null zero full random urandom tty ptmx"
# Mounted directories carried over whole.
DEVNS_DIRS="pts shm mqueue"

# Runs inside the new namespace: $1 slave, $2 uid, $3 gid, then the command.
# The shell first steps into the real /dev, so once the tmpfs covers /dev the
# real nodes are still reachable through relative paths.
_devns_inner='
set -e
slave=$1 uid=$2 gid=$3
shift 3
here=$PWD
cd /dev
mount -t tmpfs -o mode=755,size=64k devns /dev
for n in '"$DEVNS_NODES"'; do
  [ -e "./$n" ] || continue
  : >"/dev/$n"
  mount --no-canonicalize --bind "./$n" "/dev/$n"
done
for d in '"$DEVNS_DIRS"'; do
  mountpoint -q "./$d" || continue
  mkdir "/dev/$d"
  mount --no-canonicalize --rbind "./$d" "/dev/$d"
done
ln -s /proc/self/fd /dev/fd
ln -s fd/0 /dev/stdin
ln -s fd/1 /dev/stdout
ln -s fd/2 /dev/stderr
ln -s "$slave" /dev/ttyUSB0
cd "$here"
# Back to the caller'"'"'s own ids, so D-Bus and file ownership see who it is.
if [ "$uid" != 0 ] && [ "$(id -u)" = 0 ]; then
  exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"
fi
exec "$@"
'

# True when this user may make a user namespace with mounts of its own.
devns_userns_works() {
  unshare --user --map-root-user --mount true 2>/dev/null
}

# Prints the unshare command that fits this machine and user.
devns_unshare_cmd() {
  if devns_userns_works; then
    echo "unshare --user --map-root-user --mount --propagation private"
  elif [ "$(id -u)" -eq 0 ]; then
    echo "unshare --mount --propagation private"
  else
    return 1
  fi
}

run_with_gateway() {
  local slave=$1
  shift
  [ "${1-}" = "--" ] && shift
  if [ -z "$slave" ] || [ $# -eq 0 ]; then
    echo "usage: run_with_gateway SLAVE_PATH -- command..." >&2
    return 2
  fi
  if [ ! -c "$slave" ]; then
    echo "run_with_gateway: $slave is not a character device" >&2
    return 2
  fi
  local how
  if ! how=$(devns_unshare_cmd); then
    echo "run_with_gateway: no user namespaces allowed here and not root;" \
      "cannot give the program a /dev of its own" >&2
    return 2
  fi
  # shellcheck disable=SC2086
  ${DEVNS_EXEC:+exec} $how -- /bin/sh -c "$_devns_inner" devns "$slave" "$(id -u)" "$(id -g)" "$@"
}

# Run as a script: the same, with the command replacing this shell, so the
# caller's child process is the command itself.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1-} in
    -h | --help)
      echo "Usage: scripts/lib/devns.sh SLAVE_PATH -- COMMAND [ARG]..."
      echo "Runs COMMAND with /dev/ttyUSB0 leading to the pseudo-terminal SLAVE_PATH, in a"
      echo "private mount namespace whose /dev is its own; the machine's /dev is not touched."
      exit 0 ;;
  esac
  DEVNS_EXEC=1 run_with_gateway "$@"
  exit $?
fi
