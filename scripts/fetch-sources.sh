#!/usr/bin/env bash
# Fetches the sources of outside libraries that our CMake builds: for each NAME given,
# third_party/NAME/source.env names a Debian source package, the upstream version and the
# sha256 of its upstream archive, and optionally (`debian=`) the Debian version to ask apt for,
# where the newest one lives in an archive that may not serve it. The archive comes from Debian's archive through apt, is
# checked against that sha256 and unpacked, untouched, under the cache folder
#   ${VELLOX_DEPS_CACHE:-$HOME/.cache/vellox-deps}/src/PACKAGE-VERSION/
# outside the clone, where third_party/NAME/CMakeLists.txt finds it. Our patches live in
# third_party/NAME/ and are applied to a copy beside it, under patched/, never to this tree.
# Usage: scripts/fetch-sources.sh NAME...
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/deb-src.sh

cache=${VELLOX_DEPS_CACHE:-$HOME/.cache/vellox-deps}

# Reads KEY=VALUE lines (comments and blanks skipped) without running the file.
read_source_env() {
  local file=$1 line key value
  package="" version="" sha256="" debian=""
  while IFS= read -r line || [[ -n $line ]]; do
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    [[ $line =~ ^([a-z0-9_]+)=(.*)$ ]] || { echo "fetch-sources: bad line in $file: $line" >&2; return 1; }
    key=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
    case $key in
      package) package=$value ;;
      version) version=$value ;;
      sha256) sha256=$value ;;
      debian) debian=$value ;;
    esac
  done <"$file"
  [[ -n $package && -n $version && $sha256 =~ ^[0-9a-f]{64}$ ]] || {
    echo "fetch-sources: $file needs package, version and sha256" >&2
    return 1
  }
}

fetch_one() {
  local name=$1 env=third_party/$1/source.env
  [[ -f $env ]] || { echo "fetch-sources: no $env" >&2; return 1; }
  read_source_env "$env"
  local dest=$cache/src/$package-$version
  if [[ -f $dest/.vellox-sha256 && $(<"$dest/.vellox-sha256") == "$sha256" ]]; then
    return 0
  fi
  ensure_deb_src || { echo "fetch-sources: apt-get update failed" >&2; return 1; }
  local work
  work=$(mktemp -d)
  # apt also fetches the Debian packaging; only the upstream archive matters here, so a
  # failure on the rest is judged by what arrived.
  (cd "$work" && apt-get source --download-only --tar-only -qq "$package${debian:+=$debian}" >/dev/null 2>&1) || true
  local archive
  archive=$(find "$work" -maxdepth 1 -name "${package}_${version}.orig.tar.*" ! -name '*.asc' | head -1)
  if [[ -z $archive ]]; then
    echo "fetch-sources: $name: Debian's archive has no ${package}_${version}.orig.tar.*" >&2
    rm -rf "$work"
    return 1
  fi
  local got
  got=$(sha256sum "$archive" | cut -d' ' -f1)
  if [[ $got != "$sha256" ]]; then
    echo "fetch-sources: $name: $(basename "$archive") has sha256 $got, expected $sha256" >&2
    rm -rf "$work"
    return 1
  fi
  mkdir -p "$work/tree" "$cache/src"
  tar -xf "$archive" -C "$work/tree" --strip-components=1 --no-same-owner
  printf '%s\n' "$sha256" >"$work/tree/.vellox-sha256"
  rm -rf "$dest"
  # Another clone may be fetching the same archive at this moment: whichever lands first wins.
  if ! mv -T "$work/tree" "$dest" 2>/dev/null && [[ $(<"$dest/.vellox-sha256") != "$sha256" ]]; then
    echo "fetch-sources: $name: could not place $dest" >&2
    rm -rf "$work"
    return 1
  fi
  rm -rf "$work"
  echo "fetch-sources: $name: $package $version in $dest"
}

(($#)) || { echo "usage: scripts/fetch-sources.sh NAME..." >&2; exit 2; }
for name in "$@"; do fetch_one "$name"; done
