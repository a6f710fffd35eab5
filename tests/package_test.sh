#!/bin/sh
# Builds the Debian package from the build folder and checks what it holds:
# the program and its manual page, dependencies on the Qt 6 runtime and on no
# -dev package, and a program that runs from the unpacked files.
#   package_test.sh BUILD_DIR SAMPLE_PICTURE
set -eu
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/lumarc_*_*.deb)
echo "package: $(basename "$deb")"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for want in ./usr/bin/lumarc ./usr/share/man/man1/lumarc.1.gz \
            ./usr/share/bash-completion/completions/lumarc; do
    echo "$files" | grep -qx "$want" || { echo "missing $want"; exit 1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for want in libqt6core6 libqt6gui6; do
    echo "$depends" | grep -q "$want" || { echo "no dependency on $want"; exit 1; }
done
if echo "$depends" | grep -q -- '-dev'; then
    echo "depends on a -dev package"
    exit 1
fi

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/lumarc" -r "$sample" "$work/packaged.chr" >/dev/null
"$build/lumarc" -r "$sample" "$work/built.chr" >/dev/null
cmp "$work/packaged.chr" "$work/built.chr"
zcat "$work/root/usr/share/man/man1/lumarc.1.gz" | cmp - "$(dirname "$0")/../doc/lumarc.1"
echo "package ok"
