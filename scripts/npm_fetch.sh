# npm-distributed files, fetched as tarballs with `npm pack` at exact
# versions and checked against a pinned SHA-256 before use. Sourced by
# scripts/setup and scripts/fetch_model_sources.

npm_pack_checked() { # name version sha256 tmpdir: prints the checked tarball's path
  local name="$1" version="$2" sum="$3" tmp="$4"
  (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null)
  local tgz
  tgz="$(ls "$tmp"/*.tgz)"
  echo "$sum  $tgz" | sha256sum -c --quiet - >&2
  echo "$tgz"
}

fetch_npm() { # name version sha256 dest
  local name="$1" version="$2" sum="$3" dest="$4"
  [ -f "$dest/.complete" ] && return 0
  local tmp tgz
  tmp="$(mktemp -d)"
  tgz="$(npm_pack_checked "$name" "$version" "$sum" "$tmp")"
  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xzf "$tgz" -C "$dest" --strip-components=1
  rm -rf "$tmp"
  touch "$dest/.complete"
}

# Only the listed members of a package (paths inside it), kept under dest.
# dest/.complete holds the tarball's digest, so a new pin fetches again.
fetch_npm_files() { # name version sha256 dest member...
  local name="$1" version="$2" sum="$3" dest="$4"
  shift 4
  if [ "$(cat "$dest/.complete" 2>/dev/null)" = "$sum" ]; then
    touch "$dest/.complete"  # newer than this script, for the build's rule
    return 0
  fi
  local tmp tgz
  tmp="$(mktemp -d)"
  tgz="$(npm_pack_checked "$name" "$version" "$sum" "$tmp")"
  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xzf "$tgz" -C "$dest" --strip-components=1 "${@/#/package/}"
  rm -rf "$tmp"
  echo "$sum" >"$dest/.complete"
}
