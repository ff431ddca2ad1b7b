#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, runs the installed twoply
# on the sample page with a stand-in encoder, the installed twoply-book on a
# book of the sample page with the real DjVu tools (when installed), and
# reads both installed manuals.
# Usage: install_test.sh <build dir> <twoply_sample program>
set -euo pipefail
build=$1
sample=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
work=$tmp/work
mkdir "$work"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
[ -x "$prefix/bin/twoply" ] || fail "no executable bin/twoply in the prefix"
manual=$prefix/share/man/man1/twoply.1.gz
[ -f "$manual" ] || fail "no share/man/man1/twoply.1.gz in the prefix"
[ -x "$prefix/bin/twoply-book" ] || fail "no executable bin/twoply-book in the prefix"
[ -f "$prefix/share/man/man1/twoply-book.1.gz" ] ||
  fail "no share/man/man1/twoply-book.1.gz in the prefix"
[ -f "$prefix/share/doc/twoply/examples/outline.txt" ] ||
  fail "no share/doc/twoply/examples/outline.txt in the prefix"

# The stand-in encoder records how it was started; "| cat" below waits for
# it, since it keeps the pipe open until it ends.
"$sample" "$work" >/dev/null
cat >"$work/csepdjvu.exe" <<'STANDIN'
#!/bin/sh
printf '%s\n' "$0" "$@" > encoder-args.txt
STANDIN
chmod +x "$work/csepdjvu.exe"

cd "$work"
"$prefix/bin/twoply" page.png background.jpg 3 2>"$tmp/stderr" | cat >"$tmp/stdout"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] ||
  fail "installed twoply ended with $status: $(cat "$tmp/stdout" "$tmp/stderr")"
[ ! -s "$tmp/stderr" ] || fail "unexpected standard error: $(cat "$tmp/stderr")"
[ "$(head -c 2 output.sep)" = R4 ] || fail "output.sep does not begin with R4"
[ -f encoder-args.txt ] || fail "the encoder was not started"
expected=$(printf '%s\n' ./csepdjvu.exe output.sep demo.djvu)
[ "$(cat encoder-args.txt)" = "$expected" ] ||
  fail "encoder started as: $(tr '\n' ' ' <encoder-args.txt)"

# man finds the page under the prefix and renders it without warnings.
MANWIDTH=80 man --warnings -M "$prefix/share/man" twoply \
  >"$tmp/manual.txt" 2>"$tmp/manual.err" || fail "man could not show twoply"
[ ! -s "$tmp/manual.err" ] || fail "man warnings: $(cat "$tmp/manual.err")"
# The link recipe is matched as it is printed, $(...) and all.
# shellcheck disable=SC2016
grep -qF 'ln -s "$(command -v csepdjvu)" csepdjvu.exe' "$tmp/manual.txt" ||
  fail "the rendered manual lacks the encoder link recipe"
grep -q '^EXIT STATUS' "$tmp/manual.txt" ||
  fail "the rendered manual lacks its EXIT STATUS section"

MANWIDTH=80 man --warnings -M "$prefix/share/man" twoply-book \
  >"$tmp/book-manual.txt" 2>"$tmp/book-manual.err" || fail "man could not show twoply-book"
[ ! -s "$tmp/book-manual.err" ] || fail "man warnings: $(cat "$tmp/book-manual.err")"
grep -q '^EXIT STATUS' "$tmp/book-manual.txt" ||
  fail "the rendered twoply-book manual lacks its EXIT STATUS section"
grep -qF 'twoply-book --join -o book.djvu parts/' "$tmp/book-manual.txt" ||
  fail "the rendered twoply-book manual lacks the recipe for joining parts"
# The job script the manual names is where it says.
example=share/doc/twoply/examples/twoply-book-slurm
grep -qF "/usr/$example" "$tmp/book-manual.txt" ||
  fail "the rendered twoply-book manual does not name /usr/$example"
[ -x "$prefix/$example" ] || fail "no executable $example in the prefix"

# A book of the sample page, twice over, with the real tools.
if command -v csepdjvu >/dev/null && command -v djvm >/dev/null; then
  mkdir -p book/fg book/bg
  for page in p1 p2; do
    cp page.png "book/fg/$page.png"
    cp background.jpg "book/bg/$page.jpg"
  done
  "$prefix/bin/twoply-book" -o book.djvu book/fg book/bg 2>"$tmp/book.err" ||
    fail "installed twoply-book failed: $(cat "$tmp/book.err")"
  [ "$(djvused -e n book.djvu)" = 2 ] || fail "the book does not have 2 pages"
fi
echo "installed twoply and twoply-book ran and their manuals render"
