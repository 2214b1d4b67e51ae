# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced: start_loopback_sshd DIR PATH starts an sshd of its own on
# 127.0.0.1 at a free high port, with keys it makes in DIR, whose sessions
# have PATH as their PATH. On success sets sshd_pid and writes DIR/ssh_config
# for ssh -F; on failure sets sshd_why and returns 1. The caller kills
# sshd_pid.
start_loopback_sshd() {
    local dir=$1 path=$2 sshd=/usr/sbin/sshd port
    sshd_pid=
    sshd_why=
    [ -x "$sshd" ] || { sshd_why="no $sshd (Debian package openssh-server)"; return 1; }
    if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
        # sshd run by root wants its privilege separation directory, which
        # the package's service makes at boot.
        mkdir -m 755 /run/sshd 2>/dev/null || { sshd_why="sshd needs /run/sshd, which cannot be made"; return 1; }
        echo "made /run/sshd for sshd"
    fi
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
    cp "$dir/user_key.pub" "$dir/authorized_keys"
    # Another program may hold a port: try a few.
    for port in $((20000 + RANDOM % 20000)) $((20000 + RANDOM % 20000)) $((20000 + RANDOM % 20000)); do
        cat >"$dir/sshd_config" <<END
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
MaxStartups 200
MaxSessions 200
PidFile $dir/sshd.pid
SetEnv PATH=$path
AcceptEnv PXN_PARALLEL_STREAM
END
        cat >"$dir/ssh_config" <<END
Host 127.0.0.1
  Port $port
  IdentityFile $dir/user_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile $dir/known_hosts
  BatchMode yes
  LogLevel ERROR
END
        "$sshd" -D -f "$dir/sshd_config" -E "$dir/sshd.log" &
        sshd_pid=$!
        for _ in $(seq 50); do
            ssh -F "$dir/ssh_config" 127.0.0.1 true 2>/dev/null && return 0
            kill -0 "$sshd_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
        sshd_pid=
    done
    sshd_why="sshd did not start on 127.0.0.1: $(tail -n 1 "$dir/sshd.log" 2>/dev/null)"
    return 1
}
