# The online update under Wine, sourced by scripts/test-windows.sh: update.exe fetches a newer
# signed Quorlin2.exe from the stand-in update host and puts it in place of the running program,
# which then starts again as the new version; a file whose signature does not verify is refused
# and the installed program stays as it was. The update window is photographed into
# docs/windows-update-window.png.
#
# The stand-in host serves a data folder made here: update/versioninfo.txt, Quorlin2.exe and
# Quorlin2.exe.sig. Both programs run from a copy of the Windows bin folder (the "installed" copy).
# repo, win, work and start_service come from test-windows.sh.
# shellcheck disable=SC2154

# The main program's version as its marker says, from the file's bytes (what update.exe reads).
update_marked_version() {
    python3 - "$1" <<'PY'
import re, sys
found = re.search(rb"QUORLIN2-VERSION-MARKER:([0-9][0-9.]*)", open(sys.argv[1], "rb").read())
print(found.group(1).decode().rstrip(".") if found else "")
PY
}

# A newer build without a second cross-build: a copy of the program whose version marker names a
# higher version of the same length (the last digit raised, or the first one when the last is a
# 9). Those bytes alone differ from the real build, and the copy is signed afterwards like any
# build, so update.exe checks it in full; it is the cheapest honest way to a newer program. The
# window's caption shows the version compiled into the code, which the patch does not reach.
#   update_make_newer_build PROGRAM OUT  -> prints the new version
update_make_newer_build() {
    python3 - "$1" "$2" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
prefix = b"QUORLIN2-VERSION-MARKER:"
found = re.search(re.escape(prefix) + rb"([0-9][0-9.]*[0-9])", data)
if not found:
    sys.exit("no version marker in " + sys.argv[1])
old = found.group(1).decode()
position = len(old) - 1 if old[-1] != "9" else 0
if old[position] == "9":
    sys.exit("cannot raise version " + old + " in place")
new = old[:position] + str(int(old[position]) + 1) + old[position + 1:]
open(sys.argv[2], "wb").write(data.replace(prefix + old.encode(), prefix + new.encode()))
print(new)
PY
}

# update.exe trusts only the public key built into it. The Linux tests hand the update steps the
# public half of a throwaway key pair made for the test; the built program has no other way in
# than its built-in key, so the same is done to a copy of update.exe: the 32 bytes of the built-in
# key (read from update_signature.cpp) are replaced by the throwaway key's. Nothing else in the
# copy changes, and the private half lives in the test's temporary folder only.
#   update_trust_key UPDATE_EXE PUBLIC_KEY_DER
update_trust_key() {
    python3 - "$1" "$2" "$repo/src/updater/update_signature.cpp" <<'PY'
import re, sys
program, public, source = sys.argv[1:4]
body = re.search(r"PublicKey key = \{([^}]*)\}", open(source).read())
built_in = bytes(int(byte, 16) for byte in re.findall(r"0x([0-9a-fA-F]{2})", body.group(1)))
test_key = open(public, "rb").read()[-32:]
data = open(program, "rb").read()
if len(built_in) != 32 or data.count(built_in) != 1:
    sys.exit(f"the built-in key is not found once in {program} ({data.count(built_in)} times)")
open(program, "wb").write(data.replace(built_in, test_key))
PY
}

# Visible windows whose name matches REGEX, one id a line.
update_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | sort || true
}

# Waits up to SECONDS for a visible window named REGEX that is not among the ids in BEFORE; prints
# its id.   update_new_window REGEX "BEFORE" SECONDS
update_new_window() {
    local regex=$1 before=$2 seconds=$3 id
    local deadline=$((SECONDS + seconds))
    while ((SECONDS < deadline)); do
        for id in $(update_windows "$regex"); do
            grep -qx "$id" <<<"$before" || { echo "$id"; return 0; }
        done
        sleep 0.5
    done
    return 1
}

# Waits up to SECONDS until window ID is gone.
update_window_gone() {
    local id=$1 seconds=$2
    local deadline=$((SECONDS + seconds))
    while ((SECONDS < deadline)); do
        xdotool getwindowname "$id" >/dev/null 2>&1 || return 0
        xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" || return 0
        sleep 0.5
    done
    return 1
}

# Types KEYS into window ID (the window manager's keys included: alt+F4 closes).
update_keys() {
    local id=$1
    shift
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    sleep 0.5
    xdotool key --clearmodifiers "$@" || echo "xdotool could not type $* into window $id"
}

