# The setup program under Wine (sourced by scripts/test-windows.sh): a silent install, the files,
# shortcut and uninstall entry it makes, the installed program's window with its data beside it,
# an upgrade over it that keeps the data, and a silent uninstall that keeps the data too. The first
# page of the setup program and the installed window are photographed into docs/.

# Waits up to $1 seconds for the visible window whose title matches $2; prints its id.
installer_wait_window() {
    timeout "$1" xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -n1
}

# Waits up to $1 seconds for process $2 (the Windows program $3) to end; ends it through Windows
# when it does not (a signal would leave Wine's crash dialog instead) and returns non-zero.
installer_wait_exit() {
    local seconds=$1 pid=$2 image=$3
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    wine taskkill /f /im "$image" >/dev/null 2>&1
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
}

# Asks Wine for a folder variable (LOCALAPPDATA, APPDATA) and prints its Linux path.
installer_unix_folder() {
    local windows
    windows=$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')
    winepath -u "$windows" 2>/dev/null | sed 's:/*$::'
}

# Whether file $1 holds text $2 in UTF-16 (how resources and shortcuts keep their text), or in
# UTF-8 with $3 = utf-8.
installer_file_holds() {
    python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if sys.argv[2].encode(sys.argv[3]) in data else 1)' "$1" "$2" "${3:-utf-16-le}" 2>/dev/null
}

# Makes Wine show the setup program's Chinese: its dialogs ask for 宋体 (SimSun), the font every
# Chinese Windows has; Wine has none, so it is replaced by the CJK font the machine has.
installer_chinese_font() {
    local file=$work/installer-fonts.reg
    {
        printf '\xff\xfe'
        printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"宋体"="Noto Sans CJK SC"\r\n"SimSun"="Noto Sans CJK SC"\r\n' |
            iconv -f UTF-8 -t UTF-16LE
    } >"$file"
    wine regedit /S "$(winepath -w "$file")" >/dev/null 2>&1
}

# Removes an installed copy ($1) with its data and uninstall entry ($2), if there is one.
installer_remove_install() {
    local instdir=$1 key=$2
    [[ -e $instdir || -n $(wine reg query "$key" 2>/dev/null) ]] || return 0
    [[ -f $instdir/uninstall.exe ]] && installer_uninstall "$instdir" "$key"
    rm -rf "$instdir"
    wine reg delete "$key" /f >/dev/null 2>&1
}

# Runs the uninstaller silently and waits for its end: it copies itself to the temporary folder and
# returns at once, and the uninstall entry is the last thing it removes.
installer_uninstall() {
    local instdir=$1 key=$2
    wine "$instdir/uninstall.exe" /S >/dev/null 2>&1
    for _ in $(seq 120); do
        wine reg query "$key" >/dev/null 2>&1 || break
        sleep 0.5
    done
    sleep 1
}

# Runs the uninstaller as a user does: confirms its first page, answers the question about the
# data with key $3 (Return: the default answer; y: yes) and closes its last page.
installer_uninstall_answering() {
    local instdir=$1 key=$2 answer=$3 window box=
    (cd "$work" && exec wine "$instdir/uninstall.exe") >/dev/null 2>&1 &
    window=$(installer_wait_window 60 '^Norvane .*卸载')
    [[ -n $window ]] || return 1
    sleep 1
    xdotool windowactivate --sync "$window" key Return 2>/dev/null
    # The question comes in a box with the same title.
    for _ in $(seq 60); do
        box=$(xdotool search --onlyvisible --name '^Norvane .*卸载' 2>/dev/null | grep -vx "$window" | head -n1)
        [[ -n $box ]] && break
        sleep 0.5
    done
    [[ -n $box ]] || return 1
    sleep 1
    xdotool windowactivate --sync "$box" key "$answer" 2>/dev/null
    for _ in $(seq 60); do
        wine reg query "$key" >/dev/null 2>&1 || break
        sleep 0.5
    done
    sleep 1
    xdotool windowactivate --sync "$window" key Return 2>/dev/null
    return 0
}

