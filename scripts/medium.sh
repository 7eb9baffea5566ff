#!/usr/bin/env bash
# Builds the Debian package and the installation medium: a folder holding
# LinkbenchStart, setup, the package and a README, and a tarball of it.
#   bash scripts/medium.sh [BUILD_FOLDER]     (default build-medium)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${1:-build-medium}
# Built with Debian's hardening flags, as the distribution builds its own packages.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLINKBENCH_TESTS=OFF -DLINKBENCH_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j "$(nproc)"

# The package.
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package"
debs=("$build"/package/linkbench_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "medium.sh: expected one package, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)

# The medium's folder, laid out afresh.
name=linkbench-medium-$version
medium=$build/$name
rm -rf "$medium" "$build/$name.tar.gz"
mkdir -p "$medium"
install -m 0755 -s "$build/start-menu/LinkbenchStart" "$medium/LinkbenchStart"
install -m 0755 packaging/setup "$medium/setup"
install -m 0644 "$deb" "$medium/"
sed -e "s/@VERSION@/$version/g" -e "s/@DEB@/${deb##*/}/g" packaging/medium-README.txt >"$medium/README"

# The tarball, owned by nobody in particular and in a stable order.
tar -C "$build" --owner=0 --group=0 --numeric-owner --sort=name -czf "$build/$name.tar.gz" "$name"

lintian --tag-display-limit 0 "$deb" || true
echo "package: $deb ($(du -h "$deb" | cut -f1))"
echo "medium:  $medium"
echo "tarball: $build/$name.tar.gz ($(du -h "$build/$name.tar.gz" | cut -f1))"
