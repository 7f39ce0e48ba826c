// stb_image, the peer the loads are compared with: its TGA reader only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include "stb_image.h"
