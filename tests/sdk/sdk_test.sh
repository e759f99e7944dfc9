#!/bin/sh
# The library as its users get it: installed, packaged and built into other
# projects. One step per run:
#
#   sdk_test.sh install BUILD STAGE
#   sdk_test.sh find-package STAGE WORK [cmake arguments...]
#   sdk_test.sh pkg-config STAGE WORK CC BUILD [flags...]
#   sdk_test.sh static SOURCE WORK CC CFLAGS [cmake arguments...]
#   sdk_test.sh add-subdirectory SOURCE WORK [cmake arguments...]
#   sdk_test.sh tarball BUILD STAGE WORK
#   sdk_test.sh zip BUILD WORK OBJDUMP EXPECTED_LIST
#   sdk_test.sh reproducible BUILD WORK SOURCE [cmake arguments...]
#   sdk_test.sh mingw-client WORK TOOLCHAIN WINE_RUN [cmake arguments...]
#   sdk_test.sh msvc-client WORK CLANG LLD_LINK WINE_RUN
#   sdk_test.sh configure SOURCE WORK [cmake arguments...]
#   sdk_test.sh header CC CXX INCLUDE WORK       (FS_HEADER_FLAGS: target flags)
#   sdk_test.sh version VERSION HEADER LIBRARY TOOL [EMULATOR]
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
step=$1
shift

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Configures and builds a CMake project quietly; shows the log on failure.
build_project() {
    project_source=$1 project_build=$2
    shift 2
    rm -rf "$project_build"
    if ! cmake -S "$project_source" -B "$project_build" -G Ninja "$@" >"$project_build.log" 2>&1 ||
        ! cmake --build "$project_build" -j "${FS_SDK_JOBS:-4}" >>"$project_build.log" 2>&1; then
        cat "$project_build.log"
        fail "building $project_source"
    fi
}

# Runs a client and checks that it says so.
run_client() {
    out=$("$@") || fail "$* exited with $?: $out"
    [ "$out" = "sdk client: ok" ] || fail "$*: $out"
    echo "$*: $out"
}

# The archive's top folder, named like the archive.
archive_root() {
    set -- "$1"/framescope-*/
    [ -d "$1" ] || fail "no top folder in the archive"
    echo "${1%/}"
}

# What every archive holds whatever the platform: the licence and the
# notices; no path of the source or build folder in any file; each binary
# stripped, linked to its debug file beside it, which is data (0644).
#   check_archive ROOT SOURCE_DIR BUILD_DIR OBJCOPY BINARY...
check_archive() {
    root=$1 source_dir=$2 build_dir=$3 objcopy=$4
    shift 4
    for file in LICENSE THIRD-PARTY-NOTICES; do
        cmp -s "$source_dir/$file" "$root/share/doc/framescope/$file" ||
            fail "share/doc/framescope/$file missing or not the source's"
    done
    # Also as a symbol: dlltool names an import library's head symbol after
    # the path it was given, every other character an underscore.
    mangled_source=$(printf '%s' "$source_dir" | sed 's/[^A-Za-z0-9]/_/g')
    mangled_build=$(printf '%s' "$build_dir" | sed 's/[^A-Za-z0-9]/_/g')
    named=$(grep -rlF -e "$source_dir" -e "$build_dir" -e "$mangled_source" -e "$mangled_build" \
        "$root" || true)
    [ -z "$named" ] || fail "the source or build folder is named in: $named"
    for binary in "$@"; do
        [ -f "$root/$binary" ] || fail "no $binary"
        "$objcopy" --dump-section ".gnu_debuglink=$root.link" "$root/$binary" "$root.scratch" ||
            fail "$binary has no .gnu_debuglink"
        link=$(tr '\0' '\n' <"$root.link" | head -n 1)
        rm -f "$root.link" "$root.scratch"
        [ "$link" = "$(basename "$binary").debug" ] || fail "$binary links to $link"
        [ -f "$root/$binary.debug" ] || fail "no $binary.debug"
        mode=$(stat -c %a "$root/$binary.debug")
        [ "$mode" = 644 ] || fail "$binary.debug has mode $mode"
        "${objcopy%objcopy}objdump" -h "$root/$binary" | grep -q '\.debug_' && fail "$binary is not stripped"
        "${objcopy%objcopy}objdump" -h "$root/$binary.debug" | grep -q '\.debug_info' ||
            fail "$binary.debug holds no debug information"
    done
    echo "licence and notices, no build path, $# binaries stripped with their debug files"
}