# The environment of the Windows programs: the stand-in update host, our own data folder, no proxy.
update_environment() {
    update_env=(env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY
                QUORLIN2_UPDATE_HOST="127.0.0.1:$update_port" QUORLIN2_HOME="$update_home" QUORLIN2_KEYRING=off)
}

# One run of update.exe against the host as it is now; the main program must already run. Sets
# update_status (update.exe's exit status) and update_window (the update window's id).
#   update_run_update_exe WAIT_FOR   WAIT_FOR: "install" (until the program file changed) or "refusal"
update_run_update_exe() {
    local wait_for=$1 before id started
    before=$(update_windows '在线升级$')
    rm -f "$update_dir/update.status"
    (cd "$update_installed" && "${update_env[@]}" wine update.exe >/dev/null 2>&1
     echo $? >"$update_dir/update.status") &
    update_window=$(update_new_window '在线升级$' "$before" 120) || {
        echo "update.exe showed no window"
        return 1
    }
    started=$SECONDS
    if [[ $wait_for == install ]]; then
        local deadline=$((SECONDS + 180))
        until cmp -s "$update_installed/Quorlin2.exe" "$update_site/update/Quorlin2.exe"; do
            ((SECONDS < deadline)) || { echo "update.exe did not replace Quorlin2.exe within 180 s"; return 1; }
            sleep 0.5
        done
        echo "update.exe replaced Quorlin2.exe after $((SECONDS - started)) s"
    else
        # Nothing on the disk changes, so the sign that the run is over is that the host was asked
        # for the signature, the last thing update.exe fetches (the stand-in reads the file for
        # every request, which moves its reading time). The signature check itself takes no time
        # worth naming. On a file system that keeps no reading times, a generous wait stands in;
        # closing the window too early shows, as it then asks nothing.
        if [[ -n $update_sig_atime ]]; then
            local deadline=$((SECONDS + 180))
            while [[ $(stat -c %X "$update_site/update/Quorlin2.exe.sig") == "$update_sig_atime" ]]; do
                ((SECONDS < deadline)) || { echo "update.exe did not fetch the signature within 180 s"; return 1; }
                sleep 0.5
            done
        else
            sleep 30
        fi
    fi
    sleep 3 # the window shows the outcome
    return 0
}

# Closes the update window the way a user does after a run and answers its question about
# starting the main program (Return: yes, Escape: no); waits for update.exe to end.
#   update_close_update_window ANSWER
update_close_update_window() {
    local answer=$1 before question
    before=$(update_windows '^在线升级$')
    update_keys "$update_window" Escape
    # A run that is over asks whether to start the main program; a run still going would just end.
    if question=$(update_new_window '^在线升级$' "$before" 30); then
        update_keys "$question" "$answer"
    else
        echo "update.exe asked nothing on closing: its run was not over"
        return 1
    fi
    local deadline=$((SECONDS + 60))
    until [[ -s $update_dir/update.status ]]; do
        ((SECONDS < deadline)) || { echo "update.exe did not end"; return 1; }
        sleep 0.5
    done
    update_status=$(cat "$update_dir/update.status")
}

# The folders, keys and builds of the test; the host first serves the forgery.
update_prepare() {
    update_dir=$work/update
    update_installed=$update_dir/installed
    update_site=$update_dir/site
    rm -rf "$update_dir"
    mkdir -p "$update_site/update" "$update_dir/home" || return 1
    update_home=$(winepath -w "$update_dir/home" 2>/dev/null) || return 1

    # The installed copy: what a user installs (the test programs left out), with an update.exe
    # that trusts this run's throwaway key.
    mkdir -p "$update_installed"
    local file
    for file in "$win"/*; do
        case ${file##*/} in
        test_*.exe | *_qtest.exe) ;;
        *) cp -a "$file" "$update_installed/" || return 1 ;;
        esac
    done
    openssl genpkey -algorithm ed25519 -out "$update_dir/signing-key.pem" 2>/dev/null &&
        openssl pkey -in "$update_dir/signing-key.pem" -pubout -outform DER -out "$update_dir/public-key.der" &&
        update_trust_key "$update_installed/update.exe" "$update_dir/public-key.der" || return 1
    update_old_version=$(update_marked_version "$win/Quorlin2.exe")
    update_new_version=$(update_make_newer_build "$win/Quorlin2.exe" "$update_dir/Quorlin2-new.exe") || return 1
    printf '%s\r\n' "$update_new_version" >"$update_dir/versioninfo.txt"
    cp "$update_dir/Quorlin2-new.exe" "$update_dir/forged.exe"
    bash "$repo/scripts/sign-update.sh" "$update_dir/signing-key.pem" "$update_dir/Quorlin2-new.exe" >/dev/null ||
        return 1
    # The forgery: one byte changed after signing, in the middle of the program, far from the marker.
    cp "$update_dir/Quorlin2-new.exe.sig" "$update_dir/forged.exe.sig"
    python3 - "$update_dir/forged.exe" <<'PY' || return 1
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0x01
open(sys.argv[1], "wb").write(data)
PY
    update_original=$update_dir/Quorlin2-old.exe
    cp "$update_installed/Quorlin2.exe" "$update_original"

    cp "$update_dir/versioninfo.txt" "$update_site/update/versioninfo.txt"
    cp "$update_dir/forged.exe" "$update_site/update/Quorlin2.exe"
    cp "$update_dir/forged.exe.sig" "$update_site/update/Quorlin2.exe.sig"
    # An old reading time, so that the host's reading of the signature shows (see above), when
    # the file system keeps reading times at all.
    update_sig_atime=''
    touch -a -d @1000000000 "$update_dir/versioninfo.txt"
    cat "$update_dir/versioninfo.txt" >/dev/null
    if [[ $(stat -c %X "$update_dir/versioninfo.txt") != 1000000000 ]]; then
        touch -a -d @1000000000 "$update_site/update/Quorlin2.exe.sig"
        update_sig_atime=$(stat -c %X "$update_site/update/Quorlin2.exe.sig")
    fi
}

