#!/usr/bin/env bash
# Regenerates the demo play-root's media (needs ffmpeg; not part of the build).
# The playlist itself is written by hand in the layout the app saves.
set -euo pipefail
cd "$(dirname "$0")/../demo/play-root"
video() {  # video NAME FILTER CRF
  ffmpeg -v error -y -f lavfi -i "$2" -t 3 -c:v libx264 -pix_fmt yuv420p -preset veryslow -crf "$3" \
    -movflags +faststart -an "videos/$1"
}
image() {  # image NAME FILTER
  ffmpeg -v error -y -f lavfi -i "$2" -frames:v 1 "images/$1"
}
video intro.mp4 "testsrc2=size=320x180:rate=15" 35
video loop.mp4 "mandelbrot=size=320x180:rate=15" 35
video attract.mp4 "life=size=320x180:rate=15:mold=10:ratio=0.3:death_color=#1e3a8a:life_color=#60a5fa" 45
image menu.png "color=c=#2563eb:s=320x180,drawtext=text='Menu':fontcolor=white:fontsize=48:x=(w-tw)/2:y=(h-th)/2"
image thanks.png "color=c=#92400e:s=320x180,drawtext=text='Thank you':fontcolor=white:fontsize=40:x=(w-tw)/2:y=(h-th)/2"
image backdrop.jpg "gradients=size=320x180:seed=7"
