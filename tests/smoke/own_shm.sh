#!/bin/sh
# Runs a command with a /dev/shm of its own. JACK keeps its registry of servers (eight at most),
# their shared memory and its clients' sockets there, and names a client's socket after the
# client alone: JACK tests that each have their own /dev/shm run side by side without meeting.
# Making the mount namespace needs root; without that right the command runs as it is and
# private_jack.sh has it take turns with the other JACK tests.
#   own_shm.sh COMMAND [ARGUMENTS...]
if unshare --mount --propagation private mount -t tmpfs pelk-shm /dev/shm 2>/dev/null; then
    export PELK_OWN_SHM=1
    exec unshare --mount --propagation private sh -c 'mount -t tmpfs -o mode=1777 pelk-shm /dev/shm && exec "$@"' own_shm "$@"
fi
exec "$@"
