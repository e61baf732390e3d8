#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, then what a user gets there. VERSION
# is CMake's PROJECT_VERSION, which every versioned file derives from.
#   install_check.sh BUILD_DIR VERSION layout     the files in their places, the man
#                                         pages compressed and rendering, the
#                                         changelog and copyright in Debian's forms,
#                                         the installed show runs with no build
#                                         folder to fall back on
#   install_check.sh BUILD_DIR VERSION validate   desktop-file-validate and appstreamcli
#                                         accept the installed entry and metadata
#   install_check.sh BUILD_DIR VERSION package    cpack makes a .deb for /usr with the
#                                         libraries' packages as dependencies, a
#                                         maintainer and hardened programs
#   install_check.sh BUILD_DIR VERSION lintian    lintian finds no error and no warning
#                                         in that .deb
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

make_package() {
  if ! command -v dpkg-shlibdeps > /dev/null || ! command -v dpkg-deb > /dev/null; then
    echo "dpkg-dev is not installed: skipped"
    exit 77
  fi
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" > "$work/cpack.log" || {
    cat "$work/cpack.log"
    exit 1
  }
  ls "$work"/package/vorkel_*.deb
}

if [[ $what == lintian ]]; then
  if ! command -v lintian > /dev/null; then
    echo "lintian is not installed: skipped"
    exit 77
  fi
  deb=$(make_package)
  # Info and pedantic tags may stay; an error or a warning may not. Exit
  # status 2: such tags; 1: lintian could not look.
  lintian_status=0
  lintian --pedantic -I --fail-on error,warning "$deb" > "$work/lintian.txt" 2> "$work/lintian.err" ||
    lintian_status=$?
  cat "$work/lintian.txt"
  case $lintian_status in
    0) ;;
    2) fault "lintian has errors or warnings for the package" ;;
    *) fault "lintian did not run: $(cat "$work/lintian.err")" ;;
  esac
  exit $status
fi

if [[ $what == package ]]; then
  deb=$(make_package)
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libpng16-16 libsdl2-2.0-0; do
    [[ $depends == *"$lib ("* ]] || fault "Depends lacks $lib: $depends"
  done
  [[ $(dpkg-deb -f "$deb" Recommends) == ffmpeg ]] || fault "ffmpeg is not recommended"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fault "the package's version is not $version"
  # A maintainer with a routable mail address, from the build's setting.
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  setting=$(sed -n 's/^VORKEL_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
  [[ $maintainer == "$setting" ]] || fault "the Maintainer is '$maintainer', the build says '$setting'"
  [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[a-z0-9.-]+\.[a-z]+\>$ ]] || fault "the Maintainer is not a name and an address"
  [[ $maintainer == *@localhost* ]] && fault "the Maintainer's address is on localhost"
  # The show is no game in Debian's sense: it installs into /usr/bin.
  [[ $(dpkg-deb -f "$deb" Section) == misc ]] || fault "the package's section is not misc"
  dpkg-deb -c "$deb" | awk '{print $6}' > "$work/files"
  for f in ./usr/bin/vorkel ./usr/bin/vorkel-play ./usr/bin/vorkel-data ./usr/share/vorkel/vorkel.dll \
           ./usr/share/man/man6/vorkel.6.gz ./usr/share/man/man1/vorkel-play.1.gz \
           ./usr/share/man/man1/vorkel-data.1.gz ./usr/share/applications/$id.desktop \
           ./usr/share/icons/hicolor/256x256/apps/$id.png ./usr/share/metainfo/$id.metainfo.xml \
           ./usr/share/doc/vorkel/changelog.gz ./usr/share/doc/vorkel/copyright; do
    grep -qx -- "$f" "$work/files" || fault "the package lacks $f"
  done
  grep -v '^\./usr/' "$work/files" | grep -vx '\./' && fault "the package holds files outside /usr"
  # The programs as Debian builds them: stripped of the compilers' notes,
  # and in a hardened build (not the sanitizers' or the fuzzers')
  # position-independent, relocations read-only and bound at start, the
  # fortified libc calls and the stack protector in use.
  hardened=$(sed -n 's/^VORKEL_HARDENED:INTERNAL=//p' "$build/CMakeCache.txt")
  [[ $hardened == ON ]] || echo "this build is not hardened (VORKEL_HARDENING, VORKEL_SANITIZE, VORKEL_FUZZ)"
  dpkg-deb -x "$deb" "$work/unpacked"
  for p in vorkel vorkel-play vorkel-data; do
    program=$work/unpacked/usr/bin/$p
    readelf -S -W "$program" > "$work/sections"
    grep -qE ' \.(comment|note) ' "$work/sections" && fault "$p has a .comment or .note section"
    grep -q ' \.symtab ' "$work/sections" && fault "$p is not stripped"
    [[ $hardened == ON ]] || continue
    # (Into files first: grep -q ending a pipe early would fail it.)
    readelf -h -d -l -W --dyn-syms "$program" > "$work/elf"
    grep -q 'Type: *DYN' "$work/elf" || fault "$p is not position-independent"
    grep -q 'FLAGS.*BIND_NOW' "$work/elf" || fault "$p is not linked with -z now"
    grep -q 'GNU_RELRO' "$work/elf" || fault "$p has no read-only relocations"
    grep -q ' __[a-z]*_chk@' "$work/elf" || fault "$p calls no fortified function"
    grep -q ' __stack_chk_fail@' "$work/elf" || fault "$p has no stack protector"
  done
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
         share/man/man6/vorkel.6.gz share/man/man1/vorkel-play.1.gz share/man/man1/vorkel-data.1.gz \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/doc/vorkel/changelog.gz share/doc/vorkel/copyright; do
  [[ -f $prefix/$f ]] || fault "$f is not installed"
