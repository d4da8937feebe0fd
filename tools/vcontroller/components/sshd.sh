# --with sshd[=PASSWORD]: OpenSSH's sshd as the controller's SSH server on port 22 (every address),
# with SFTP (OpenSSH's sftp-server) and root login by password. PASSWORD defaults to the one
# PraxaDesk's controller password setting defaults to. The host key (ed25519) is made fresh for
# every run; its public half and fingerprint are in $VC_SCRATCH/sshd/ (host_key.pub,
# host_key.sha256), sshd's output in $VC_SCRATCH/proc/sshd/out.log. /root inside is an empty
# folder of its own (apart from this checkout and the build folder when they lie in /root).

component_start() {
    local password=${1:-kelpa} d="$VC_SCRATCH/sshd" hash
    mkdir -p "$d" || return 1
    ssh-keygen -q -t ed25519 -N '' -C vcontroller -f "$d/host_key" || return 1
    ssh-keygen -l -E sha256 -f "$d/host_key.pub" | { read -r _ fp _ && echo "$fp"; } >"$d/host_key.sha256" || return 1

    # root's password, in our own /etc (an overlay: the host's stays as it is).
    hash=$(printf '%s\n' "$password" | openssl passwd -6 -stdin) || return 1
    usermod -p "$hash" root || return 1

    # sshd needs its privilege-separation folder /run/sshd; /run is the host's, so it gets an
    # overlay of our own first.
    mkdir -p "$d/run-upper" "$d/run-work" || return 1
    mount -t overlay overlay -o "lowerdir=/run,upperdir=$d/run-upper,workdir=$d/run-work" /run || return 1
    mkdir -p /run/sshd && chmod 755 /run/sshd || return 1
    # root's home is the controller's own (the sessions' shells read its start-up files), so
    # nothing of the host's /root is run or changed. A checkout or build folder that lies in
    # the host's /root stays reachable at its path.
    local keep=() p
    for p in "${VC_HOME%/tools/vcontroller}" "$VC_BUILD"; do
        case $p in /root/?*) keep+=("$p") ;; esac
    done
    if [ ${#keep[@]} -gt 0 ]; then
        mkdir -p "$d/host-root" && mount --bind /root "$d/host-root" || return 1
    fi
    mount -t tmpfs -o mode=700 tmpfs /root || return 1
    for p in "${keep[@]}"; do
        mkdir -p "$p" && mount --bind "$d/host-root${p#/root}" "$p" || return 1
    done

    cat >"$d/sshd_config" <<CONF
Port 22
ListenAddress 0.0.0.0
HostKey $d/host_key
PidFile none
PermitRootLogin yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
UsePAM no
UseDNS no
PrintMotd no
PrintLastLog no
MaxStartups 100:30:200
MaxSessions 50
Subsystem sftp /usr/lib/openssh/sftp-server
CONF
    /usr/sbin/sshd -t -f "$d/sshd_config" || return 1
    vc_spawn sshd /usr/sbin/sshd -D -e -f "$d/sshd_config" || return 1
    _sshd_up() { vc_listening 22 || vc_exited sshd; }
    vc_wait_until 10000 _sshd_up || { echo "sshd did not listen on 22" >&2; return 1; }
    if vc_exited sshd; then
        cat "$VC_SCRATCH/proc/sshd/out.log" >&2
        return 1
    fi
}
