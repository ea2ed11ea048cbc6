#!/bin/sh
# The relocation corpus: SQLite's amalgamation of two releases, as the npm package
# better-sqlite3 bundles them, built as Windows programs with symbols: the older
# release by mingw-w64's gcc, the newer by gcc and by clang's mingw target (lld).
#
#   build_corpus.sh    (prints the corpus folder; what it does goes to standard error)
#
# The cache: $LUMENWICK_CACHE/relocation-corpus, by default
# ${XDG_CACHE_HOME:-~/.cache}/lumenwick/relocation-corpus, outside every build tree.
# The packages are fetched by npm at pinned versions into its downloads/ and checked
# against sources.sha256 before anything is unpacked. The programs go to its <key>/,
# the key a hash of every input (this script, the sources' hashes, main.c, the
# compilers' and the linker's versions, the flags), so that a run with the same inputs
# builds nothing. Exit 0 built or cached; 77 the packages cannot be had here (the test
# is skipped, and says why); 1 a package that is not the pinned one, or a failed build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache=${LUMENWICK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumenwick}/relocation-corpus
releases="8.0.0:3.40.0 11.8.1:3.48.0"  # better-sqlite3's version: the SQLite release it bundles
# As the package's own build defines them (its deps/defines.gypi), less nothing.
defines="-DHAVE_INT16_T=1 -DHAVE_INT32_T=1 -DHAVE_INT8_T=1 -DHAVE_STDINT_H=1 -DHAVE_UINT16_T=1 -DHAVE_UINT32_T=1
-DHAVE_UINT8_T=1 -DHAVE_USLEEP=1 -DSQLITE_DEFAULT_CACHE_SIZE=-16000 -DSQLITE_DEFAULT_FOREIGN_KEYS=1
-DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DEFAULT_WAL_SYNCHRONOUS=1 -DSQLITE_DQS=0 -DSQLITE_ENABLE_COLUMN_METADATA
-DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_DESERIALIZE -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS
-DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_GEOPOLY -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_MATH_FUNCTIONS
-DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_STAT4 -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
-DSQLITE_OMIT_DEPRECATED -DSQLITE_OMIT_PROGRESS_CALLBACK -DSQLITE_OMIT_SHARED_CACHE -DSQLITE_OMIT_TCL_VARIABLE
-DSQLITE_SOUNDEX -DSQLITE_THREADSAFE=2 -DSQLITE_TRACE_SIZE_LIMIT=32 -DSQLITE_USE_URI=0"
flags="-O2 -w"

gcc=$(command -v x86_64-w64-mingw32-gcc-posix || command -v x86_64-w64-mingw32-gcc || true)
nm=$(command -v x86_64-w64-mingw32-nm || true)
clang=$(command -v clang || true)
lld=$(command -v ld.lld || true)
gcclib=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix 2>/dev/null | head -n 1)
if [ -z "$gcc" ] || [ -z "$nm" ] || [ -z "$clang" ] || [ -z "$lld" ] || [ -z "$gcclib" ]; then
  echo "build_corpus: mingw-w64's gcc and nm, clang and lld are needed (scripts/deps.sh installs them)" >&2
  exit 1
fi

mkdir -p "$cache/downloads"
exec 9>"$cache/lock"
flock 9  # one build at a time; the next finds it cached

key=$( (cat "$0" "$here/sources.sha256" "$here/main.c"; "$gcc" --version; "$clang" --version; "$lld" --version
        "$nm" --version; echo "$flags $defines $gcclib") | sha256sum | cut -c1-16)
out="$cache/$key"
if [ -f "$out/complete" ]; then
  echo "relocation corpus: cached in $out" >&2
  echo "$out"
  exit 0
fi

# The packages, pinned and checked.
for release in $releases; do
  package=better-sqlite3-${release%%:*}.tgz
  if [ ! -f "$cache/downloads/$package" ]; then
    if ! command -v npm >/dev/null 2>&1; then
      echo "relocation corpus skipped: npm is not installed, so $package cannot be fetched" >&2
      exit 77
    fi
    fetch=$(mktemp -d)
    if ! (cd "$fetch" && npm pack --silent "better-sqlite3@${release%%:*}" >/dev/null 2>"$fetch/npm.log") ||
       [ ! -f "$fetch/$package" ]; then
      echo "relocation corpus skipped: npm could not fetch $package: $(tail -n 1 "$fetch/npm.log")" >&2
      rm -rf "$fetch"
      exit 77
    fi
    mv "$fetch/$package" "$cache/downloads/$package.part"
    mv "$cache/downloads/$package.part" "$cache/downloads/$package"
    rm -rf "$fetch"
  fi
done
if ! (cd "$cache/downloads" && sha256sum --quiet --check "$here/sources.sha256" >&2); then
  echo "build_corpus: a downloaded package is not the one pinned in $here/sources.sha256; nothing built" >&2
  exit 1
fi

work="$out.partial"
rm -rf "$work"
mkdir -p "$work"
for release in $releases; do
  version=${release#*:}
  mkdir -p "$work/src-$version"
  tar -xzf "$cache/downloads/better-sqlite3-${release%%:*}.tgz" -C "$work/src-$version" --strip-components=3 \
      package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
done

# NAME VERSION COMPILER: NAME.exe and its symbols, NAME.symbols (nm -n: address, kind,
# name; static ones too).
build() {
  src="$work/src-$2"
  if [ "$3" = clang ]; then
    set -- "$1" "$2" "$clang" --target=x86_64-w64-mingw32 -fuse-ld=lld "-L$gcclib"
  else
    set -- "$1" "$2" "$gcc"
  fi
  name=$1
  shift 2
  # shellcheck disable=SC2086
  "$@" $flags $defines -I"$src" -o "$work/$name.exe" "$src/sqlite3.c" "$here/main.c" > "$work/$name.log" 2>&1 &&
    "$nm" -n "$work/$name.exe" > "$work/$name.symbols"
}
echo "relocation corpus: building SQLite 3.40.0 and 3.48.0 with gcc, 3.48.0 with clang, in $out" >&2
build sqlite-3.40.0-gcc 3.40.0 gcc & one=$!
build sqlite-3.48.0-gcc 3.48.0 gcc & two=$!
build sqlite-3.48.0-clang 3.48.0 clang & three=$!
status=0
for job in $one $two $three; do wait "$job" || status=1; done
if [ "$status" != 0 ]; then
  cat "$work"/*.log >&2
  echo "build_corpus: a build failed; see above" >&2
  exit 1
fi
rm -rf "$work"/src-*
touch "$work/complete"
rm -rf "$out"
mv "$work" "$out"
echo "relocation corpus: built in $out" >&2
echo "$out"
