# --with sshd-key=FILE (after --with sshd): the controller's sshd answers with the ed25519 host
# key FILE (a private key kept outside, readable by root only) in place of the one made for
# this run, so that a program that keeps the host keys it met (scripts/run.sh's program folder)
# meets the same controller again. host_key.pub and host_key.sha256 follow it.

component_start() {
    local key=$1 d="$VC_SCRATCH/sshd" pid want
    [ -f "$key" ] || { echo "sshd-key: no key file $key" >&2; return 1; }
    pid=$(vc_pid sshd)
    [ -n "$pid" ] && vc_running sshd || { echo "sshd-key: no sshd running (give --with sshd first)" >&2; return 1; }
    install -m 600 "$key" "$d/host_key" || return 1
    ssh-keygen -y -f "$d/host_key" >"$d/host_key.pub" || { echo "sshd-key: $key is not a private key" >&2; return 1; }
    ssh-keygen -l -E sha256 -f "$d/host_key.pub" | { read -r _ fp _ && echo "$fp"; } >"$d/host_key.sha256" || return 1
    read -r want <"$d/host_key.sha256"
    # sshd -D starts itself again on HUP and reads its host key anew.
    kill -HUP "$pid" || return 1
    _sshd_key_served() {
        local got
        got=$(ssh-keyscan -T 1 -t ed25519 127.0.0.1 2>/dev/null | ssh-keygen -l -E sha256 -f - 2>/dev/null) || return 1
        [[ $got == *" $want "* ]]
    }
    vc_wait_until 15000 _sshd_key_served || { echo "sshd-key: sshd does not answer with the key" >&2; return 1; }
}
