#!/usr/bin/env bash
# Cross-builds Quorlin2 for 64-bit Windows on Debian: the libraries we use are built from Debian's
# source packages with the mingw-w64 compilers and kept in a cache folder outside the repository
# (QUORLIN_WINDOWS_CACHE, default ~/.cache/quorlin2-windows), so a second run only rebuilds
# Quorlin2. The result is build-windows/Quorlin2-windows-x86_64.zip: Quorlin2.exe, update.exe,
# quorlin2-cli.exe with their DLLs, Qt's plugins, the Chinese translations and Quorlin2.ini; and
# the setup program build-windows/Quorlin2-setup-<version>.exe with the same files (NSIS,
# packaging/windows/quorlin2.nsi).
#
#   bash scripts/build-windows.sh            # everything, then the zip and the setup program
#   bash scripts/build-windows.sh deps       # only the libraries in the cache
#   bash scripts/build-windows.sh package    # the zip and the setup program of an existing build
#
# Run as root on a fresh machine (it installs the compilers with apt-get); it takes about an hour
# on two cores the first time, most of it Qt.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORLIN_WINDOWS_CACHE:-$HOME/.cache/quorlin2-windows}
src=$cache/src
work=$cache/build
prefix=$cache/prefix
jobs=$(nproc)
triple=x86_64-w64-mingw32
toolchain=$repo/cmake/toolchains/mingw-w64-x86_64.cmake
out=${QUORLIN_WINDOWS_BUILD:-$repo/build-windows}
export QUORLIN_WINDOWS_PREFIX=$prefix
export CCACHE_DIR=${CCACHE_DIR:-$cache/ccache}
mkdir -p "$src" "$work" "$prefix"

say() { printf '\n== %s\n' "$*"; }

