#!/usr/bin/env bash
# Checks the Debian package scripts/package.sh wrote:
#   check_package.sh BUILD_DIR DEB
# its contents against an install of the same build, its dependencies against
# the libraries its programs link, the post-install message, lintian, and the
# desktop entry and AppStream file against their validators.
set -euo pipefail
build=$1 deb=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
mapfile -t programs < "$build/packaging/programs.txt"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
has_program() { [[ " ${programs[*]} " == *" $1 "* ]]; }
field() { dpkg-deb -f "$deb" "$1"; }

# Control fields.
[[ $(field Package) == vomblik7 ]] || fail "package name is $(field Package)"
[[ $(field Version) == "$version-1" ]] || fail "package version is $(field Version), expected $version-1"
depends=$(field Depends)
echo "Depends: $depends"

# Contents: what an install of the same build puts under /usr, no more, no less.
dpkg-deb -x "$deb" "$work/deb"
DESTDIR="$work/install" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/deb" && find . -type f | sort) > "$work/deb.files"
(cd "$work/install" && find . -type f | sort) > "$work/install.files"
diff -u "$work/install.files" "$work/deb.files" >&2 || fail "the package's files differ from the install tree (above)"
for program in "${programs[@]}"; do
  [[ -x $work/deb/usr/bin/$program ]] || fail "the package lacks /usr/bin/$program"
done

# Dependencies: the package of every library a program links is declared
# (through dpkg-shlibdeps), and the fonts of the windows.
# The package owning a file, by its name as found or its real path (merged /usr).
package_of() {
  { dpkg -S "$1" 2>/dev/null || dpkg -S "$(realpath "$1")" 2>/dev/null; } | awk -F: 'NR == 1 {print $1}'
}
declare -A needed_packages=()
for program in "${programs[@]}"; do
  while read -r library; do
    # awk reads to the end (no early exit): a writer cut off by a closed pipe
    # would fail the pipeline under pipefail.
    path=$(ldconfig -p | awk -v lib="$library" '!found && $1 == lib && /x86-64|x86_64|64bit/ {print $NF; found = 1}')
    [[ -n $path ]] || path=$(ldconfig -p | awk -v lib="$library" '!found && $1 == lib {print $NF; found = 1}')
    [[ -n $path ]] || { fail "$program links $library, which is not found"; continue; }
    owner=$(package_of "$path")
    [[ -n $owner ]] || { fail "no package owns $path, which $program links"; continue; }
    needed_packages[$owner]=1
  done < <(objdump -p "$work/deb/usr/bin/$program" | awk '$1 == "NEEDED" {print $2}')
done
if has_program vomblik7; then
  needed_packages[fonts-terminus-otb]=1
  needed_packages[fonts-liberation2]=1
  [[ -n ${needed_packages[libqt6widgets6]:-} ]] || fail "vomblik7 does not link Qt 6 Widgets?"
fi
declared=" $(sed 's/ *([^)]*)//g; s/ *| */|/g; s/, */ /g' <<<"$depends") "
for package in "${!needed_packages[@]}"; do
  [[ $declared == *" $package "* || $declared == *"|$package "* || $declared == *" $package|"* ]] \
    || fail "Depends lacks $package"
done
((${#needed_packages[@]} > 0)) || fail "no linked library was found to check the dependencies against"

# The post-install message about group dialout, on configure only.
dpkg-deb -e "$deb" "$work/control"
[[ -x $work/control/postinst ]] || fail "no executable postinst"
message=$(sh "$work/control/postinst" configure)
grep -q 'usermod -aG dialout' <<<"$message" || fail "postinst configure does not explain group dialout: $message"
[[ -z $(sh "$work/control/postinst" abort-upgrade) ]] || fail "postinst talks on abort-upgrade"

# Debian's own checks.
lintian --fail-on error --tag-display-limit 0 "$deb" >&2 || fail "lintian reports errors"
desktop-file-validate "$source/packaging/cz.vomblik7.vomblik7.desktop" >&2 \
  || fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "$build/packaging/cz.vomblik7.vomblik7.metainfo.xml" >&2 \
  || fail "appstreamcli refuses the AppStream file"
if has_program vomblik7; then
  desktop-file-validate "$work/deb/usr/share/applications/cz.vomblik7.vomblik7.desktop" >&2 \
    || fail "desktop-file-validate refuses the packaged desktop entry"
  appstreamcli validate --no-net "$work/deb/usr/share/metainfo/cz.vomblik7.vomblik7.metainfo.xml" >&2 \
    || fail "appstreamcli refuses the packaged AppStream file"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): ${programs[*]} checked"
