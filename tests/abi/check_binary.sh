#!/bin/sh
# Checks the built library's binary interface against the module-definition
# file, which is the one list of exports (names, ordinals, argument bytes).
#
#   check_binary.sh windows|linux|linux32 LIBRARY DEF_FILE SOURCE_DIR BINARY_DIR
#
# windows: the DLL exports exactly the .def's names, plain, with its
#          ordinals; imports only KERNEL32.dll, msvcrt.dll and corelog.dll,
#          the latter with the four logging operations by plain name; carries
#          a version resource.
# linux*:  the shared object exports exactly the .def's names, needs
#          libcorelog.so and leaves the four logging operations undefined.
# 32-bit:  every export removes its arguments itself (stdcall: ret $N).
# all:     no path of the build machine is written into the library
#          (not checked in sanitizer builds: SANITIZED=1).
set -eu
kind=$1 lib=$2 def=$3 srcdir=$4 bindir=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

# "SA_DecryptOneFrame@16 @1" -> "1 SA_DecryptOneFrame 16"
expected=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)@\([0-9]*\)[[:space:]]*@\([0-9]*\).*/\3 \1 \2/p' "$def" | sort -n)
[ -n "$expected" ] || fail "no exports found in $def"
expected_names=$(echo "$expected" | awk '{print $2}' | sort)
logging_ops="sdk_err_buf_msg_unlock
sdk_log_buf_date
sdk_log_buf_lock
sdk_log_buf_msg"

case $kind in
windows)
    objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
    table=$($objdump -p "$lib")
    # Export names with their ordinals: the name table gives "[index] name",
    # the address table "+base[ordinal]" in the same order for our exports.
    base=$(echo "$table" | sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p')
    [ "$base" = 1 ] || fail "ordinal base is '$base', not 1"
    actual=$(echo "$table" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1;next} on&&/^\t\[/{gsub(/[][]/," "); print $1+1, $2; next} on&&NF==0{exit}' | sort -n)
    want=$(echo "$expected" | awk '{print $1, $2}')
    [ "$actual" = "$want" ] || fail "exports are
$actual
expected
$want"
    # Imported DLLs and corelog's imports.
    dlls=$(echo "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort)
    [ "$dlls" = "$(printf 'KERNEL32.dll\ncorelog.dll\nmsvcrt.dll' | sort)" ] || fail "imports DLLs: $dlls"
    corelog=$(echo "$table" | awk '/DLL Name: corelog.dll/{on=1;next} on&&NF==0{exit} on&&NF==3{print $3}' | sort)
    [ "$corelog" = "$logging_ops" ] || fail "corelog imports are: $corelog"
    $objdump -h "$lib" | grep -q '\.rsrc' || fail "no resource section"
    strings -el "$lib" | grep -q '^FileVersion$' || fail "no version resource"
    ;;
linux|linux32)
    defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
    [ "$defined" = "$expected_names" ] || fail "exports are: $defined"
    undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//' | grep '^sdk_' | sort)
    [ "$undefined" = "$logging_ops" ] || fail "logging operations imported: $undefined"
    needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    echo "$needed" | grep -qx 'libcorelog.so' || fail "libcorelog.so not needed: $needed"
    ;;
*) fail "unknown kind $kind" ;;
esac

if [ "$kind" != linux ]; then
    objdump=${OBJDUMP:-objdump}
    echo "$expected" | while read -r ordinal name bytes; do
        symbol=$name
        [ "$kind" = windows ] && symbol="_$name@$bytes"
        # The function's code runs to the next symbol other than a local
        # label (jump tables leave .L labels that split the listing).
        body=$($objdump -d --no-show-raw-insn "$lib" | awk -v s="<$symbol>:" '
            $2==s {on=1; next}
            on && /^[0-9a-f]+ <[^>]*>:$/ && $2 !~ /^<\.L/ {exit}
            on {print}')
        [ -n "$body" ] || fail "no code found for $symbol"
        hex=$(printf '0x%x' "$bytes")
        echo "$body" | grep -Eq "ret +\\\$$hex\$" || fail "$name does not return with ret \$$hex (stdcall)"
    done
fi

# Sanitizer builds embed their own diagnostics' source paths: not a shipping build.
[ "${SANITIZED:-0}" = 1 ] && { echo "binary interface of $lib: ok (path check skipped)"; exit 0; }
for dir in "$srcdir" "$bindir"; do
    if grep -aq "$dir" "$lib"; then fail "the library contains the path $dir"; fi
done
echo "binary interface of $lib: ok"
