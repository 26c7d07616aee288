#!/usr/bin/env bash
# The installed program, as users get it, in a fresh folder of its own:
#   installed.sh BUILD prefix   cmake --install BUILD --prefix ROOT/usr
#   installed.sh BUILD deb      cpack -G DEB on BUILD, the package unpacked
#                               into ROOT; its dependencies must name the
#                               Debian packages of Qt it links (skips, 77,
#                               without dpkg-deb and dpkg-shlibdeps)
# Checks the layout, then plays a script with the installed workbench on a
# copy of the installed demo: the default add-in must be found where it was
# installed, since nothing of the build folder lies beside the program.
set -euo pipefail
build=$1
how=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/arbolyn-installed-XXXXXX")
trap 'rm -rf "$root"' EXIT

case "$how" in
  prefix)
    cmake --install "$build" --prefix "$root/usr" >/dev/null
    ;;
  deb)
    command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null ||
      { echo "no dpkg-deb/dpkg-shlibdeps"; exit 77; }
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$root/package" >/dev/null
    deb=$(ls "$root"/package/arbolyn_*.deb)
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for p in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libc6; do
      [[ ", $depends," == *", $p "* ]] || { echo "no dependency on $p"; exit 1; }
    done
    dpkg-deb -x "$deb" "$root"
    ;;
  *)
    echo "usage: installed.sh BUILD prefix|deb" >&2
    exit 2
    ;;
esac

status=0
for f in bin/workbench lib/arbolyn/libarbolyn.so share/applications/arbolyn-workbench.desktop \
         share/doc/arbolyn/README.md share/arbolyn/demo/Demo.qpr share/arbolyn/demo/tour.script \
         share/man/man1/workbench.1.gz; do
  [ -e "$root/usr/$f" ] || { echo "not installed: $f"; status=1; }
done
[ -x "$root/usr/bin/workbench" ] || { echo "not a program: bin/workbench"; status=1; }
[ ! -e "$root/usr/share/arbolyn/demo/.gitignore" ] || { echo "installed: the demo's .gitignore"; status=1; }
gzip -t "$root/usr/share/man/man1/workbench.1.gz" 2>/dev/null || { echo "not gzip: workbench.1.gz"; status=1; }
[ "$status" = 0 ] || exit 1
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/arbolyn-workbench.desktop"
fi

# The installed demo is read from a copy, as a user would, so that the
# desktop save at the end writes into the copy.
cp -R "$root/usr/share/arbolyn/demo" "$root/demo"
cd "$root/demo"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
      "$root/usr/bin/workbench" Demo.qpr --script - <<'SCRIPT'
menu ViewArbolynItem
window
expand Demo/Main
select Demo/Main/MainForm
status
answer yes
expand Demo/Main/MainForm
select Demo/Main/MainForm/ToolBar1
status
SCRIPT
)
expected="window: exists=1 visible=1 state=0 left=193 top=108 width=232 height=301
status: $root/demo/Main.qfm
dialog: File, $root/demo/Main.src, is not open.  Open now? -> yes
status: TToolBar"
if [ "$out" != "$expected" ]; then
  echo "the installed workbench printed:"
  echo "$out"
  echo "expected:"
  echo "$expected"
  exit 1
fi
[ -e "$root/demo/Demo.qdk" ] || { echo "no desktop saved at the end of the script"; exit 1; }
echo "installed ($how) into $root/usr and played the installed demo"