# A checksum over the files in the TBData folder of $1.
installer_data_sum() {
    cat "$1"/TBData/* 2>/dev/null | md5sum
}

# installer_check DESCRIPTION COMMAND...: runs the command, says whether it held, counts failures.
installer_check() {
    local what=$1
    shift
    if "$@"; then
        echo "  ok: $what"
    else
        echo "  FAILED: $what"
        installer_failures=$((installer_failures + 1))
    fi
}

# In a subshell of its own: a failed step is counted and the next one runs, whatever errexit the
# calling script has set.
windows_part_installer() (
    set +e
    installer_failures=0

    local setup
    setup=$(ls "$out"/Quorlin2-setup-*.exe 2>/dev/null | sort -V | tail -n1)
    if [[ ! -f $setup ]]; then
        echo "  FAILED: no setup program (Quorlin2-setup-*.exe) in $out"
        return 1
    fi
    local version=${setup##*/Quorlin2-setup-}
    version=${version%.exe}
    echo "  setup program: $(basename "$setup")"

    local localappdata appdata
    localappdata=$(installer_unix_folder LOCALAPPDATA)
    appdata=$(installer_unix_folder APPDATA)
    local instdir=$localappdata/Programs/Quorlin2
    local shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Norvane 宝贝数据包助手.lnk"
    local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorlin2'
    if [[ -z $localappdata || -z $appdata ]]; then
        echo "  FAILED: Wine names no LOCALAPPDATA or APPDATA folder"
        return 1
    fi
    # What an earlier run left in the same Wine prefix goes first: the steps start from nothing.
    installer_remove_install "$instdir" "$key"

    # The first page, as a user sees it; Escape asks whether to leave, Return says yes.
    installer_chinese_font
    local pid window
    (cd "$work" && exec wine "$setup") >/dev/null 2>&1 &
    pid=$!
    window=$(installer_wait_window 60 '^Norvane .*安装')
    if [[ -n $window ]]; then
        sleep 2
        import -window root "$repo/docs/windows-installer.png"
        echo "  screenshot: docs/windows-installer.png"
        xdotool windowactivate --sync "$window" key Escape 2>/dev/null
        sleep 1
        xdotool key Return 2>/dev/null
    else
        installer_check "the setup program shows its first page" false
    fi
    installer_wait_exit 20 "$pid" "$(basename "$setup")" || echo "  (the setup program was ended after its photograph)"

    # A silent install.
    installer_check "silent install (/S) ends with 0" wine "$setup" /S
    local file
    for file in Quorlin2.exe update.exe quorlin2-cli.exe Quorlin2.ini uninstall.exe icudt72l.dat \
                platforms/qwindows.dll Qt6Core.dll; do
        installer_check "installed: $file" test -f "$instdir/$file"
    done
    installer_check "Start-menu shortcut" test -f "$shortcut"
    # The id is kept in the shortcut file as UTF-16 text. Wine's shell links take the property
    # (every call succeeds) but do not write it into the file.
    if installer_file_holds "$shortcut" Quorlin2.Quorlin2; then
        echo "  ok: the shortcut carries the AppUserModelID Quorlin2.Quorlin2"
    else
        echo "  not shown under Wine: the shortcut's AppUserModelID (Wine does not store it in the file)"
    fi
    # What Explorer shows of the programs: the version resource and the manifest.
    local program
    for program in Quorlin2.exe update.exe quorlin2-cli.exe; do
        installer_check "$program: version $version in its version resource" \
            installer_file_holds "$instdir/$program" "$version"
        installer_check "$program: manifest with per-monitor DPI awareness" \
            installer_file_holds "$instdir/$program" "PerMonitorV2, PerMonitor" utf-8
    done
    local entry
    entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
    local name
    for name in DisplayName Publisher DisplayIcon UninstallString InstallLocation EstimatedSize NoModify NoRepair; do
        installer_check "uninstall entry has $name" grep -q "^ *$name " <<<"$entry"
    done
    installer_check "uninstall entry: DisplayVersion $version" \
        grep -qE "^ *DisplayVersion +REG_SZ +$version\$" <<<"$entry"
    installer_check "uninstall entry: QuietUninstallString ends in /S" \
        grep -qE '^ *QuietUninstallString +REG_SZ +".*uninstall.exe" /S$' <<<"$entry"

    # The installed program, with the data rule of a real user (neither QUORLIN2_HOME nor
    # QUORLIN2_INI): its folder is writable, so the data goes beside it.
    (cd "$work" && exec env -u QUORLIN2_HOME -u QUORLIN2_INI wine "$instdir/Quorlin2.exe") >/dev/null 2>&1 &
    pid=$!
    window=$(installer_wait_window 180 '^Norvane V')
    if [[ -n $window ]]; then
        sleep 5
        import -window root "$repo/docs/windows-installed-main-window.png"
        echo "  screenshot: docs/windows-installed-main-window.png"
    else
        installer_check "the installed Quorlin2.exe shows its window" false
    fi
    installer_check "the data folder is the program folder (TBData beside Quorlin2.exe)" \
        test -f "$instdir/TBData/TBDataQRL2.db"
    installer_check "nothing in %APPDATA%\\Quorlin2" test ! -e "$appdata/Quorlin2"

    # An upgrade while the program runs cannot replace it: a silent setup ends without touching it.
    if [[ -n $window ]]; then
        local before
        before=$(stat -c %Y "$instdir/Quorlin2.exe")
        if wine "$setup" /S; then
            echo "  not shown under Wine: a running program is found (Wine lets its file be written)"
        else
            installer_check "a silent upgrade over the running program stops and changes nothing" \
                test "$(stat -c %Y "$instdir/Quorlin2.exe")" = "$before"
        fi
        # Closing the window (WM_CLOSE, as its close button) ends the program.
        wine taskkill /im Quorlin2.exe >/dev/null 2>&1
    fi
    installer_wait_exit 30 "$pid" Quorlin2.exe || echo "  (Quorlin2.exe did not end on closing its window; ended)"

    # The user's data: the database, a line of their own in the settings file, the error log.
    echo "; kept by the upgrade" >>"$instdir/Quorlin2.ini"
    echo "an entry of the user's" >"$instdir/Error.log"
    local database_sum
    database_sum=$(installer_data_sum "$instdir")
    touch -d '2001-01-01' "$instdir/Quorlin2.exe"
    installer_check "silent upgrade over the installed copy ends with 0" wine "$setup" /S
    installer_check "upgrade: the program file is replaced" \
        test "$(stat -c %Y "$instdir/Quorlin2.exe")" != "$(date -d 2001-01-01 +%s)"
    installer_check "upgrade: the settings file keeps the user's line" grep -q "kept by the upgrade" "$instdir/Quorlin2.ini"
    installer_check "upgrade: the error log stays" test -f "$instdir/Error.log"
    installer_check "upgrade: TBData unchanged" test "$(installer_data_sum "$instdir")" = "$database_sum"

    # A silent uninstall.
    installer_uninstall "$instdir" "$key"
    installer_check "uninstall: the uninstall entry is gone" bash -c "! wine reg query '$key' >/dev/null 2>&1"
    for file in Quorlin2.exe update.exe quorlin2-cli.exe uninstall.exe icudt72l.dat platforms Qt6Core.dll; do
        installer_check "uninstall: $file removed" test ! -e "$instdir/$file"
    done
    installer_check "uninstall: the Start-menu shortcut removed" test ! -e "$shortcut"
    installer_check "uninstall (silent): TBData kept" test "$(installer_data_sum "$instdir")" = "$database_sum"
    installer_check "uninstall (silent): the settings file kept" grep -q "kept by the upgrade" "$instdir/Quorlin2.ini"
    installer_check "uninstall (silent): the error log kept" test -f "$instdir/Error.log"

    # As a user uninstalls: the question about the data is answered with its default (no), then
    # again with yes. Each time the program is installed anew over the data left.
    wine "$setup" /S
    installer_check "uninstall, answered by default: the uninstaller asks about the data" \
        installer_uninstall_answering "$instdir" "$key" Return
    installer_check "uninstall, answered by default: program files removed" test ! -e "$instdir/Quorlin2.exe"
    installer_check "uninstall, answered by default: TBData kept" \
        test "$(installer_data_sum "$instdir")" = "$database_sum"
    wine "$setup" /S
    installer_check "uninstall, answered yes: the uninstaller asks about the data" \
        installer_uninstall_answering "$instdir" "$key" y
    installer_check "uninstall, answered yes: the data and the folder removed" test ! -e "$instdir"

    ((installer_failures == 0))
)
