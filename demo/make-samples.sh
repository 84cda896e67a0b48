#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Creates a small sample archive of every format that a tool on this machine can
# write, from the same little tree (a.txt, b.txt, sub/c.txt, "my file.txt"),
# named sample.<extension>, plus a zip named zip-named-as.arj that only its
# bytes can identify. A format whose tool is missing is skipped with a line
# saying so. Exit status: 0 when every sample that could be made was made,
# 1 when one failed, 2 for a usage error.
#
#   demo/make-samples.sh OUTDIR
set -uo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: ${0##*/} OUTDIR" >&2
    exit 2
fi
mkdir -p -- "$1" || exit 1
out=$(cd -- "$1" && pwd) || exit 1

work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
src=$work/src
log=$work/log
failures=0

# The source tree, with fixed dates so that the samples look the same each time.
mkdir -p "$src/sub"
printf 'alpha\n' >"$src/a.txt"
printf 'beta\n' >"$src/b.txt"
printf 'gamma\n' >"$src/sub/c.txt"
printf 'a name with a space\n' >"$src/my file.txt"
find "$src" -exec touch -d '2024-01-02 03:04:05' {} +
members=(a.txt b.txt sub "my file.txt")
files=(a.txt b.txt sub/c.txt "my file.txt")

# sample NAME TOOL... -- COMMAND...: runs COMMAND inside the source tree to create
# $out/NAME, unless one of the TOOLs is missing.
sample() {
    local name=$1
    shift
    while [ "$1" != "--" ]; do
        if ! command -v "$1" >/dev/null 2>&1; then
            echo "skipped $name: $1 is not installed"
            return 0
        fi
        shift
    done
    shift
    rm -f -- "$out/$name"
    if (cd "$src" && "$@") </dev/null >"$log" 2>&1 && [ -s "$out/$name" ]; then
        echo "created $name"
    else
        echo "FAILED  $name: $*" >&2
        sed 's/^/    /' "$log" >&2
        rm -f -- "$out/$name"
        failures=$((failures + 1))
    fi
}

# compress TOOL OUT: a.txt compressed on its own, as one file.
compress() {
    "$1" -c a.txt >"$2"
}

# jlha reports success whatever happens, so its archive is checked by lhasa.
make_lzh() {
    jlha a "$out/sample.lzh" "${members[@]}" && lhasa t "$out/sample.lzh"
}

make_deb() {
    local root=$work/deb
    mkdir -p "$root/DEBIAN" "$root/opt/sample"
    cp -a "${members[@]}" "$root/opt/sample/"
    printf '%s\n' 'Package: varnox-sample' 'Version: 1.0' 'Architecture: all' \
        'Maintainer: Varnox <varnox@example.invalid>' \
        'Description: sample package for Varnox' >"$root/DEBIAN/control"
    dpkg-deb --root-owner-group -Zxz -b "$root" "$out/sample.deb"
}

make_rpm() {
    local top=$work/rpm
    mkdir -p "$top"
    cat >"$top/sample.rpmbuild" <<'EOF'
Name: varnox-sample
Version: 1.0
Release: 1
Summary: Sample package for Varnox
License: MIT
BuildArch: noarch
%description
Sample package for Varnox.
%install
mkdir -p %{buildroot}/opt/sample
cp -a %{sample_src}/. %{buildroot}/opt/sample/
%files
/opt/sample
EOF
    rpmbuild -bb --quiet --define "_topdir $top" --define "sample_src $src" \
        --define '_build_id_links none' "$top/sample.rpmbuild" &&
        cp "$top"/RPMS/noarch/*.rpm "$out/sample.rpm"
}

sample sample.zip zip -- zip -r -q "$out/sample.zip" "${members[@]}"
sample sample.7z 7z -- 7z a -y "$out/sample.7z" "${members[@]}"
sample sample.arj arj -- arj a -y "$out/sample.arj" "${members[@]}"
sample sample.lzh jlha lhasa -- make_lzh
# ARC keeps no directories: sub/c.txt is stored as c.txt.
sample sample.arc arc -- arc aw "$out/sample.arc" "${files[@]}"
sample sample.cab gcab -- gcab -c -z "$out/sample.cab" "${files[@]}"
sample sample.tar tar -- tar -cf "$out/sample.tar" "${members[@]}"
sample sample.tar.gz tar gzip -- tar -czf "$out/sample.tar.gz" "${members[@]}"
sample sample.tar.bz2 tar bzip2 -- tar -cjf "$out/sample.tar.bz2" "${members[@]}"
sample sample.tar.xz tar xz -- tar -cJf "$out/sample.tar.xz" "${members[@]}"
sample sample.tar.zst tar zstd -- tar --zstd -cf "$out/sample.tar.zst" "${members[@]}"
sample sample.tar.lz tar lzip -- tar --lzip -cf "$out/sample.tar.lz" "${members[@]}"
sample sample.tar.lzma tar lzma -- tar -I lzma -cf "$out/sample.tar.lzma" "${members[@]}"
# Single compressed files hold a.txt.
sample sample.gz gzip -- compress gzip "$out/sample.gz"
sample sample.bz2 bzip2 -- compress bzip2 "$out/sample.bz2"
sample sample.xz xz -- compress xz "$out/sample.xz"
sample sample.lzma lzma -- compress lzma "$out/sample.lzma"
sample sample.zst zstd -- zstd -q -o "$out/sample.zst" a.txt
sample sample.lz lzip -- lzip -k -o "$out/sample.lz" a.txt
sample sample.lrz lrzip -- lrzip -q -o "$out/sample.lrz" a.txt
sample sample.cpio bsdtar -- bsdtar --format=newc -cf "$out/sample.cpio" "${members[@]}"
# ar keeps base names only and takes no directories: sub/c.txt becomes c.txt.
sample sample.a ar -- ar rcU "$out/sample.a" "${files[@]}"
sample sample.deb dpkg-deb -- make_deb
sample sample.iso xorriso -- xorriso -dev "$out/sample.iso" -add "${members[@]}" -- -commit
sample sample.rpm rpmbuild -- make_rpm

rm -f -- "$out/zip-named-as.arj"
if [ -s "$out/sample.zip" ]; then
    cp -- "$out/sample.zip" "$out/zip-named-as.arj" && echo "created zip-named-as.arj"
else
    echo "skipped zip-named-as.arj: there is no sample.zip"
fi

chmod a+r -- "$out"/sample.* "$out"/zip-named-as.arj 2>/dev/null
[ "$failures" -eq 0 ]
