# --with sshd[=PASSWORD]: OpenSSH's sshd as the controller's SSH server on port 22 (every address),
# with SFTP (OpenSSH's sftp-server) and root login by password. PASSWORD defaults to the one
# PraxaDesk's controller password setting defaults to. The host key (ed25519) is made fresh for
# every run; its public half and fingerprint are in $VC_SCRATCH/sshd/ (host_key.pub,
# host_key.sha256), sshd's output in $VC_SCRATCH/proc/sshd/out.log. A cabinet restart (vc-ctl
# restart cabinet) ends sshd with every session and starts it again with the same host key.

component_start() {
    local password=${1:-kelpa} d="$VC_SCRATCH/sshd" hash
    mkdir -p "$d" || return 1
    ssh-keygen -q -t ed25519 -N '' -C vcontroller -f "$d/host_key" || return 1
    ssh-keygen -l -E sha256 -f "$d/host_key.pub" | { read -r _ fp _ && echo "$fp"; } >"$d/host_key.sha256" || return 1

    # root's password, in our own /etc (an overlay: the host's stays as it is).
    hash=$(printf '%s\n' "$password" | openssl passwd -6 -stdin) || return 1
    usermod -p "$hash" root || return 1

    # sshd's privilege-separation folder; /run is the controller's own.
    mkdir -p /run/sshd && chmod 755 /run/sshd || return 1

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
    # The sessions' environment given by --with sshd-env.
    if [ -f "$d/env.conf" ]; then
        cat "$d/env.conf" >>"$d/sshd_config" || return 1
    fi
    /usr/sbin/sshd -t -f "$d/sshd_config" || return 1
    sshd_serve
}

sshd_serve() {
    vc_spawn sshd /usr/sbin/sshd -D -e -f "$VC_SCRATCH/sshd/sshd_config" || return 1
    vc_wait_ready sshd "listen on port 22" "listened on port 22" vc_listening 22
}

component_shutdown() {
    local sessions
    vc_running sshd || return 0
    sessions=$(vc_descendants "$(vc_pid sshd)")
    vc_stop sshd
    vc_end_processes $sessions
}

component_boot() { sshd_serve; }