case "$step" in
install)
    # Run paths, in the build tree and installed, without an empty element
    # (the loader reads one as the current folder).
    build=$1 stage=$2
    rm -rf "$stage"
    cmake --install "$build" --prefix "$stage" >/dev/null
    for binary in "$build/bin/framescope" "$build/lib/libframescope.so" "$stage/bin/framescope" \
        "$stage/lib/libframescope.so"; do
        runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
        case ":$runpath:" in
        *::*) fail "$binary: RUNPATH $runpath has an empty element" ;;
        esac
        echo "$binary: RUNPATH $runpath"
    done
    ;;
find-package)
    stage=$1 work=$2
    shift 2
    # Each target's include folder once.
    if grep 'INTERFACE_INCLUDE_DIRECTORIES' "$stage"/lib/cmake/framescope/framescope*Targets.cmake |
        grep ';'; then
        fail "an include folder listed twice"
    fi
    build_project "$here/find_package" "$work" "-DCMAKE_PREFIX_PATH=$stage" "$@"
    run_client env -u LD_LIBRARY_PATH "$work/sdk_client"
    # The version check: a newer major version is refused.
    if cmake -S "$here/find_package" -B "$work-v2" -DFRAMESCOPE_VERSION_WANTED=2 \
        "-DCMAKE_PREFIX_PATH=$stage" "$@" >"$work-v2.log" 2>&1; then
        fail "find_package(framescope 2) found version 1"
    fi
    grep -q 'compatible with requested version "2"' "$work-v2.log" || { cat "$work-v2.log"; fail "find_package(framescope 2)"; }
    echo "find_package(framescope 2): refused"
    ;;
pkg-config)
    # From a copy of the installed tree in another folder, relocated by
    # pkg-config's --define-prefix: nothing may name the prefix it was
    # installed to. Then the usual layouts: a system prefix, whose folders
    # pkg-config leaves out, and a sysroot, prepended once.
    stage=$1 work=$2 cc=$3 build=$4
    shift 4
    rm -rf "$work"
    mkdir -p "$work"
    cp -a "$stage" "$work/moved"
    rm -rf "$stage.hidden"
    mv "$stage" "$stage.hidden"
    trap 'mv "$stage.hidden" "$stage"' EXIT
    pc="$work/moved/lib/pkgconfig"
    grep -qx "prefix=$stage" "$pc/framescope.pc" || fail "framescope.pc: $(head -n 1 "$pc/framescope.pc")"
    flags=$(PKG_CONFIG_PATH="$pc" pkg-config --define-prefix --cflags --libs framescope)
    libdir=$(PKG_CONFIG_PATH="$pc" pkg-config --define-prefix --variable=libdir framescope)
    [ "$libdir" = "$work/moved/lib" ] || fail "--define-prefix: libdir $libdir"
    # shellcheck disable=SC2086
    "$cc" "$@" -o "$work/sdk_client" "$here/sdk_client.c" "$here/sdk_client_main.c" $flags \
        "-Wl,-rpath,$libdir" || fail "cc with: $flags"
    run_client env -u LD_LIBRARY_PATH "$work/sdk_client"
    out=$(env -u LD_LIBRARY_PATH "$work/moved/bin/framescope" --version) ||
        fail "the installed tool does not run from the moved prefix"
    echo "moved/bin/framescope --version: $out"
    mv "$stage.hidden" "$stage"
    trap - EXIT
    pc="$stage/lib/pkgconfig"
    flags=$(PKG_CONFIG_SYSROOT_DIR=/sysroot PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs framescope |
        sed 's/ *$//')
    [ "$flags" = "-I/sysroot$stage/include -L/sysroot$stage/lib -lframescope" ] ||
        fail "with a sysroot: $flags"
    echo "with PKG_CONFIG_SYSROOT_DIR=/sysroot: $flags"
    DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
    pc="$work/root/usr/lib/pkgconfig"
    grep -qx 'prefix=/usr' "$pc/framescope.pc" || fail "prefix /usr: $(head -n 1 "$pc/framescope.pc")"
    flags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags framescope)
    [ -z "$flags" ] || fail "prefix /usr: --cflags gives $flags, not nothing"
    echo "prefix /usr: no -I (a system folder)"
    ;;
