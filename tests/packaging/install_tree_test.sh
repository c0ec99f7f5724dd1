#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the tree:
#   install_tree_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM...
set -euo pipefail
build=$1 source=$2 version=$3
shift 3
programs=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
has_program() { [[ " ${programs[*]} " == *" $1 "* ]]; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
tree=$work/root/usr

# The programs, exactly those this build makes.
expected=$(printf '%s\n' "${programs[@]}" | sort)
actual=$(ls "$tree/bin" | sort)
[[ $actual == "$expected" ]] || fail "bin/ holds [$actual], expected [$expected]"
for program in "${programs[@]}"; do
  [[ -x $tree/bin/$program ]] || fail "bin/$program is missing or not executable"
  page=$tree/share/man/man1/$program.1.gz
  if [[ ! -f $page ]]; then
    fail "no manual page for $program"
  elif ! grep -q "^\.TH ${program^^} 1 .*\"Vomblik7 $version\"" <(gzip -dc "$page"); then
    fail "$program.1 does not carry version $version in its title line"
  fi
done

# The shipped data, byte for byte.
data=$tree/share/vomblik7
cmp -s "$source/terminal/keymaps/AWKEYBRD.INI" "$data/AWKEYBRD.INI" || fail "share/vomblik7/AWKEYBRD.INI differs from the sample key map"
tables=0
for table in "$build"/resources/*.str0; do
  tables=$((tables + 1))
  cmp -s "$table" "$data/$(basename "$table")" || fail "string table $(basename "$table") not installed as built"
done
((tables == 3)) || fail "the build has $tables string tables, expected 3"
for plan in "$source"/plans/*.plan; do
  [[ -e $plan ]] || continue
  cmp -s "$plan" "$data/$(basename "$plan")" || fail "plan $(basename "$plan") not installed"
done

# The main window's desktop entry, AppStream file and icon come with it.
desktop=$tree/share/applications/cz.vomblik7.vomblik7.desktop
metainfo=$tree/share/metainfo/cz.vomblik7.vomblik7.metainfo.xml
icon=$tree/share/icons/hicolor/scalable/apps/vomblik7.svg
if has_program vomblik7; then
  [[ -f $desktop ]] || fail "no desktop entry"
  [[ -f $metainfo ]] || fail "no AppStream file"
  [[ -f $icon ]] || fail "no icon in the hicolor theme"
  grep -qx 'Exec=vomblik7' "$desktop" || fail "the desktop entry does not start vomblik7"
  grep -qx 'Icon=vomblik7' "$desktop" || fail "the desktop entry's icon is not vomblik7"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream file does not name release $version"
  grep -q '<launchable type="desktop-id">cz.vomblik7.vomblik7.desktop</launchable>' "$metainfo" \
    || fail "the AppStream file does not launch the installed desktop entry"
else
  [[ ! -e $desktop && ! -e $metainfo ]] || fail "a desktop entry without the program vomblik7"
fi

[[ -f $tree/share/doc/vomblik7/copyright ]] || fail "no copyright file"

# Each program answers --version from wherever the tree is, and names the
# data folder beside it; nothing is written into the tree.
check_runs() { # <tree> [<how the programs are reached: folder of links>]
  local at=$1 via=${2:-$1/bin} program out expected_data
  expected_data=$(realpath "$at/share/vomblik7")
  for program in "${programs[@]}"; do
    if ! out=$(env -u VOMBLIK7_PORTS_DIR "$via/$program" --version 2>&1); then
      fail "$via/$program --version failed: $out"
      continue
    fi
    [[ $(head -n 1 <<<"$out") == "$program (Vomblik7) $version" ]] || fail "$via/$program --version says: $out"
    [[ $(sed -n 2p <<<"$out") == "data: $expected_data" ]] || fail "$via/$program does not find $expected_data: $out"
  done
}
listing() { (cd "$1" && find . -printf '%p %s %T@\n' | sort); }

before=$(listing "$tree")
check_runs "$tree"
[[ $(listing "$tree") == "$before" ]] || fail "running the programs changed the installed tree"

mkdir "$work/elsewhere"
mv "$work/root/usr" "$work/elsewhere/opt-vomblik7"
check_runs "$work/elsewhere/opt-vomblik7"

mkdir "$work/links"
for program in "${programs[@]}"; do
  ln -s "$work/elsewhere/opt-vomblik7/bin/$program" "$work/links/$program"
done
check_runs "$work/elsewhere/opt-vomblik7" "$work/links"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree: ${programs[*]} checked"
