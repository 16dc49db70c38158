# shellcheck shell=bash
# make_tone SECONDS FILE: a 440 Hz tone, mono at 24000 Hz, the rate the
# conversions run at. FILE.pcm is the raw s16le samples; any other extension
# (.mp3, .wav, .ogg) is those samples through ffmpeg.
make_tone() {
  local seconds=$1 file=$2
  local pcm=$file
  [[ "$file" == *.pcm ]] || pcm="$file.tone.pcm"
  python3 -c 'import math, struct, sys
n = int(float(sys.argv[1]) * 24000)
sys.stdout.buffer.write(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 24000))) for i in range(n)))' \
    "$seconds" >"$pcm"
  [[ "$pcm" == "$file" ]] && return
  ffmpeg -nostdin -loglevel error -y -f s16le -ar 24000 -ac 1 -i "$pcm" "$file"
  rm -f "$pcm"
}