static)
    # The static library from a build of its own, installed with an absolute
    # library folder outside the prefix: a C client through pkg-config
    # --static, a CMake client (CMake 3.16) through the package.
    source=$1 work=$2 cc=$3 cflags=$4
    shift 4
    rm -rf "$work"
    mkdir -p "$work"
    build_project "$source" "$work/build" -DFRAMESCOPE_STATIC=ON -DFRAMESCOPE_BUILD_TESTS=OFF \
        -DFRAMESCOPE_BUILD_TOOLS=OFF -DFRAMESCOPE_INSTALL=ON -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_INSTALL_PREFIX=$work/prefix" "-DCMAKE_INSTALL_LIBDIR=$work/libs" "$@"
    cmake --install "$work/build" >/dev/null
    [ -f "$work/libs/libframescope.a" ] || fail "no $work/libs/libframescope.a"
    pc="$work/libs/pkgconfig"
    [ "$(PKG_CONFIG_PATH="$pc" pkg-config --variable=includedir framescope)" = "$work/prefix/include" ] ||
        fail "includedir: $(grep includedir= "$pc/framescope.pc")"
    flags=$(PKG_CONFIG_PATH="$pc" pkg-config --static --cflags --libs framescope)
    # shellcheck disable=SC2086
    "$cc" $cflags -o "$work/sdk_client" "$here/sdk_client.c" "$here/sdk_client_main.c" $flags \
        "-Wl,-rpath,$work/libs" || fail "cc with: $flags"
    readelf -d "$work/sdk_client" | grep -q 'NEEDED.*libframescope' && fail "linked the shared library"
    run_client env -u LD_LIBRARY_PATH "$work/sdk_client"
    build_project "$here/find_package" "$work/cmake_client" "-Dframescope_DIR=$work/libs/cmake/framescope" "$@"
    run_client env -u LD_LIBRARY_PATH "$work/cmake_client/sdk_client"
    ;;
add-subdirectory)
    # The parent has a corelog of its own, which framescope's reports reach.
    source=$1 work=$2
    shift 2
    build_project "$here/add_subdirectory" "$work" "-DFRAMESCOPE_SOURCE_DIR=$source" "$@"
    run_client env -u LD_LIBRARY_PATH "$work/sdk_client" 2>"$work/stderr"
    grep -q '^host corelog: file: ' "$work/stderr" || fail "no report through the host's corelog"
    # No global name but framescope's own, no tests, no tool.
    targets=$(cmake --build "$work" --target help | sed -n 's/^\([^ :]*\):.*/\1/p')
    if echo "$targets" | grep -E '^(fs_|gtest|gmock|tool_|no_heap_test|framescope_cli)'; then
        fail "targets added to the parent"
    fi
    # The parent's install holds the parent's files alone.
    cmake --install "$work" --prefix "$work/installed" >/dev/null
    installed=$(cd "$work/installed" && find . -type f | sort | paste -sd' ')
    [ "$installed" = "./bin/sdk_client ./lib/libcorelog.so" ] || fail "the parent installed: $installed"
    echo "installed by the parent: $installed"
    ;;
tarball)
    build=$1 stage=$2 work=$3 source_dir=$4
    rm -rf "$work"
    mkdir -p "$work"
    cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work.log" 2>&1 ||
        { cat "$work.log"; fail "cpack"; }
    set -- "$work"/framescope-*.tar.gz
    [ -f "$1" ] || fail "no .tar.gz written"
    mkdir "$work/x"
    tar -xzf "$1" -C "$work/x"
    root=$(archive_root "$work/x")
    [ "$(basename "$root").tar.gz" = "$(basename "$1")" ] || fail "top folder $root"
    (cd "$stage" && find . | sort) >"$work/installed.txt"
    (cd "$root" && find . | sort) >"$work/packaged.txt"
    diff -u "$work/installed.txt" "$work/packaged.txt" || fail "the tarball is not the install layout"
    echo "$(basename "$1"): $(wc -l <"$work/packaged.txt") entries, the install layout"
    grep -qx 'prefix=/usr/local' "$root/lib/pkgconfig/framescope.pc" ||
        fail "the tarball's framescope.pc: $(head -n 1 "$root/lib/pkgconfig/framescope.pc")"
    check_archive "$root" "$source_dir" "$build" objcopy bin/framescope lib/libcorelog.so \
        "lib/$(basename "$(readlink -f "$root/lib/libframescope.so")")"
    ;;
