#!/bin/sh
# Seeds of the jpeg_file target: small JPEG files of every kind libjpeg reads, written by
# libjpeg-turbo's cjpeg and ImageMagick from a 16 × 12 plasma picture. Run from fuzz/.
set -e
out=corpus/jpeg_file
tmp=$(mktemp -d)
/usr/bin/convert -size 16x12 -seed 2 plasma:fractal -depth 8 "$tmp/in.ppm"
/usr/bin/convert "$tmp/in.ppm" -colorspace Gray "$tmp/grey.pgm"
printf '0;\n1;\n2;\n' > "$tmp/scans.txt"
cjpeg -outfile $out/baseline.jpg "$tmp/in.ppm"
cjpeg -progressive -outfile $out/progressive.jpg "$tmp/in.ppm"
cjpeg -scans "$tmp/scans.txt" -outfile $out/three-scans.jpg "$tmp/in.ppm"
cjpeg -sample 1x1 -restart 1B -outfile $out/restarts-444.jpg "$tmp/in.ppm"
cjpeg -arithmetic -outfile $out/arithmetic.jpg "$tmp/in.ppm"
cjpeg -outfile $out/grey.jpg "$tmp/grey.pgm"
/usr/bin/convert "$tmp/in.ppm" -colorspace CMYK -quality 90 $out/cmyk.jpg
# An Exif block naming orientation 6 (a TIFF structure of one entry) after the start marker.
python3 - $out/baseline.jpg $out/exif-orientation-6.jpg <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
tiff = b'MM' + struct.pack('>HI', 42, 8) + struct.pack('>H', 1) + struct.pack('>HHIHH', 0x0112, 3, 1, 6, 0) + b'\0' * 4
block = b'Exif\0\0' + tiff
open(sys.argv[2], 'wb').write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(block) + 2) + block + jpeg[2:])
PY
cp ../tests/data/formats/hostile/jpeg-multiscan-30000x20000.jpg ../tests/data/formats/hostile/jpeg-progressive-20000.jpg $out/
rm -rf "$tmp"
