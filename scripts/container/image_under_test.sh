# shellcheck shell=bash
# Sourced by the scripts that try the container image: its name, the way
# into a network namespace of the test's own, and the audio to send it.
# Environment: SILKBRIDGE_IMAGE (default localhost/silkbridge:latest).
lib="$(cd "$(dirname "${BASH_SOURCE[0]}")/../lib" && pwd)"
source "$lib/own_network.sh"
source "$lib/podman_quiet.sh"
source "$lib/tone.sh"

image=${SILKBRIDGE_IMAGE:-localhost/silkbridge:latest}
export SILKBRIDGE_IMAGE=$image

# For a test of the image that scripts/image-test.sh built: outside, podman's
# settings, the PACKAGES and the image, which must exist; then the script runs
# again in a network namespace of its own, without podman's systemd noise.
enter_image_test_network() {  # NAME "PACKAGE..." the script's arguments
  local name=$1 packages=$2
  shift 2
  if outside_own_network; then
    source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
    # shellcheck disable=SC2086 # a list of package names
    "$(dirname "${BASH_SOURCE[0]}")/../install-packages.sh" $packages
    podman image exists "$image" || { echo "$name: no image $image (run scripts/image-test.sh)" >&2; exit 1; }
  fi
  enter_own_network "$@"
  drop_podman_systemd_noise
}

# Sets $silk, $mp3 and $seconds: real speech from ../shared when it is
# there, otherwise a tone of SECONDS made in FOLDER as tone.mp3, with $silk
# empty (its SILK form is for the service under test to make).
pick_test_audio() {  # ROOT FOLDER SECONDS
  local samples="$1/../shared/samples/generated"
  if [[ -f "$samples/cmn-8s-tencent.silk" && -f "$samples/cmn-8s-24000hz-1ch.mp3" ]]; then
    silk="$samples/cmn-8s-tencent.silk" mp3="$samples/cmn-8s-24000hz-1ch.mp3" seconds=8
  else
    make_tone "$3" "$2/tone.mp3"
    silk= mp3="$2/tone.mp3" seconds=$3
  fi
}
