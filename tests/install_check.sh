#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, then what a user gets there. VERSION
# is CMake's PROJECT_VERSION, which every versioned file derives from.
#   install_check.sh BUILD_DIR VERSION layout     the files in their places, the man
#                                         pages render, the installed show runs
#                                         with no build folder to fall back on
#   install_check.sh BUILD_DIR VERSION validate   desktop-file-validate and appstreamcli
#                                         accept the installed entry and metadata
#   install_check.sh BUILD_DIR VERSION package    cpack makes a .deb for /usr with the
#                                         libraries' packages as dependencies
set -euo pipefail
build=$1
version=$2
what=$3
id=org.vorkel.Vorkel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
status=0
fault() {
  echo "FAULT: $*"
  status=1
}

if [[ $what == package ]]; then
  if ! command -v dpkg-shlibdeps > /dev/null || ! command -v dpkg-deb > /dev/null; then
    echo "dpkg-dev is not installed: skipped"
    exit 77
  fi
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" > "$work/cpack.log" || {
    cat "$work/cpack.log"
    exit 1
  }
  deb=$(ls "$work"/package/vorkel_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libpng16-16 libsdl2-2.0-0; do
    [[ $depends == *"$lib ("* ]] || fault "Depends lacks $lib: $depends"
  done
  [[ $(dpkg-deb -f "$deb" Recommends) == ffmpeg ]] || fault "ffmpeg is not recommended"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fault "the package's version is not $version"
  dpkg-deb -c "$deb" | awk '{print $6}' > "$work/files"
  for f in ./usr/bin/vorkel ./usr/bin/vorkel-play ./usr/bin/vorkel-data ./usr/share/vorkel/vorkel.dll \
           ./usr/share/man/man6/vorkel.6 ./usr/share/applications/$id.desktop \
           ./usr/share/icons/hicolor/256x256/apps/$id.png ./usr/share/metainfo/$id.metainfo.xml; do
    grep -qx -- "$f" "$work/files" || fault "the package lacks $f"
  done
  grep -v '^\./usr/' "$work/files" | grep -vx '\./' && fault "the package holds files outside /usr"
  exit $status
fi

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

if [[ $what == validate ]]; then
  if ! command -v desktop-file-validate > /dev/null || ! command -v appstreamcli > /dev/null; then
    echo "desktop-file-utils or appstream is not installed: skipped"
    exit 77
  fi
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fault "the desktop entry"
  appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" || fault "the metainfo"
  exit $status
fi

for f in bin/vorkel bin/vorkel-play bin/vorkel-data share/vorkel/vorkel.dll \
         share/man/man6/vorkel.6 share/man/man1/vorkel-play.1 share/man/man1/vorkel-data.1 \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml; do
  [[ -f $prefix/$f ]] || fault "$f is not installed"
done
cmp -s "$build/vorkel.dll" "$prefix/share/vorkel/vorkel.dll" || fault "the installed data file is not the build's"
for size in 16 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  got=$(identify -format '%wx%h %m' "$icon" 2> /dev/null || true)
  [[ $got == "${size}x${size} PNG" ]] || fault "icon $icon: '$got'"
done
grep -qx 'Icon=org.vorkel.Vorkel' "$prefix/share/applications/$id.desktop" || fault "the entry names another icon"

# The man pages render, and vorkel's says where the data file is looked for.
if command -v man > /dev/null; then
  for page in man6/vorkel.6 man1/vorkel-play.1 man1/vorkel-data.1; do
    MANWIDTH=80 man -l "$prefix/share/man/$page" > "$work/page.txt" 2> "$work/page.err" || fault "man -l $page"
    [[ -s $work/page.err ]] && fault "man -l $page: $(cat "$work/page.err")"
    grep -q -- '--help' "$work/page.txt" || fault "$page holds no options"
    grep -q "^\.TH .* \"vorkel[a-z-]* ${version//./\\.}\"" "$prefix/share/man/$page" ||
      fault "$page does not name version $version"
  done
  MANWIDTH=80 man -l "$prefix/share/man/man6/vorkel.6" > "$work/page.txt"
  for word in VORKEL_DATA_FILE XDG_DATA_DIRS --data vorkel.conf; do
    grep -q -- "$word" "$work/page.txt" || fault "vorkel(6) does not mention $word"
  done
fi

# The installed show from a folder of its own: no drive file, no build
# folder, XDG_DATA_DIRS elsewhere; it finds share/vorkel beside itself.
mkdir "$work/run"
cd "$work/run"
if env -u VORKEL_DATA_FILE XDG_DATA_DIRS="$work/none" XDG_CONFIG_HOME="$work/none" \
    "$prefix/bin/vorkel" --keys q --quit-after 0.5 --trace "$work/trace" > "$work/out" 2> "$work/err"; then
  [[ -s $work/trace/frames.jsonl ]] || fault "the installed show traced no frames"
else
  fault "the installed show failed: $(cat "$work/err")"
fi
for p in vorkel vorkel-play vorkel-data; do
  [[ $("$prefix/bin/$p" --version) == "$p $version" ]] || fault "$p --version is not $version"
done
grep -q "<release version=\"$version\" " "$prefix/share/metainfo/$id.metainfo.xml" ||
  fault "the metainfo's release is not $version"
exit $status
