#!/usr/bin/env bash
# Prints the absolute path of the ffmpeg that the service's working directory
# links as ./ffmpeg. For now that is Debian's own ffmpeg.
set -euo pipefail
command -v ffmpeg
