# --with ecsim-rt (after --with ecsim): the simulated slaves, their storage thread included, get
# a real-time scheduling class (SCHED_FIFO 20, above the service's threads), so that they answer in
# microseconds however busy the machine is, as real slave controllers do. The master's time-outs
# (20 ms for a broadcast or a mailbox write) are then never missed because the simulator was not
# scheduled.

component_start() {
    local pid
    pid=$(vc_pid ecsim)
    [ -n "$pid" ] && vc_running ecsim || { echo "ecsim-rt: no ecsim running (give --with ecsim first)" >&2; return 1; }
    chrt -a -f -p 20 "$pid"
}
