#!/usr/bin/env bash
# Prints the absolute path of the ffmpeg that the service's working directory
# links as ./ffmpeg: our own static, audio-only build of the Debian source of
# the installed ffmpeg. It starts in a millisecond where Debian's shared build
# spends a tenth of a second relocating some 200 libraries, and its output is
# the same byte for byte. The first call builds it (a minute or two on two idle
# cores) and caches it; later calls only print the path.
#
# Its MP3 encoder is our own static build of the Debian source of the
# installed libmp3lame, compiled for speed with only the flags that leave every
# MP3 byte as Debian's libmp3lame writes it (bench/lame-identity.sh checks
# that; bench/RESULTS.md has the flags tried and what each gave).
#
# When the build cannot be had (no source, no compiler, a failed build), one
# line on standard error says so and Debian's own ffmpeg is printed instead:
# the service always has an ffmpeg. When only LAME cannot be built, one line
# says so and the lean ffmpeg links Debian's libmp3lame.
#
#   SILKBRIDGE_FFMPEG_CACHE   folder of cached builds (default /var/cache/silkbridge,
#                             or ~/.cache/silkbridge when that is not writable)
#   SILKBRIDGE_LEAN_FFMPEG=0  print Debian's ffmpeg without building anything
#   SILKBRIDGE_LEAN_LAME=0    link Debian's libmp3lame instead of our own build
#                             (the yardstick of bench/lame-identity.sh)
#   SILKBRIDGE_LAME_LEVEL     the x86-64 level LAME is built for (default
#                             x86-64-v2, or x86-64 on a machine without it)
set -euo pipefail

# Everything the service's ffmpeg calls can meet: the voice and music formats
# users upload (read by the decoders ffmpeg prefers for them, so the samples
# match Debian's build), raw PCM in, MP3/WAV/PCM and Opus in Ogg out, and the
# filters ffmpeg inserts by itself for resampling and channel mixing.
readonly CONFIGURE_OPTIONS=(
  --disable-everything --disable-autodetect --disable-network
  --disable-doc --disable-debug --disable-ffplay --disable-ffprobe
  --disable-avdevice --disable-swscale --disable-postproc
  --enable-static --disable-shared --extra-ldflags=-static --pkg-config-flags=--static
  --enable-libmp3lame --enable-libopus
  --enable-protocol=file,pipe
  --enable-demuxer=mp3,wav,w64,ogg,matroska,mov,aac,flac,amr,amrnb,amrwb,aiff,caf,pcm_s16le
  --enable-decoder=mp1,mp1float,mp2,mp2float,mp3,mp3float,'pcm_*',adpcm_ima_wav,adpcm_ms,adpcm_ima_qt,gsm,gsm_ms,opus,vorbis,aac,aac_latm,flac,alac,amrnb,amrwb
  --enable-parser=mpegaudio,aac,aac_latm,flac,opus,vorbis,amr,gsm
  --enable-encoder=libmp3lame,libopus,pcm_s16le
  --enable-muxer=mp3,wav,pcm_s16le,ogg,opus
  --enable-filter=abuffer,abuffersink,aformat,anull,aresample,atrim
)
# LAME at -O3 for x86-64-v2 (SSE4.2, which every x86-64 server of the last
# fifteen years has), without ever contracting a*b+c into one fused
# multiply-add: FMA rounds once where Debian's build rounds twice, and that
# changes MP3 bytes (so does -ffast-math). x86-64-v3 (AVX2) with FMA kept apart
# is no faster than v2, so the build need not be tied to the machine's level.
readonly LAME_CFLAGS=(-O3 -ffp-contract=off)
# Debian's libopus-dev brings the static libopus.a that the Opus encoder links.
readonly BUILD_TOOLS=(gcc libc6-dev make nasm libmp3lame-dev libopus-dev dpkg-dev xz-utils)

debian_ffmpeg=$(command -v ffmpeg || true)
[[ -z "$debian_ffmpeg" ]] || debian_ffmpeg=$(readlink -f "$debian_ffmpeg")
log=/dev/null