install_tools() {
    local wanted=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  mingw-w64-x86-64-dev dpkg-dev cmake ninja-build ccache perl tcl zip xz-utils
                  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n nlohmann-json3-dev libcli11-dev
                  libcpp-httplib-dev nsis)
    local missing=()
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if ((${#missing[@]})); then
        say "installing ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# Debian's source packages need deb-src entries. They are written into a private apt folder under
# the cache, never into the machine's own configuration: each of the machine's binary entries
# (same mirrors, suites, components and keys) is repeated for sources, so the sources come from
# wherever this machine is configured to fetch its packages, and nothing is left behind to remove.
apt_private=$cache/apt
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_private/sources.list.d"
             -o "Dir::State::Lists=$apt_private/lists" -o "Dir::Cache=$apt_private/cache"
             -o "APT::Sandbox::User=root")
add_source_entries() {
    local list=$apt_private/sources.list.d/deb-src.sources
    [[ -f $apt_private/lists/updated ]] && return
    mkdir -p "$apt_private/sources.list.d" "$apt_private/lists/partial" "$apt_private/cache/archives/partial"
    say "source entries for the machine's own package sources (in $apt_private)"
    python3 - "$list" /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list <<'PY'
import sys, os
out, stanzas = sys.argv[1], []
for path in sys.argv[2:]:
    if not os.path.isfile(path):
        continue
    text = open(path, encoding="utf-8", errors="replace").read()
    if path.endswith(".sources"):
        for block in text.split("\n\n"):
            fields = {}
            for line in block.splitlines():
                if line.strip() and not line.startswith("#") and ":" in line and not line[0].isspace():
                    key, value = line.split(":", 1)
                    fields[key.strip()] = value.strip()
            if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
                fields["Types"] = "deb-src"
                stanzas.append("\n".join(f"{k}: {v}" for k, v in fields.items()))
    else:
        for line in text.splitlines():
            words = line.split()
            if words and words[0] == "deb":
                options = ""
                if "[" in line and "]" in line:
                    options = line[line.index("[") + 1:line.index("]")]
                    line = line[:line.index("[")] + line[line.index("]") + 1:]
                rest = line.split()[1:]
                if len(rest) >= 2:
                    fields = {"Types": "deb-src", "URIs": rest[0], "Suites": rest[1]}
                    if rest[2:]:
                        fields["Components"] = " ".join(rest[2:])
                    if "signed-by=" in options:
                        fields["Signed-By"] = options.split("signed-by=", 1)[1].split()[0]
                    stanzas.append("\n".join(f"{k}: {v}" for k, v in fields.items()))
if not stanzas:
    sys.exit("build-windows: the machine has no package sources to add source entries for")
open(out, "w", encoding="utf-8").write("\n\n".join(stanzas) + "\n")
PY
    # A source that publishes no sources (a vendor's binary-only archive) fails its own index
    # only; the packages we need come from the distribution's.
    apt-get "${apt_options[@]}" update -qq || echo "build-windows: some source indexes could not be fetched" >&2
    touch "$apt_private/lists/updated"
}

# Unpacks the upstream tarball of a Debian source package into $src/NAME and prints that folder.
# The security archive sometimes lists a version it no longer serves, so the release's own version
# is the fallback.
unpack_source() {
    local package=$1 name=$2
    if [[ ! -d $src/$name ]]; then
        (cd "$src" && { apt-get "${apt_options[@]}" source --download-only "$package" >/dev/null 2>&1 ||
                        apt-get "${apt_options[@]}" source --download-only "$package/bookworm" >/dev/null; })
        local tarball
        tarball=$(ls -t "$src/${package}"_*.orig.tar.* | grep -v '\.asc$' | head -n1)
        mkdir -p "$src/$name"
        tar -xf "$tarball" -C "$src/$name" --strip-components=1
    fi
    printf '%s\n' "$src/$name"
}

done_stamp() { [[ -f $work/$1.done ]]; }
mark_done() { touch "$work/$1.done"; }

# libcrypto for SQLCipher and the update signature check (TLS itself is Windows' own, in curl).
build_openssl() {
    done_stamp openssl && return
    say "OpenSSL"
    local dir
    dir=$(unpack_source openssl openssl)
    rm -rf "$work/openssl" && cp -a "$dir" "$work/openssl"
    (cd "$work/openssl" &&
        ./Configure mingw64 --cross-compile-prefix=$triple- --prefix="$prefix" --libdir=lib shared no-asm \
            no-tests no-engine no-legacy >/dev/null &&
        make -j"$jobs" build_libs >/dev/null &&
        make install_dev install_runtime_libs >/dev/null)
    mark_done openssl
}

# libcurl over Windows' own TLS (Schannel), with only the HTTP parts the program uses.
build_curl() {
    done_stamp curl && return
    say "curl"
    local dir
    dir=$(unpack_source curl curl)
    cmake -S "$dir" -B "$work/curl" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF >/dev/null
    cmake --build "$work/curl" -j"$jobs" >/dev/null
    cmake --install "$work/curl" >/dev/null
    mark_done curl
}

# SQLCipher's amalgamation, compiled into one DLL over libcrypto.
build_sqlcipher() {
    done_stamp sqlcipher && return
    say "SQLCipher"
    local dir
    dir=$(unpack_source sqlcipher sqlcipher)
    rm -rf "$work/sqlcipher" && mkdir -p "$work/sqlcipher"
    # The amalgamation is the same text on every system, so the build machine's tools make it.
    (cd "$work/sqlcipher" &&
        "$dir/configure" --enable-tempstore=yes --disable-tcl >/dev/null &&
        make sqlite3.c >/dev/null &&
        $triple-gcc -O2 -shared -o sqlcipher.dll sqlite3.c -DSQLITE_HAS_CODEC -DSQLITE_TEMP_STORE=2 \
            -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 -DSQLITE_THREADSAFE=1 -DSQLITE_API='__declspec(dllexport)' \
            -Wno-deprecated-declarations \
            -I"$prefix/include" -L"$prefix/lib" -lcrypto -Wl,--out-implib,libsqlcipher.dll.a)
    mkdir -p "$prefix/include/sqlcipher" "$prefix/lib/pkgconfig" "$prefix/bin"
    cp "$work/sqlcipher/sqlite3.h" "$prefix/include/sqlcipher/"
    cp "$work/sqlcipher/libsqlcipher.dll.a" "$prefix/lib/"
    cp "$work/sqlcipher/sqlcipher.dll" "$prefix/bin/"
    cat >"$prefix/lib/pkgconfig/sqlcipher.pc" <<EOF
prefix=$prefix
Name: SQLCipher
Description: SQLCipher for Windows
Version: 3.4.1
Libs: -L\${prefix}/lib -lsqlcipher
Cflags: -I\${prefix}/include/sqlcipher
EOF
    mark_done sqlcipher
}

# GoogleTest for the test programs run under Wine.
build_googletest() {
    done_stamp googletest && return
    say "GoogleTest"
    local dir
    dir=$(unpack_source googletest googletest)
    cmake -S "$dir" -B "$work/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$work/googletest" -j"$jobs" >/dev/null
    cmake --install "$work/googletest" >/dev/null
    mark_done googletest
}

# ICU's common and i18n libraries (linked statically) with ICU's own prebuilt data file: the code
# pages (Windows has no iconv, and its own converters are not the same on every system: Wine, for
# one, has no GB18030), grapheme boundaries and the charset detector.
build_icu() {
    done_stamp icu-i18n && return
    say "ICU"
    local dir
    dir=$(unpack_source icu icu)
    mkdir -p "$work/icu-project"
    cat >"$work/icu-project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(icuuc C CXX)
set(CMAKE_CXX_STANDARD 17)
file(GLOB sources $dir/source/common/*.cpp)
add_library(icuuc STATIC \${sources} $dir/source/stubdata/stubdata.cpp)
target_compile_definitions(icuuc PRIVATE U_COMMON_IMPLEMENTATION U_STATIC_IMPLEMENTATION U_ATTRIBUTE_DEPRECATED=)
target_include_directories(icuuc PRIVATE $dir/source/common)
file(GLOB i18n_sources $dir/source/i18n/*.cpp)
add_library(icui18n STATIC \${i18n_sources})
target_compile_definitions(icui18n PRIVATE U_I18N_IMPLEMENTATION U_STATIC_IMPLEMENTATION U_ATTRIBUTE_DEPRECATED=)
target_include_directories(icui18n PRIVATE $dir/source/i18n $dir/source/common)
install(TARGETS icuuc icui18n ARCHIVE DESTINATION lib)
install(DIRECTORY $dir/source/common/unicode $dir/source/i18n/unicode DESTINATION include)
install(FILES $dir/source/data/in/icudt72l.dat DESTINATION share/icu)
EOF
    cmake -S "$work/icu-project" -B "$work/icu" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
    cmake --build "$work/icu" -j"$jobs" >/dev/null
    cmake --install "$work/icu" >/dev/null
    mark_done icu-i18n
}

# Header-only libraries: Debian's own headers and CMake files, copied under the prefix so that the
# cross build finds them without looking into the build machine's /usr.
copy_header_libraries() {
    mkdir -p "$prefix/include" "$prefix/share/cmake" "$prefix/lib/pkgconfig"
    cp -a /usr/include/nlohmann "$prefix/include/"
    cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
    cp -a /usr/include/CLI "$prefix/include/"
    cp -a /usr/share/cmake/CLI11 "$prefix/share/cmake/"
    cp -a /usr/include/httplib.h "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
Name: cpp-httplib
Description: header-only HTTP library
Version: 0.11
Libs: -lws2_32
Cflags: -I\${prefix}/include
EOF
}

# Qt base: Core, Gui, Widgets with the Windows platform plugin, Network for its local sockets (no
# TLS: downloads go through curl, so every TLS backend is off: Qt's configure would otherwise find
# the OpenSSL headers in the prefix and build DTLS without the SSL classes it needs), and Test for
# the window tests.
# Debian's Qt source leaves out the graphics tablet header, so tablet events are off; fonts come
# through GDI (DirectWrite's font database needs the Direct2D plugin, which we do not build).
build_qt() {
    # The stamp's name changed when the network module (local sockets only) came in: an older
    # build without it is built again.
    done_stamp qtbase-localsocket && return
    say "Qt (the long part)"
    local dir
    dir=$(unpack_source qt6-base qtbase)
    # The real path: a build folder keeps the source folder it was configured with.
    cmake -S "$(realpath "$dir")" -B "$work/qtbase" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_ssl=OFF -DFEATURE_dtls=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no \
        -DFEATURE_schannel=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
        -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_zstd=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF >/dev/null
    nice cmake --build "$work/qtbase" -j"$jobs" >/dev/null
    cmake --install "$work/qtbase" >/dev/null
    mark_done qtbase-localsocket
}

build_dependencies() {
    install_tools
    add_source_entries
    build_openssl
    build_curl
    build_sqlcipher
    build_googletest
    build_icu
    copy_header_libraries
    build_qt
}

build_quorlin() {
    say "Quorlin2"
    # pkg-config must see the Windows libraries only, never the build machine's.
    export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
    cmake -S "$repo" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DQUORLIN_HOST_SERVICE="$repo/build/bin/quorlin2-service" \
        -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DQUORLIN_BUILD_BENCH=OFF -DQUORLIN_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build "$out" -j"$jobs"
}

# Everything a Windows machine needs beside the programs, in the zip and in bin/ for the tests.
stage_runtime() {
    local bin=$out/bin
    local runtime
    for runtime in libstdc++-6.dll libgcc_s_seh-1.dll; do
        cp "$($triple-g++-posix -print-file-name=$runtime)" "$bin/"
    done
    cp /usr/$triple/lib/libwinpthread-1.dll "$bin/"
    # The stack protector's runtime, where the compiler links it as a library of its own.
    local ssp
    ssp=$($triple-g++-posix -print-file-name=libssp-0.dll)
    if [[ -f $ssp ]]; then
        cp "$ssp" "$bin/"
    fi
    cp "$prefix"/bin/{libcrypto-3-x64.dll,libcurl.dll,sqlcipher.dll} "$bin/"
    if [[ -f $prefix/bin/Qt6Core.dll ]]; then
        cp "$prefix"/bin/Qt6{Core,Gui,Widgets,Network}.dll "$bin/"
        mkdir -p "$bin/platforms" "$bin/styles" "$bin/imageformats" "$bin/translations"
        cp "$prefix/plugins/platforms/qwindows.dll" "$bin/platforms/"
        cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$bin/styles/"
        cp "$prefix"/plugins/imageformats/{qjpeg,qsvg,qico,qgif}.dll "$bin/imageformats/" 2>/dev/null || true
        cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$bin/translations/"
    fi
}

make_zip() {
    local stage=$out/zip/Quorlin2
    rm -rf "$out/zip" && mkdir -p "$stage"
    local bin=$out/bin
    cp "$bin"/{Quorlin2.exe,update.exe,quorlin2-cli.exe,Quorlin2.ini,icudt72l.dat} "$stage/"
    cp "$bin"/*.dll "$stage/"
    cp -r "$bin"/{platforms,styles,imageformats,translations} "$stage/"
    # The licences travel with the programs: Quorlin2's own and the notices of what is shipped.
    cp "$repo/LICENSE" "$stage/LICENSE.txt"
    cp "$repo/THIRD-PARTY-NOTICES" "$stage/THIRD-PARTY-NOTICES.txt"
    rm -f "$out/Quorlin2-windows-x86_64.zip"
    (cd "$out/zip" && zip -qr "$out/Quorlin2-windows-x86_64.zip" Quorlin2)
    say "$out/Quorlin2-windows-x86_64.zip"
}

# The setup program, from the zip's folder: it installs those files for the current user.
make_setup() {
    local version
    version=$(sed -n 's/^#define QUORLIN2_VERSION "\(.*\)"$/\1/p' "$out/generated/quorlin_version.h")
    # Windows' version resources have four numbers.
    while (($(tr -cd . <<<"$version" | wc -c) < 3)); do version+=.0; done
    rm -f "$out"/Quorlin2-setup-*.exe
    makensis -V1 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$out/zip/Quorlin2" \
        -DOUTFILE="$out/Quorlin2-setup-$version.exe" "$repo/packaging/windows/quorlin2.nsi"
    say "$out/Quorlin2-setup-$version.exe"
}

case ${1:-all} in
deps) build_dependencies ;;
quorlin) shift; build_quorlin "$@"; stage_runtime ;;
package) make_zip; make_setup ;;
all) build_dependencies; build_quorlin; stage_runtime; make_zip; make_setup ;;
*) echo "usage: $0 [all|deps|quorlin [cmake options]|package]" >&2; exit 2 ;;
esac
