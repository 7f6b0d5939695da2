// Image files decoded ahead of their first use. Start-up names the pictures its first frame shows before the window
// exists; each is decoded on a thread of its own while the window and the device are made, and the first
// ReadImageFile of that path takes the pixels instead of reading the file then.
#pragma once

#include <string>

#include "graphics/image/image_readers.h"

// Starts decoding path (PNG, TGA or JPEG by its extension) unless it is already pending.
void PrefetchImageFile(const std::string& path);

// PNG, TGA or JPEG by the path's extension (ReadPng, ReadTga, ReadJpeg); false for any other extension. A pending
// prefetch of path is taken, waiting for its decode when that still runs; when the prefetch failed the file is read
// again, so a failure is the reader's own. On false the image is empty.
bool ReadImageFile(const std::string& path, DecodedImage_t& image);