zip)
    build=$1 work=$2 objdump=$3 expected=$4 source_dir=$5
    rm -rf "$work"
    mkdir -p "$work"
    cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work.log" 2>&1 ||
        { cat "$work.log"; fail "cpack"; }
    set -- "$work"/framescope-*-win32.zip
    [ -f "$1" ] || fail "no zip written"
    mkdir "$work/x"
    cmake -E chdir "$work/x" cmake -E tar xf "$1"
    root=$(archive_root "$work/x")
    [ "$(basename "$root").zip" = "$(basename "$1")" ] || fail "top folder $root"
    (cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$work/files.txt"
    diff -u "$expected" "$work/files.txt" || fail "the zip does not hold what it should"
    check_archive "$root" "$source_dir" "$build" "${objdump%objdump}objcopy" bin/framescope.dll \
        bin/framescope.exe bin/corelog.dll
    copyright="$(sed -n 3p "$root/share/doc/framescope/LICENSE"). MIT License."
    for binary in bin/framescope.dll bin/framescope.exe bin/corelog.dll; do
        "${objdump%objdump}windres" -i "$root/$binary" -O rc | grep -qF "VALUE \"LegalCopyright\", \"$copyright\"" ||
            fail "$binary: no LegalCopyright \"$copyright\""
    done
    echo "LegalCopyright in each binary: $copyright"
    rm -rf "$work/sdk"
    mv "$root" "$work/sdk"
    (cd "$work/sdk" && find . -type f | sed 's|^\./||' | sort | while read -r f; do
        printf '%10d  %s\n' "$(wc -c <"$f")" "$f"
    done)
    ;;
reproducible)
    # The library and the tool built again in another folder, with the same
    # settings: its package and this build's are the same bytes.
    build=$1 work=$2 source_dir=$3
    shift 3
    rm -rf "$work"
    mkdir -p "$work"
    export SOURCE_DATE_EPOCH=1767225600
    build_project "$source_dir" "$work/other-build" -DFRAMESCOPE_BUILD_TESTS=OFF "$@"
    for tree in "$build" "$work/other-build"; do
        out="$work/package-$(basename "$tree")"
        cpack --config "$tree/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 ||
            { cat "$out.log"; fail "cpack in $tree"; }
    done
    set -- "$work/package-$(basename "$build")"/framescope-*.*z*
    [ -f "$1" ] || fail "no package written"
    name=$(basename "$1")
    cmp "$1" "$work/package-other-build/$name" ||
        fail "$name differs between $build and $work/other-build"
    echo "$name: the same $(wc -c <"$1") bytes from two build folders"
    ;;
mingw-client)
    # A CMake project built by MinGW-w64 against the unzipped SDK through
    # its package, run beside the zip's DLLs.
    work=$1 sdk=$1/sdk toolchain=$2 wine_run=$3
    shift 3
    build_project "$here/find_package" "$work/mingw" "-DCMAKE_TOOLCHAIN_FILE=$toolchain" \
        "-DCMAKE_PREFIX_PATH=$sdk" "$@"
    grep -q "$sdk/lib/libframescope.dll.a" "$work/mingw/build.ninja" ||
        fail "not linked against the zip's lib/libframescope.dll.a"
    cp "$work/mingw/sdk_client.exe" "$sdk/bin/sdk_client_mingw.exe"
    out=$("$wine_run" "$sdk/bin/sdk_client_mingw.exe" | tr -d '\r') || fail "the MinGW client: $out"
    [ "$out" = "sdk client: ok" ] || fail "the MinGW client: $out"
    echo "MinGW client, through find_package against the unzipped SDK: $out"
    ;;
msvc-client)
    # MSVC conventions without MSVC: clang for i686-pc-windows-msvc, no C
    # runtime, linked by lld-link against the zip's framescope.lib only, run
    # beside the zip's DLLs.
    sdk=$1/sdk clang=$2 lld_link=$3 wine_run=$4
    obj="$1/msvc"
    rm -rf "$obj"
    mkdir -p "$obj"
    for source in sdk_client msvc_entry; do
        "$clang" --target=i686-pc-windows-msvc -ffreestanding -O2 -Wall -Wextra -Werror \
            -I "$sdk/include" -c "$here/$source.c" -o "$obj/$source.obj" || fail "compiling $source.c"
    done
    "$lld_link" -nologo -entry:sdk_client_entry -subsystem:console -nodefaultlib \
        "-out:$sdk/bin/sdk_client.exe" "$obj/sdk_client.obj" "$obj/msvc_entry.obj" \
        "$sdk/lib/framescope.lib" || fail "lld-link against lib/framescope.lib"
    status=0
    "$wine_run" "$sdk/bin/sdk_client.exe" || status=$?
    [ "$status" = 0 ] || fail "the MSVC-convention client: check $status failed"
    echo "MSVC-convention client, linked against lib/framescope.lib: ok"
    ;;
