#!/bin/sh
# JPEG, PNG and AVIF files whose headers ask for more than their bytes give, or that were cut short.
# Made with ImageMagick (plasma pictures), libjpeg-turbo's cjpeg, libheif's heif-enc and a few lines of Python that
# patch a frame header's size or cut a file; run in this folder.
set -e
tmp=$(mktemp -d)
/usr/bin/convert -size 96x96 -seed 3 plasma:fractal "$tmp/small.ppm"
/usr/bin/convert -size 320x240 -seed 9 plasma:fractal "$tmp/photo.ppm"
printf '0;\n1;\n2;\n' > "$tmp/scans.txt"
cjpeg -scans "$tmp/scans.txt" -outfile "$tmp/multiscan.jpg" "$tmp/small.ppm"
cjpeg -progressive -outfile "$tmp/progressive.jpg" "$tmp/small.ppm"
cjpeg -quality 75 -outfile jpeg-photo.jpg "$tmp/photo.ppm"
cjpeg -quality 75 -progressive -outfile jpeg-photo-progressive.jpg "$tmp/photo.ppm"
/usr/bin/convert -size 32x200 -seed 4 plasma:fractal -depth 8 png-photo.png
/usr/bin/convert -size 64x48 -seed 5 plasma:fractal -depth 8 "$tmp/av.png"
heif-enc -A -q 50 "$tmp/av.png" -o "$tmp/av.avif" >/dev/null
python3 - "$tmp" <<'PY'
import struct, sys, zlib
tmp = sys.argv[1]
def frame_size(src, dst, width, height):
    b = bytearray(open(src, 'rb').read())
    at = 2
    while b[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + (b[at + 2] << 8 | b[at + 3])
    b[at + 5:at + 9] = struct.pack('>HH', height, width)
    open(dst, 'wb').write(b)
frame_size(tmp + '/multiscan.jpg', 'jpeg-multiscan-65500.jpg', 65500, 65500)
frame_size(tmp + '/multiscan.jpg', 'jpeg-multiscan-30000x20000.jpg', 30000, 20000)
frame_size(tmp + '/progressive.jpg', 'jpeg-progressive-20000.jpg', 20000, 20000)
def cut(src, dst, fraction):
    b = open(src, 'rb').read()
    open(dst, 'wb').write(b[:int(len(b) * fraction)])
cut('jpeg-photo.jpg', 'jpeg-photo-cut.jpg', 0.6)
cut('jpeg-photo-progressive.jpg', 'jpeg-photo-progressive-cut.jpg', 0.6)
cut('png-photo.png', 'png-photo-cut.png', 0.5)
b = bytearray(open(tmp + '/av.avif', 'rb').read())
at = b.find(b'mdat')
for i in range(at + 12, min(len(b), at + 200)):
    b[i] ^= 0x5A
open('avif-damaged.avif', 'wb').write(b)
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
ihdr = chunk(b'IHDR', struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0))
data = chunk(b'IDAT', zlib.compress(b'\0' + b'\x80' * 12))
open('png-claims-100000.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + ihdr + data + chunk(b'IEND', b''))
ihdr = chunk(b'IHDR', struct.pack('>IIBBBBB', 30000, 20000, 8, 2, 0, 0, 0))
open('png-claims-30000x20000.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + ihdr + data + chunk(b'IEND', b''))
PY
rm -rf "$tmp"
