/*
 * Keeps one process-wide map from a key of mip flag, sRGB flag, level and path to a shared texture
 * entry, guarded by TextureCacheMutex. GetTexture looks paths up with both flags false and level
 * 0. On a miss it loads through the device and stores either the entry or an empty pointer, so a
 * failed path is answered from the map afterwards. EvictTexture removes an entry once only the
 * cache and one holder own it, and the entry's destructor then frees the texture and views.
 */
#include "graphics/image/texture_cache.h"

#include "foundation/locks.h"
#include "foundation/mutex.h"
#include "graphics/direct3d.h"

TextureCache_t TextureCache;

namespace {

// FNV-1a over the bytes: XOR each byte in, then multiply by the 64-bit prime. An empty range
// returns the offset basis unchanged.
std::uint64_t Fnv1a(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The level goes from unsigned to signed 32 bits, so the key built here compares equal to one
// built in GetTexture for the same fields.
TextureKey_t KeyOf(const TextureEntry_t& entry) {
  return {entry.fullMipChain, entry.sRGB, static_cast<std::int32_t>(entry.level), entry.path};
}

}  // namespace

TextureEntry_t::~TextureEntry_t() {
  delete texture;
  // The texture is deleted in any case, but views are released only while GraphicsDevice exists.
  if (GraphicsDevice) {
    if (renderTarget) GraphicsDevice->ReleaseRenderTargetView(&renderTarget);
    if (view) GraphicsDevice->ReleaseShaderResourceView(&view);
  }
}

std::size_t TextureKeyHash::operator()(const TextureKey_t& key) const {
  // The bytes are taken low first by shifting, so the hash does not depend on the host's byte
  // order.
  const std::uint8_t level[4] = {
      static_cast<std::uint8_t>(key.level), static_cast<std::uint8_t>(key.level >> 8),
      static_cast<std::uint8_t>(key.level >> 16), static_cast<std::uint8_t>(key.level >> 24)};
  const std::uint8_t fullMipChain = key.fullMipChain ? 1 : 0;
  const std::uint8_t sRGB = key.sRGB ? 1 : 0;
  return static_cast<std::size_t>(Fnv1a(key.path.data(), key.path.size()) + Fnv1a(level, sizeof(level)) +
                                  Fnv1a(&fullMipChain, 1) + Fnv1a(&sRGB, 1));
}

void GetTexture(SharedPointer<TextureEntry_t>* out, Graphics::Device_t* device, const std::string& path) {
  // The lock is held through the load as well, so two callers asking for the same new path cannot
  // both load it.
  LOCK lock(&TextureCacheMutex);
  const TextureKey_t key{false, false, 0, path};
  auto found = TextureCache.find(key);
  if (found != TextureCache.end()) {
    *out = found->second;
    return;
  }
  // Without a device nothing is attempted, so nothing is remembered.
  if (!device) {
    *out = nullptr;
    return;
  }

  SharedPointer<TextureEntry_t> entry(new TextureEntry_t());
  entry->loadAttempted = true;
  entry->path = path;
  entry->level = 0;
  entry->sRGB = false;
  entry->fullMipChain = false;
  // When the texture was made but the load still failed, the entry is dropped on return and its
  // destructor deletes that texture.
  const bool loaded = device->CreateTextureFromFile(path, &entry->texture, &entry->view, true, false);
  entry->drawView = entry->view;
  if (entry->texture) {
    D3D11_TEXTURE2D_DESC desc{};
    entry->texture->GetDesc(&desc);
    entry->width = desc.Width;
    entry->height = desc.Height;
  } else {
    entry->width = entry->height = 0;
  }

  if (loaded) {
    // The entry's fields were set to the lookup key's values, so this key equals it and
    // EvictTexture's KeyOf will find it.
    TextureCache.emplace(KeyOf(*entry), entry);
    *out = entry;
  } else {
    TextureCache.emplace(key, SharedPointer<TextureEntry_t>());
    *out = nullptr;
  }
}

void EvictTexture(SharedPointer<TextureEntry_t>& holder) {
  if (!holder) return;
  LOCK lock(&TextureCacheMutex);
  // Any other count leaves the entry alone: with more owners it is still in use elsewhere.
  if (holder.UseCount() != 2) return;
  auto found = TextureCache.find(KeyOf(*holder));
  // Only the holder's own entry: a second holder of an entry that is no longer cached must not drop the one that
  // replaced it.
  if (found != TextureCache.end() && found->second.Get() == holder.Get()) TextureCache.erase(found);
}