# 1. A forged file is refused: update.exe says so and the installed program stays.
update_forged_is_refused() {
    local failed=0
    if update_run_update_exe refusal && update_close_update_window Escape; then
        if [[ $update_status != 0 ]]; then
            echo "forged Quorlin2.exe: update.exe reports nothing installed (exit status $update_status)"
        else
            echo "forged Quorlin2.exe: update.exe reports success (exit status 0)"
            failed=1
        fi
    else
        failed=1
    fi
    if cmp -s "$update_installed/Quorlin2.exe" "$update_original"; then
        echo "forged Quorlin2.exe: the installed program is unchanged" \
            "($(update_marked_version "$update_installed/Quorlin2.exe"))"
    else
        echo "forged Quorlin2.exe: the installed program CHANGED"
        failed=1
    fi
    local leftovers
    leftovers=$(cd "$update_installed" && ls -d Quorlin2.tmp~ Quorlin2.exe.old 2>/dev/null) || true
    if [[ -n $leftovers ]]; then
        echo "forged Quorlin2.exe: left behind: $leftovers"
        failed=1
    fi
    return "$failed"
}

# 2. A signed newer build replaces the running program, and starts once the old one has ended.
update_newer_build_replaces() {
    local failed=0
    cp "$update_dir/Quorlin2-new.exe" "$update_site/update/Quorlin2.exe"
    cp "$update_dir/Quorlin2-new.exe.sig" "$update_site/update/Quorlin2.exe.sig"
    update_run_update_exe install || return 1
    if kill -0 "$update_main_pid" 2>/dev/null && xdotool getwindowname "$update_main_window" >/dev/null 2>&1; then
        echo "the old Quorlin2.exe still ran while it was replaced"
    else
        echo "the old Quorlin2.exe had ended before it was replaced"
        failed=1
    fi
    if [[ -f $update_installed/Quorlin2.exe.old ]]; then
        if cmp -s "$update_installed/Quorlin2.exe.old" "$update_original"; then
            echo "the running program was moved aside to Quorlin2.exe.old, kept while it runs"
        else
            echo "Quorlin2.exe.old is not the old program"
            failed=1
        fi
    else
        echo "not shown under Wine: Windows refuses to delete or overwrite a running program's file" \
            "(update.exe moves it aside to Quorlin2.exe.old); Wine let update.exe delete it at once"
    fi
    xdotool windowactivate --sync "$update_window" >/dev/null 2>&1 || true
    sleep 1
    if import -window root "$repo/docs/windows-update-window.png"; then
        echo "screenshot: docs/windows-update-window.png"
    else
        echo "the screen could not be photographed"
        failed=1
    fi

    # The main program ends itself when it starts the update; here it is closed by hand.
    update_keys "$update_main_window" alt+F4
    if ! update_window_gone "$update_main_window" 60; then
        echo "the old Quorlin2.exe did not close"
        failed=1
    fi
    local waited=0
    while kill -0 "$update_main_pid" 2>/dev/null && ((waited < 60)); do
        sleep 1
        waited=$((waited + 1))
    done

    # Closing the update window offers to start the new program: yes.
    local before_new
    before_new=$(update_windows '^Norvane V')
    if update_close_update_window Return; then
        if [[ $update_status == 0 ]]; then
            echo "update.exe reports the program current (exit status 0)"
        else
            echo "update.exe reports failure (exit status $update_status) after installing"
            failed=1
        fi
    else
        failed=1
    fi
    if update_new_main_window=$(update_new_window '^Norvane V' "$before_new" 180); then
        local caption pid inode
        caption=$(xdotool getwindowname "$update_new_main_window" 2>/dev/null || true)
        echo "the new Quorlin2.exe started: $caption"
        # Wine maps the program file into its process: the window's process runs the file that
        # now bears the program's name, the new build (the old one is Quorlin2.exe.old's file).
        pid=$(xdotool getwindowpid "$update_new_main_window" 2>/dev/null || true)
        inode=$(stat -c %i "$update_installed/Quorlin2.exe")
        if [[ -n $pid ]] && awk -v inode="$inode" '$5 == inode && $6 ~ /Quorlin2\.exe$/ {found = 1} END {exit !found}' \
            "/proc/$pid/maps" 2>/dev/null; then
            echo "its process runs the new file"
        else
            echo "its process does not run the new file"
            failed=1
        fi
    else
        echo "the new Quorlin2.exe showed no window"
        failed=1
    fi
    local on_disk
    on_disk=$(update_marked_version "$update_installed/Quorlin2.exe")
    if cmp -s "$update_installed/Quorlin2.exe" "$update_dir/Quorlin2-new.exe" && [[ $on_disk == "$update_new_version" ]]; then
        echo "Quorlin2.exe on the disk is the signed new build, version $on_disk (was $update_old_version)"
    else
        echo "Quorlin2.exe on the disk is not the new build (version $on_disk)"
        failed=1
    fi
    return "$failed"
}

