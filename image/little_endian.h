// The little-endian fields of the ZEV and TGA headers and the TGA footer.
#ifndef ZEV_IMAGE_LITTLE_ENDIAN_H
#define ZEV_IMAGE_LITTLE_ENDIAN_H

// The field whose low byte is bytes[0]: 0..65535.
inline int ReadLittle16(const unsigned char *bytes)
{
    return bytes[0] | (bytes[1] << 8);
}

// The 32-bit field whose low byte is bytes[0]: 0..4294967295.
inline unsigned long ReadLittle32(const unsigned char *bytes)
{
    return (unsigned long)bytes[0] | (unsigned long)bytes[1] << 8 | (unsigned long)bytes[2] << 16 |
           (unsigned long)bytes[3] << 24;
}

// Stores the low 16 bits of value, low byte first.
inline void WriteLittle16(unsigned char *bytes, int value)
{
    bytes[0] = (unsigned char)(value & 0xFF);
    bytes[1] = (unsigned char)((value >> 8) & 0xFF);
}

#endif