configure)
    # A configure outside the presets: BUILD_TESTING=OFF, and a machine
    # without GoogleTest, Google Benchmark or OpenSSL, still give the library
    # and the tool, saying what was left out; tests asked for stop it.
    source=$1 work=$2
    shift 2
    rm -rf "$work"
    mkdir -p "$work"
    configure() {
        name=$1
        shift
        cmake -S "$source" -B "$work/$name" -G Ninja "$@" >"$work/$name.log" 2>&1
    }
    has_target() { grep -q "^build $2:" "$work/$1/build.ninja"; }
    configure no-testing -DBUILD_TESTING=OFF "$@" || { cat "$work/no-testing.log"; fail "BUILD_TESTING=OFF"; }
    has_target no-testing framescope_cli || fail "BUILD_TESTING=OFF: no tool"
    has_target no-testing gtest && fail "BUILD_TESTING=OFF: GoogleTest is built"
    configure no-deps -DFS_GTEST_SOURCE_DIR=/nonexistent -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON "$@" || { cat "$work/no-deps.log"; fail "without test deps"; }
    has_target no-deps framescope_cli || fail "without test deps: no tool"
    has_target no-deps framescope || fail "without test deps: no library"
    grep -q 'framescope: tests not built: no GoogleTest sources' "$work/no-deps.log" ||
        fail "without test deps: no message"
    if configure asked -DFRAMESCOPE_BUILD_TESTS=ON -DFS_GTEST_SOURCE_DIR=/nonexistent "$@"; then
        fail "FRAMESCOPE_BUILD_TESTS=ON without GoogleTest configured"
    fi
    grep -q 'FRAMESCOPE_BUILD_TESTS=ON, but no GoogleTest sources' "$work/asked.log" ||
        { cat "$work/asked.log"; fail "FRAMESCOPE_BUILD_TESTS=ON without GoogleTest: no message"; }
    echo "BUILD_TESTING=OFF, no test dependencies: library and tool; tests asked for: stops"
    ;;
header)
    # The public header in every C and C++ standard from C89 and C++98 on,
    # warning-free; its layout checks still stop a wrong layout in each.
    cc=$1 cxx=$2 include=$3 work=$4
    shift 4
    rm -rf "$work"
    mkdir -p "$work"
    printf '#include "framescope.h"\nint main(void) { return 0; }\n' >"$work/ok.c"
    printf '#include "framescope.h"\nFS_STATIC_ASSERT(sizeof(tTime) == 17, tTime_wrong);\n' >"$work/bad.c"
    for case in "$cc c c89" "$cc c c99" "$cc c c11" "$cxx c++ c++98" "$cxx c++ c++11" "$cxx c++ c++20"; do
        set -- $case
        # shellcheck disable=SC2086
        "$1" $FS_HEADER_FLAGS -std="$3" -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
            -I "$include" -x "$2" "$work/ok.c" || fail "framescope.h as $3"
        # shellcheck disable=SC2086
        if "$1" $FS_HEADER_FLAGS -std="$3" -fsyntax-only -I "$include" -x "$2" "$work/bad.c" \
            2>/dev/null; then
            fail "$3: a wrong layout passes FS_STATIC_ASSERT"
        fi
        echo "framescope.h as $3 ($(basename "$1")): ok, a wrong layout refused"
    done
    ;;
version)
    version=$1 header=$2 library=$3 tool=$4
    emulator=${5:-}
    header_version=$(for part in MAJOR MINOR PATCH; do
        sed -n "s/^#define FRAMESCOPE_VERSION_$part \([0-9]*\)$/\1/p" "$header"
    done | paste -sd.)
    [ "$header_version" = "$version" ] ||
        fail "framescope.h says $header_version, the project $version"
    major=${version%%.*}
    case "$library" in
    *.dll)
        for binary in "$library" "$tool"; do
            rc=$(i686-w64-mingw32-windres -i "$binary" -O rc) || fail "no resources in $binary"
            echo "$rc" | grep -q "FILEVERSION $(echo "$version" | sed 's/\./, /g'), 0" ||
                fail "$binary: FILEVERSION is not $version"
            for value in FileVersion ProductVersion; do
                echo "$rc" | grep -q "VALUE \"$value\", \"$version\"" ||
                    fail "$binary: $value is not $version"
            done
            echo "$rc" | grep -q "VALUE \"OriginalFilename\", \"$(basename "$binary")\"" ||
                fail "$binary: OriginalFilename"
        done
        ;;
    *)
        soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [ "$soname" = "libframescope.so.$major" ] || fail "SONAME $soname"
        [ "$(basename "$(readlink -f "$library")")" = "libframescope.so.$version" ] ||
            fail "$(readlink -f "$library") is not libframescope.so.$version"
        ;;
    esac
    # shellcheck disable=SC2086
    out=$($emulator "$tool" --version | tr -d '\r')
    [ "$out" = "framescope $version" ] || fail "framescope --version: $out"
    echo "version $version: header, binaries and the tool agree"
    ;;
*)
    fail "unknown step $step"
    ;;
esac
