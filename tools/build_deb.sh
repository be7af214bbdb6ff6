#!/bin/sh
# Builds the Debian packages from a clean copy of the source tree: the files git knows of
# (committed, staged, or new and not ignored), copied into OUT/glimmerhunter-VERSION/, where
# dpkg-buildpackage makes the source package and the binary package. What it makes lands in
# OUT/.
#
# Usage: tools/build_deb.sh SOURCE_TREE OUT [dpkg-buildpackage options...]
# Build folders, the browser test's npm packages and git's own files stay out, so two copies
# of one tree give the same packages. With GH_DEB_BUILD_USER=UID:GID (as root) the copy is
# given to that user and built by it, as a build daemon builds, with no privileges.
set -eu
tree=$(cd "$1" && pwd)
out=$2
shift 2
version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
copy="$out/glimmerhunter-$version"
rm -rf "$copy"
mkdir -p "$copy"
if git -C "$tree" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$tree" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$tree" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    (cd "$tree" && tar --null --no-recursion -T - -cf -) | (cd "$copy" && tar -xf -)
else
  (cd "$tree" && tar --exclude='./build' --exclude='./build-*' --exclude=node_modules \
    --exclude=.git -cf - .) | (cd "$copy" && tar -xf -)
fi
if [ -n "${GH_DEB_BUILD_USER:-}" ]; then
  chown "$GH_DEB_BUILD_USER" "$out"
  chown -R "$GH_DEB_BUILD_USER" "$copy"
fi
cd "$copy"
if [ -n "${GH_DEB_BUILD_USER:-}" ]; then
  exec setpriv --reuid="${GH_DEB_BUILD_USER%:*}" --regid="${GH_DEB_BUILD_USER#*:}" \
    --clear-groups dpkg-buildpackage -us -uc "$@"
fi
dpkg-buildpackage -us -uc "$@"
