# Sourced by scripts that run `apt-get source`: makes sure apt knows Debian's source archives
# and downloads source packages. The deb-src entries mirror the machine's own Debian entries
# (deb822 .sources files or one-line sources.list), so the same archive serves the sources and
# the binaries. ensure_deb_src returns non-zero when apt cannot be updated.

ensure_deb_src() {
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local entries="" f lines
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && entries+=$(sed -e 's/^Types: deb$/Types: deb-src/' -e '/^#/d' "$f")$'\n\n'
  done
  if [[ -f /etc/apt/sources.list ]]; then
    lines=$(sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list)
    [[ -n $lines ]] && printf '%s\n' "$lines" | "${sudo[@]}" tee /etc/apt/sources.list.d/vellox-deb-src.list >/dev/null
  fi
  [[ -n $entries ]] && printf '%s' "$entries" | "${sudo[@]}" tee /etc/apt/sources.list.d/vellox-deb-src.sources >/dev/null
  "${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600
}

# fetch_deb_source PACKAGE DIR: the package's upstream archive (.orig.tar.*) lands in DIR; prints
# its path. Fails, saying why on stderr, when it cannot be had.
fetch_deb_source() {
  local package=$1 dir=$2 orig
  ensure_deb_src || { echo "apt-get update failed" >&2; return 1; }
  (cd "$dir" && apt-get source --download-only -qq "$package" >/dev/null) ||
    { echo "could not download the $package source package" >&2; return 1; }
  orig=$(ls "$dir/${package}"_*.orig.tar.* 2>/dev/null | head -1)
  [[ -n $orig ]] || { echo "no $package source archive found" >&2; return 1; }
  printf '%s\n' "$orig"
}
