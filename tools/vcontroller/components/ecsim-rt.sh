# --with ecsim-rt (after --with ecsim): the simulated slaves, their storage thread included, get
# a real-time scheduling class (SCHED_FIFO 20, above the service's threads), so that they answer in
# microseconds however busy the machine is, as real slave controllers do. The frames still pass
# this machine's network stack, which a busy machine may hold back for more than the master's
# 20 ms time-outs: a service meant to run through them gets the bus floors too
# (PRAXA_TEST_WAIT_SCALE, as scripts/run.sh gives it with --with sshd-env).

component_start() {
    local pid
    pid=$(vc_pid ecsim)
    [ -n "$pid" ] && vc_running ecsim || { echo "ecsim-rt: no ecsim running (give --with ecsim first)" >&2; return 1; }
    chrt -a -f -p 20 "$pid"
}