done
cmp -s "$build/vorkel.dll" "$prefix/share/vorkel/vorkel.dll" || fault "the installed data file is not the build's"
for size in 16 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  got=$(identify -format '%wx%h %m' "$icon" 2> /dev/null || true)
  [[ $got == "${size}x${size} PNG" ]] || fault "icon $icon: '$got'"
done
entry=$prefix/share/applications/$id.desktop
grep -qx "Icon=$id" "$entry" || fault "the entry names another icon"
# The window's class is the desktop id (the window test checks the window's
# side), so docks link the window to this entry.
grep -qx "StartupWMClass=$id" "$entry" || fault "the entry's StartupWMClass is not $id"

# Compressed as Debian wants, gzip -9n: the header's flags hold no file
# name, its time is 0, its extra flags say the most compression.
for gz in man/man6/vorkel.6.gz man/man1/vorkel-play.1.gz man/man1/vorkel-data.1.gz doc/vorkel/changelog.gz; do
  header=$(od -An -tx1 -N9 "$prefix/share/$gz" | tr -d ' \n')
  [[ $header == 1f8b08000000000002 ]] || fault "$gz is not made by gzip -9n: its header is $header"
done

# The changelog is a Debian changelog whose newest entry is this version,
# and the metadata has a release for each of its entries, with its date.
zcat "$prefix/share/doc/vorkel/changelog.gz" > "$work/changelog"
if command -v dpkg-parsechangelog > /dev/null; then
  [[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
    fault "the changelog's newest entry is not $version"
  dpkg-parsechangelog -l "$work/changelog" --all -S Version > "$work/versions"
  [[ -s $work/versions ]] || fault "the changelog holds no entry"
  while read -r v; do
    date=$(dpkg-parsechangelog -l "$work/changelog" --all -S Date | sed -n "$(grep -nx "$v" "$work/versions" | cut -d: -f1)p")
    day=$(date -u -d "$date" +%F)
    grep -q "<release version=\"$v\" date=\"$day\">" "$prefix/share/metainfo/$id.metainfo.xml" ||
      fault "the metainfo has no release $v of $day"
  done < "$work/versions"
  [[ $(grep -c '<release ' "$prefix/share/metainfo/$id.metainfo.xml") == $(wc -l < "$work/versions") ]] ||
    fault "the metainfo's releases are not the changelog's"
  newest=$(dpkg-parsechangelog -l "$work/changelog" -S Date)
fi
grep -qx '  <project_license>GPL-2.0-or-later</project_license>' "$prefix/share/metainfo/$id.metainfo.xml" ||
  fault "the metainfo does not name the project's licence"

# The copyright in the machine-readable form, the whole work under the GPL
# version 2 or later, with that licence's text.
copyright=$prefix/share/doc/vorkel/copyright
[[ $(head -1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fault "the copyright file is not in the machine-readable format"
grep -A2 -x 'Files: \*' "$copyright" | grep -qx 'License: GPL-2+' || fault "the copyright's Files: * are not GPL-2+"
grep -qx 'License: GPL-2+' "$copyright" && grep -q "/usr/share/common-licenses/GPL-2'" "$copyright" ||
  fault "the copyright lacks the GPL-2+ licence paragraph"

# The man pages render, carry the release's month and year whenever they are
# built, and vorkel's says where the data file is looked for.
if command -v man > /dev/null; then
  for page in man6/vorkel.6.gz man1/vorkel-play.1.gz man1/vorkel-data.1.gz; do
    MANWIDTH=80 man -l "$prefix/share/man/$page" > "$work/page.txt" 2> "$work/page.err" || fault "man -l $page"
    [[ -s $work/page.err ]] && fault "man -l $page: $(cat "$work/page.err")"
    grep -q -- '--help' "$work/page.txt" || fault "$page holds no options"
    zcat "$prefix/share/man/$page" > "$work/page.roff"
    grep -q "^\.TH .* \"vorkel[a-z-]* ${version//./\\.}\"" "$work/page.roff" ||
      fault "$page does not name version $version"
    if [[ -n ${newest:-} ]]; then
      month=$(LC_ALL=C date -u -d "$newest" '+%B %Y')
      grep -q "^\.TH [^ ]* \"[0-9]\" \"$month\"" "$work/page.roff" || fault "$page is not dated $month"
    fi
  done
  MANWIDTH=80 man -l "$prefix/share/man/man6/vorkel.6.gz" > "$work/page.txt"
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
