// stb_image, the peer the loads are compared with: its TGA and PNG readers.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#include "stb_image.h"
