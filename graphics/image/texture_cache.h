// The texture cache: every image the interface shows is loaded once per path and shared through SharedPointer.
// A path that failed to load is remembered and not tried again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/shared_pointer.h"
#include "graphics/graphics.h"

// A cached image texture. Held only through SharedPointer; the last owner releases the texture and its views.
struct TextureEntry_t {
  TextureEntry_t() = default;
  TextureEntry_t(const TextureEntry_t&) = delete;
  TextureEntry_t& operator=(const TextureEntry_t&) = delete;
  ~TextureEntry_t();

  ID3D11ShaderResourceView* view = nullptr;      // made by CreateTextureFromFile
  ID3D11ShaderResourceView* drawView = nullptr;  // the view to bind; the same as view after loading, no reference
  ID3D11RenderTargetView* renderTarget = nullptr;  // never set by the loader
  Graphics::Texture2D_t* texture = nullptr;        // owned
  std::string path;                                // UTF-8, as given to GetTexture
  std::uint32_t level = 0;
  bool sRGB = false;
  bool fullMipChain = false;
  std::uint32_t width = 0;  // from the texture's description; 0 when loading failed
  std::uint32_t height = 0;
  bool loadAttempted = false;
};

struct TextureKey_t {
  bool fullMipChain = false;
  bool sRGB = false;
  std::int32_t level = 0;
  std::string path;

  bool operator==(const TextureKey_t&) const = default;
};

// The sum (mod 2^64) of four FNV-1a 64-bit hashes: of the path's bytes, of level's four bytes (little-endian), of
// the fullMipChain byte and of the sRGB byte.
struct TextureKeyHash {
  std::size_t operator()(const TextureKey_t& key) const;
};

// Guarded by TextureCacheMutex. An empty value records a path that failed to load.
using TextureCache_t = std::unordered_map<TextureKey_t, SharedPointer<TextureEntry_t>, TextureKeyHash>;
extern TextureCache_t TextureCache;

// *out receives the shared entry of the path, loading it through device slot 16 on first use, or an empty pointer
// when the file could not be loaded now or earlier. Holds TextureCacheMutex (a leaf lock) throughout.
void GetTexture(SharedPointer<TextureEntry_t>* out, Graphics::Device_t* device, const std::string& path);

// Drops the holder's entry from the cache when the cache and this holder are its only owners, so that the caller's
// release that follows frees the texture. An empty holder is left alone.
void EvictTexture(SharedPointer<TextureEntry_t>& holder);
