"""zevconv's output byte for byte against ZEV and TGA files built here, and
run-length TGA files whose packets cross row ends, which the peers do not
write."""
import interop_common as common
from interop_common import PICTURE, InteropCase, opaque, grey, tga_bytes, zev_bytes

# Each source file and the picture it holds once loaded.
SOURCES = [
    ("zev", 32, zev_bytes(PICTURE, 32), PICTURE),
    ("zev", 24, zev_bytes(PICTURE, 24), opaque(PICTURE)),
    ("zev", 8, zev_bytes(PICTURE, 8), grey(PICTURE)),
    ("tga", 32, tga_bytes(PICTURE, 32), PICTURE),
    ("tga", 24, tga_bytes(PICTURE, 24), opaque(PICTURE)),
]
TARGETS = [("zev", 32, zev_bytes), ("zev", 24, zev_bytes), ("zev", 8, zev_bytes),
           ("tga", 32, tga_bytes), ("tga", 24, tga_bytes), ("tga", 8, tga_bytes)]


class WrittenBytes(InteropCase):
    def test_every_source_to_every_target_depth(self):
        for source_kind, source_depth, source_data, loaded in SOURCES:
            source = self.write("in%d.%s" % (source_depth, source_kind), source_data)
            for kind, depth, build in TARGETS:
                with self.subTest(source="%s %d" % (source_kind, source_depth),
                                  target="%s %d" % (kind, depth)):
                    written = self.zevconv(source, self.path("out." + kind), depth)
                    self.assertEqual(written.hex(" "), build(loaded, depth).hex(" "))


def rle_file(picture, depth, top_first, packets, image_id=b""):
    """A type 10 TGA of picture whose packets have the given (is_run, count)
    in file order; a run packet repeats the first of its pixels."""
    rows = picture if top_first else picture[::-1]
    pixels = [p for row in rows for p in row]
    body = bytearray()
    pos = 0
    for is_run, count in packets:
        span = pixels[pos:pos + count]
        assert len(span) == count
        if is_run:
            assert all(p == span[0] for p in span), "a run packet needs equal pixels"
            body.append(128 + count - 1)
            body += common.tga_pixel(span[0], depth)
        else:
            body.append(count - 1)
            body += b"".join(common.tga_pixel(p, depth) for p in span)
        pos += count
    assert pos == len(pixels)
    return common.tga_header(len(picture[0]), len(picture), depth, 10,
                             (0x20 if top_first else 0) | (8 if depth == 32 else 0),
                             image_id) + bytes(body)


def runs_across_rows(top_first):
    """A picture with equal pixels around row ends in file order, and packets
    that cut across every row end: runs over the ends of the first and third
    file rows, a literal packet over the end of the second and fourth."""
    picture = [row[:] for row in PICTURE]
    rows = picture if top_first else picture[::-1]  # file order
    rows[0][5:7] = [rows[0][5]] * 2
    rows[1][0:2] = [rows[0][5]] * 2      # run over file row end 0/1: 4 pixels
    rows[3][0:2] = [rows[2][6]] * 2      # run over file row end 2/3: 3 pixels
    packets = [(False, 5), (True, 4), (False, 11), (True, 3), (False, 12)]
    return picture, packets


class RunLengthAcrossRows(InteropCase):
    def test_packets_crossing_row_ends(self):
        for depth in (24, 32):
            for top_first in (False, True):
                with self.subTest(depth=depth, top_first=top_first):
                    picture, packets = runs_across_rows(top_first)
                    data = rle_file(picture, depth, top_first, packets, b"crossing!!")
                    self.assertEqual(common.rle_packets(data), packets)
                    got = self.decode(self.write("rle.tga", data))
                    expected = picture if depth == 32 else opaque(picture)
                    self.assertPictureEqual(got, expected, "%d-bit RLE" % depth)


if __name__ == "__main__":
    common.main()
