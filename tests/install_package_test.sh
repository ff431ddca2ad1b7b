#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder and
# checks its file list, its control fields and the manual page inside.
# Usage: install_package_test.sh <build dir> <project version> <manual source>
#        <twoply-book manual source> <Slurm job script source>
set -euo pipefail
build=$1
version=$2
manual_source=$3
book_manual_source=$4
job_script_source=$5

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out") \
  >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$tmp/out/twoply_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$tmp/out" >&2; fail "no $(basename "$deb") made"; }

dpkg-deb -c "$deb" >"$tmp/contents"
grep -Eq '^-rwxr-xr-x .* \./usr/bin/twoply$' "$tmp/contents" ||
  { cat "$tmp/contents" >&2; fail "no executable usr/bin/twoply"; }
grep -Eq '^-rw-r--r-- .* \./usr/share/man/man1/twoply\.1\.gz$' "$tmp/contents" ||
  { cat "$tmp/contents" >&2; fail "no usr/share/man/man1/twoply.1.gz"; }
grep -Eq '^-rwxr-xr-x .* \./usr/bin/twoply-book$' "$tmp/contents" ||
  { cat "$tmp/contents" >&2; fail "no executable usr/bin/twoply-book"; }
grep -Eq '^-rw-r--r-- .* \./usr/share/man/man1/twoply-book\.1\.gz$' "$tmp/contents" ||
  { cat "$tmp/contents" >&2; fail "no usr/share/man/man1/twoply-book.1.gz"; }
grep -Eq '^-rw-r--r-- .* \./usr/share/doc/twoply/examples/outline\.txt$' "$tmp/contents" ||
  { cat "$tmp/contents" >&2; fail "no usr/share/doc/twoply/examples/outline.txt"; }

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = twoply ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)'"
field Depends | grep -Eq '(^|, )libfreeimage3( |,|$)' ||
  fail "Depends does not name libfreeimage3: '$(field Depends)'"
# twoply-book cannot work without csepdjvu and djvm.
field Depends | grep -Eq '(^|, )djvulibre-bin( |,|$)' ||
  fail "Depends does not name djvulibre-bin: '$(field Depends)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# twoply-book --ocr eng reads with the engine's English data.
if grep -q '^TWOPLY_OCR:BOOL=ON$' "$build/CMakeCache.txt"; then
  field Depends | grep -Eq '(^|, )libtesseract5( |,|$)' ||
    fail "Depends does not name libtesseract5: '$(field Depends)'"
  [ "$(field Recommends)" = tesseract-ocr-eng ] ||
    fail "Recommends is '$(field Recommends)', not tesseract-ocr-eng"
fi
# twoply-book --lossy shares shapes through libminidjvu.
if grep -q '^TWOPLY_LOSSY:BOOL=ON$' "$build/CMakeCache.txt"; then
  field Depends | grep -Eq '(^|, )libminidjvu0[a-z0-9]*( |,|$)' ||
    fail "Depends does not name libminidjvu0: '$(field Depends)'"
fi

# The pages inside are the project's manuals, compressed.
for page in twoply.1:"$manual_source" twoply-book.1:"$book_manual_source"; do
  name=${page%%:*}
  dpkg-deb --fsys-tarfile "$deb" |
    tar -xOf - "./usr/share/man/man1/$name.gz" >"$tmp/$name.gz"
  gzip -dc "$tmp/$name.gz" | cmp -s - "${page#*:}" ||
    fail "the packaged manual page $name differs from the project's"
done
# The Slurm job script the manual points to, as the project ships it.
example=./usr/share/doc/twoply/examples/twoply-book-slurm
grep -Eq "^-rwxr-xr-x .* ${example//./\\.}\$" "$tmp/contents" ||
  { cat "$tmp/contents" >&2; fail "no executable ${example#./}"; }
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "$example" |
  cmp -s - "$job_script_source" ||
  fail "the packaged ${example#./} differs from the project's"
echo "package $(basename "$deb"): Depends: $(field Depends); Recommends: $(field Recommends)"
