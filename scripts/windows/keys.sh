# Part of scripts/test-windows.sh: the database keys on Windows. A new data folder's key goes to the
# account's credential store, never into a file beside the data; a folder made with a key file has
# it moved into the store at its next opening; the folder copied to another account does not open.
# Another account is another Wine prefix here: each prefix has a credential store of its own.

keys_cli() { # HOME_FOLDER ARGS...: quorlin2-cli.exe on that data folder, output in $work/keys/out
    local home=$1
    shift
    QUORLIN2_HOME=$(winepath -w "$home") wine "$win/quorlin2-cli.exe" "$@" >"$work/keys/out" 2>&1
}

windows_part_keys() {
    local failed=0 fresh=$work/keys/新数据 old=$work/keys/旧数据 copy=$work/keys/另一账户/数据
    mkdir -p "$fresh" "$old" "$(dirname "$copy")"

    if keys_cli "$fresh" group new 甲 && keys_cli "$fresh" group list && grep -q "甲" "$work/keys/out"; then
        if [[ -e $fresh/TBData/TBDataQRL2.key ]]; then
            echo "keys: a new folder's key was written to a file"
            failed=1
        else
            echo "keys: a new folder's key is in the credential store, no key file"
        fi
    else
        echo "keys: the new folder did not open again"
        sed 's/^/    /' "$work/keys/out"
        failed=1
    fi

    # A folder from before: made with the store switched off, so its key is in a file.
    QUORLIN2_KEYRING=off keys_cli "$old" group new 乙 || failed=1
    if [[ -f $old/TBData/TBDataQRL2.key ]] && keys_cli "$old" group list && grep -q "乙" "$work/keys/out" &&
        [[ ! -e $old/TBData/TBDataQRL2.key ]]; then
        echo "keys: an existing key file was moved into the credential store"
    else
        echo "keys: the key file was not moved into the credential store"
        sed 's/^/    /' "$work/keys/out"
        failed=1
    fi

    # The same folder under another account.
    cp -a "$fresh" "$copy"
    local own_prefix=$WINEPREFIX
    export WINEPREFIX=$work/keys/other-account-prefix
    wine wineboot -i >/dev/null 2>&1 || true
    if keys_cli "$copy" group list; then
        echo "keys: the folder copied to another account opened"
        failed=1
    elif grep -q "数据库不能用本数据文件夹的密钥打开" "$work/keys/out"; then
        echo "keys: the folder copied to another account does not open, and says why"
    else
        echo "keys: the copied folder failed for another reason"
        sed 's/^/    /' "$work/keys/out"
        failed=1
    fi
    wineserver -k 2>/dev/null || true
    export WINEPREFIX=$own_prefix
    echo "keys: not shown under Wine: the encryption of the credential store by the account's password" \
        "(Wine keeps a prefix's credentials under a key of that prefix)"
    return "$failed"
}