# The one line of a failure; the service then runs Debian's ffmpeg.
fall_back() {
  local where=""
  [[ "$log" != /dev/null ]] && where=" (log: $log)"
  if [[ -z "$debian_ffmpeg" ]]; then
    echo "lean ffmpeg: $1$where; Debian's ffmpeg is not installed either" >&2
    exit 1
  fi
  echo "lean ffmpeg: $1$where; using Debian's $debian_ffmpeg" >&2
  echo "$debian_ffmpeg"
  exit 0
}

if [[ "${SILKBRIDGE_LEAN_FFMPEG:-1}" == 0 ]]; then
  [[ -n "$debian_ffmpeg" ]] || fall_back "asked for Debian's ffmpeg"
  echo "$debian_ffmpeg"
  exit 0
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The source version of the installed package, or else of the one apt would
# install (an image's build stage need not install ffmpeg itself).
source_version_of() {
  if installed "$1"; then
    dpkg-query -W -f='${source:Version}' "$1"
    return
  fi
  local candidate source
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  [[ -n "$candidate" && "$candidate" != "(none)" ]] || return 0
  source=$(apt-cache show "$1=$candidate" | sed -n 's/^Source: .*(\(.*\))$/\1/p' | head -n 1)
  echo "${source:-$candidate}"
}

source_version=$(source_version_of ffmpeg)
[[ -n "$source_version" ]] || fall_back "apt knows no ffmpeg package"
lame_version=$(source_version_of libmp3lame-dev)
# Our own LAME only on x86-64: elsewhere Debian's compiler contracts FMA by
# default, and a build that does not would not write Debian's bytes.
own_lame=${SILKBRIDGE_LEAN_LAME:-1}
[[ $(uname -m) == x86_64 ]] || own_lame=0
machine_level() {
  if /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q 'x86-64-v2 (supported'; then
    echo x86-64-v2
  else
    echo x86-64
  fi
}
lame_level=${SILKBRIDGE_LAME_LEVEL:-$(machine_level)}
lame_recipe="lame $lame_version"
[[ "$own_lame" == 0 ]] || lame_recipe="$lame_recipe built with ${LAME_CFLAGS[*]} -march=$lame_level"
opus_recipe="opus $(source_version_of libopus-dev)"
recipe=$(printf '%s\n' "${CONFIGURE_OPTIONS[@]}" "$lame_recipe" "$opus_recipe")
key="ffmpeg-${source_version#*:}-$(sha256sum <<<"$recipe" | cut -c1-12)"

cache_root=${SILKBRIDGE_FFMPEG_CACHE:-/var/cache/silkbridge}
if ! mkdir -p "$cache_root" 2>/dev/null || [[ ! -w "$cache_root" ]]; then
  [[ -z "${SILKBRIDGE_FFMPEG_CACHE:-}" ]] || fall_back "cannot write the cache folder $cache_root"
  cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/silkbridge"
  mkdir -p "$cache_root" 2>/dev/null || fall_back "cannot write the cache folder $cache_root"
fi
cache_root=$(cd "$cache_root" && pwd)
built="$cache_root/$key/ffmpeg"
if [[ -x "$built" ]]; then
  echo "$built"
  exit 0
fi

# One build per key at a time: whoever comes second waits and uses it.
exec 9>"$cache_root/$key.lock"
if ! flock -n 9; then
  echo "lean ffmpeg: waiting for the build another setup started" >&2
  flock 9
fi
if [[ -x "$built" ]]; then
  echo "$built"
  exit 0
fi

work=$(mktemp -d "$cache_root/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
log="$cache_root/$key.log"
: >"$log"
echo "lean ffmpeg: building our own ffmpeg ${source_version#*:} once (a few minutes; log: $log)" >&2

install_build_tools() {
  local missing=() package
  for package in "${BUILD_TOOLS[@]}"; do
    installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  [[ $(id -u) == 0 ]] || { echo "not root; missing: ${missing[*]}"; return 1; }
  export DEBIAN_FRONTEND=noninteractive
  local apt=(apt-get -o DPkg::Lock::Timeout=900 -y -q --no-install-recommends)
  "${apt[@]}" install "${missing[@]}" || { "${apt[@]}" update && "${apt[@]}" install "${missing[@]}"; }
}

# The machine's Debian archive entries, as source entries. deb822 paragraphs
# keep every field (keys included), only their type changes.
write_private_sources() {
  local apt_dir=$1 file
  mkdir -p "$apt_dir/sources.list.d"
  : >"$apt_dir/sources.list"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*debian.*)$/deb-src \1/p' "$file" >>"$apt_dir/sources.list"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)URIs:[^\n]*debian/ && !/(^|\n)Enabled:[[:space:]]*no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
}

