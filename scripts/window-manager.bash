# Sourced by the scripts that drive real windows.
#
# start_xvfb starts an X server on a display number the server itself finds free, exports
# DISPLAY and returns once the server accepts clients, leaving its process id in $xvfb. A number
# chosen by the script could be one that another test's server holds, and the script would
# then drive that server's windows.
start_xvfb() {
    local number_file number=""
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 200); do
        number=$(head -n 1 "$number_file")
        [ -n "$number" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$number_file"
    [ -n "$number" ] || return 1
    export DISPLAY=":$number"
}

# start_window_manager starts openbox on $DISPLAY and returns once it has taken over the
# screen, leaving its process id in $wm.
# A window mapped while the manager is still starting can be left unmapped for good, and now
# and then a manager on a fresh server never takes over at all; another one started in its
# place does.
start_window_manager() {
    local attempt
    for attempt in 1 2 3; do
        openbox --sm-disable >/dev/null 2>&1 &
        wm=$!
        for _ in $(seq 100); do
            # The manager is up once it names itself on the root window.
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
            kill -0 "$wm" 2>/dev/null || break
            sleep 0.1
        done
        kill "$wm" 2>/dev/null
        wait "$wm" 2>/dev/null
    done
    wm=""
    return 1
}
