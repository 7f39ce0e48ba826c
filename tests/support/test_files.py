"""The two headers built byte by byte, for the Python tests (the C++ tests
have the same in test_files.h): ZEV's five bytes and TGA's eighteen, sizes
16-bit little-endian."""


def zev_header(width, height, depth):
    """Width, height, depth."""
    return bytes([width & 255, width >> 8, height & 255, height >> 8, depth])


def tga_header(width, height, depth, image_type=2, descriptor=0, image_id=b""):
    """No colour map; the image ID follows the header. Descriptor bit 5 (0x20)
    puts the first row at the top, bit 4 (0x10) the first column at the
    right."""
    return bytes([len(image_id), 0, image_type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  width & 255, width >> 8, height & 255, height >> 8, depth, descriptor]) + image_id