# apt checks the files against the signed archive index, and dpkg-source
# unpacks them with Debian's patches applied.
fetch_source() {
  local apt_dir="$work/apt" download="$work/download"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$download"
  write_private_sources "$apt_dir"
  cat "$apt_dir/sources.list" "$apt_dir"/sources.list.d/* 2>/dev/null
  # apt downloads as its unprivileged user when it can reach the folders.
  chmod 755 "$work" "$apt_dir"
  if [[ $(id -u) == 0 ]] && id _apt >/dev/null 2>&1; then chown _apt "$download" "$apt_dir/lists/partial"; fi
  local apt=(apt-get -q
    -o Dir::Etc::SourceList="$apt_dir/sources.list"
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Acquire::Retries=2)
  # Entries without source indexes only warn; what counts is the download.
  "${apt[@]}" update || true
  (cd "$download" && "${apt[@]}" source --download-only "ffmpeg=$source_version") &&
    dpkg-source -x "$download"/ffmpeg_*.dsc "$work/source" || return 1
  [[ "$own_lame" == 0 ]] ||
    (cd "$download" && "${apt[@]}" source --download-only "lame=$lame_version") ||
    echo "no LAME source"
}

# A static libmp3lame in $work/lame, as ffmpeg's configure looks for it. Only
# the library and the MP3 decoder it links are built; the flags replace
# Debian's -O2 -g and hardening.
build_lame() {
  dpkg-source -x "$work"/download/lame_*.dsc "$work/lame-source" || return 1
  cd "$work/lame-source" || return 1
  env -u CPPFLAGS -u LDFLAGS -u CC CFLAGS="${LAME_CFLAGS[*]} -march=$lame_level" nice -n 10 \
    ./configure --disable-shared --enable-static --disable-frontend --disable-rpath || return 1
  nice -n 10 make -j"$(nproc)" -C mpglib && nice -n 10 make -j"$(nproc)" -C libmp3lame || return 1
  install -D -m 644 libmp3lame/.libs/libmp3lame.a "$work/lame/lib/libmp3lame.a" &&
    install -D -m 644 include/lame.h "$work/lame/include/lame/lame.h"
}

build() {
  local revision=${source_version##*-} lame_options=()
  [[ ! -f "$work/lame/lib/libmp3lame.a" ]] ||
    lame_options=(--extra-cflags="-I$work/lame/include" --extra-ldflags="-L$work/lame/lib")
  mkdir -p "$work/build" && cd "$work/build" || return 1
  # Flags from the caller's environment could change the arithmetic.
  if ! env -u CFLAGS -u CPPFLAGS -u LDFLAGS -u CC nice -n 10 \
    "$work/source/configure" "${CONFIGURE_OPTIONS[@]}" "${lame_options[@]}" \
    --extra-version="$revision-silkbridge"; then
    tail -n 30 ffbuild/config.log
    return 1
  fi
  nice -n 10 make -j"$(nproc)" ffmpeg && ./ffmpeg -hide_banner -version
}

install_build_tools >>"$log" 2>&1 || fall_back "cannot install the build tools"
fetch_source >>"$log" 2>&1 || fall_back "cannot fetch the ffmpeg $source_version source from the Debian archive"
started=$SECONDS
if [[ "$own_lame" != 0 ]] && ! (build_lame) >>"$log" 2>&1; then
  echo "lean ffmpeg: our own LAME build failed (log: $log); linking Debian's libmp3lame" >&2
  rm -rf "$work/lame"
fi
(build) >>"$log" 2>&1 || fall_back "the build failed"
mkdir "$work/result"
cp "$work/build/ffmpeg" "$work/result/ffmpeg"
mv -T "$work/result" "$cache_root/$key"
echo "lean ffmpeg: built in $((SECONDS - started)) s: $built" >&2
echo "$built"
