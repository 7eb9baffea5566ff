#!/usr/bin/env bash
# The medium's setup against stand-ins for apt-get, dpkg-query, pkexec, sudo,
# usermod and zenity that record what they are asked: nothing is installed.
#   setup-test.sh SETUP
set -uo pipefail
setup_source=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
medium="$work/my medium"
stubs=$work/stubs
mkdir -p "$medium" "$stubs"
install -m 0755 "$setup_source" "$medium/setup"
log=$work/log
state=$work/installed

stub() { # name, body
    printf '#!/bin/bash\n%s\n' "$2" >"$stubs/$1"
    chmod +x "$stubs/$1"
}
stub apt-get "echo \"apt-get \$*\" >>'$log'
case \$* in *install*) touch '$state' ;; *purge*) rm -f '$state' ;; esac"
stub dpkg-query "[ -e '$state' ] || exit 1
case \$* in *Status*) echo installed ;; *Version*) echo 1.1.0.0 ;; esac"
stub pkexec "echo \"pkexec \$1\" >>'$log'; exec \"\$@\""
stub sudo "echo \"sudo \$2\" >>'$log'; shift; exec \"\$@\""
stub usermod "echo \"usermod \$*\" >>'$log'"
stub zenity "echo \"zenity \$1\" >>'$log'; [ \"\$1\" != --question ] || [ \"\${ZENITY_ANSWER:-no}\" = yes ]"
# The user setup runs as: STUB_UID, and alice outside the group dialout.
stub id "case \$* in
  -u) echo \${STUB_UID:-0} ;;
  -un) [ \${STUB_UID:-0} = 0 ] && echo root || echo alice ;;
  '-nG alice') echo alice users ;;
  *) exec /usr/bin/id \"\$@\" ;;
esac"
stub getent "echo 'dialout:x:20:'"

failures=0
run() { # expected status, then setup's arguments; stdin is no terminal
    local expected=$1; shift
    : >"$log"
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$stubs:/usr/bin:/bin" "$@" </dev/null >"$work/out" 2>&1)
    local status=$?
    if [ "$status" != "$expected" ]; then
        echo "'$*' ended with $status, expected $expected:"; cat "$work/out"
        failures=$((failures + 1))
    fi
}
expect_log() { # the recorded calls, one a line
    if [ "$(cat "$log")" != "$1" ]; then
        echo "expected calls:"; echo "$1"; echo "got:"; cat "$log"
        failures=$((failures + 1))
    fi
}
expect_said() {
    grep -qF "$1" "$work/out" || { echo "expected to be told '$1':"; cat "$work/out"; failures=$((failures + 1)); }
}

# Without a package on the medium nothing is run.
run 1 "$medium/setup"
expect_log ""
expect_said "No Linkbench package"

touch "$medium/linkbench_1.1.0.0_amd64.deb"

# As root: installed straight away; root is not offered the group.
run 0 "$medium/setup"
expect_log "apt-get install -y $medium/linkbench_1.1.0.0_amd64.deb"
expect_said "Linkbench 1.1.0.0 is installed"

# Removed, and a second removal finds nothing to do.
run 0 "$medium/setup" /uninst
expect_log "apt-get purge -y linkbench"
expect_said "Linkbench is removed"
run 0 "$medium/setup" /uninst
expect_log ""
expect_said "not installed"

# A user on the desktop: rights through pkexec, the group offered in a dialog.
run 0 env STUB_UID=1000 DISPLAY=:9 ZENITY_ANSWER=yes "$medium/setup"
expect_log "pkexec env
apt-get install -y $medium/linkbench_1.1.0.0_amd64.deb
zenity --info
zenity --question
pkexec usermod
usermod -a -G dialout alice
zenity --info"
run 0 env STUB_UID=1000 DISPLAY=:9 ZENITY_ANSWER=no "$medium/setup" /uninst
expect_log "pkexec env
apt-get purge -y linkbench
zenity --info"

# Declining the group changes nothing but says what it means.
run 0 env STUB_UID=1000 DISPLAY=:9 ZENITY_ANSWER=no "$medium/setup"
expect_log "pkexec env
apt-get install -y $medium/linkbench_1.1.0.0_amd64.deb
zenity --info
zenity --question
zenity --info"
rm -f "$state"

# A user on a terminal: rights through sudo, the group offered as a question there.
on_terminal() { # answer to the question, then setup's arguments
    local answer=$1; shift
    : >"$log"
    printf '%s\n' "$answer" | env -u DISPLAY -u WAYLAND_DISPLAY PATH="$stubs:/usr/bin:/bin" STUB_UID=1000 \
        script -qec "$(printf '%q ' "$medium/setup" "$@")" /dev/null >"$work/out" 2>&1
}
on_terminal y
expect_log "sudo env
apt-get install -y $medium/linkbench_1.1.0.0_amd64.deb
sudo usermod
usermod -a -G dialout alice"
expect_said "Add alice to dialout now? [y/N]"
expect_said "Log out and in again"
on_terminal n /uninst
expect_log "sudo env
apt-get purge -y linkbench"
expect_said "Linkbench is removed"

# A user with neither terminal nor desktop cannot be given rights: a clear failure.
run 1 env STUB_UID=1000 "$medium/setup"
expect_log ""
expect_said "Administrator rights are needed"

# Anything but /uninst is refused.
run 1 "$medium/setup" /remove
expect_log ""
expect_said "Unknown argument: /remove"

# Two packages on the medium: setup does not guess.
touch "$medium/linkbench_1.0.0.0_amd64.deb"
run 1 "$medium/setup"
expect_log ""
expect_said "More than one"
exit $((failures > 0))