update_steps() {
    update_prepare || { echo "the test builds could not be made"; return 1; }
    start_service update_port "$update_site"
    update_environment

    # The program makes its default package folder at the root of its drive, here Wine's Z:, the
    # machine's own root; one it made there is removed again when the part ends.
    [[ -e /NVDownload ]] || update_made_root_folder=1
    # The installed program runs while it is updated.
    local before_main
    before_main=$(update_windows '^Norvane V')
    (cd "$update_installed" && exec "${update_env[@]}" wine Quorlin2.exe) >/dev/null 2>&1 &
    update_main_pid=$!
    if ! update_main_window=$(update_new_window '^Norvane V' "$before_main" 180); then
        echo "the installed Quorlin2.exe showed no window"
        return 1
    fi
    echo "installed Quorlin2.exe $update_old_version runs: $(xdotool getwindowname "$update_main_window")"
    # Windows refuses to write into a running program's file, which is why update.exe moves it aside.
    (cd "$update_installed" && wine cmd /c "echo x>>Quorlin2.exe" >/dev/null 2>&1) || true
    if cmp -s "$update_installed/Quorlin2.exe" "$update_original"; then
        echo "the running Quorlin2.exe cannot be written to"
    else
        echo "not shown under Wine: Windows refuses to write into a running program's file; Wine let it be written"
        cp "$update_original" "$update_installed/Quorlin2.exe"
    fi

    local failed=0
    update_forged_is_refused || failed=1
    update_newer_build_replaces || failed=1
    return "$failed"
}

# Ends what the part started and is still there: the programs' windows close as a user closes them.
update_clean_up() {
    local id
    for id in "$update_new_main_window" "$update_main_window" "$update_window"; do
        if [[ -z $id ]] || ! xdotool getwindowname "$id" >/dev/null 2>&1; then
            continue
        fi
        update_keys "$id" alt+F4 >/dev/null
        update_window_gone "$id" 30 || echo "window $id stayed open"
    done
    if [[ -n $update_main_pid ]]; then
        kill "$update_main_pid" 2>/dev/null || true
    fi
    if [[ -n $update_made_root_folder ]]; then
        rmdir /NVDownload 2>/dev/null || true
    fi
    return 0
}

windows_part_update() {
    echo "online update: update.exe replaces a running Quorlin2.exe, refuses a forged one"
    if [[ ! -f $win/Quorlin2.exe || ! -f $win/update.exe ]]; then
        echo "no Quorlin2.exe and update.exe in $win"
        return 1
    fi
    update_main_pid='' update_main_window='' update_new_main_window='' update_window='' update_made_root_folder=''
    local status=0
    update_steps || status=1
    update_clean_up
    return "$status"
}
