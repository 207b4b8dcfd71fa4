/*
 * Packs and unpacks byte strings in memory with zlib.
 */
#include "Deflate.h"

#include <zlib.h>

std::string deflated(std::string_view plain) {
    // The worst case for this input; compress2 replaces it with the bytes really written, hence
    // the resize.
    uLongf size = compressBound(plain.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(plain.data()), plain.size(), Z_BEST_COMPRESSION);
    packed.resize(size);
    return packed;
}

std::optional<std::string> inflated(std::string_view packed, std::size_t maxSize) {
    // The buffer is exactly maxSize bytes, so zlib itself fails a stream that unpacks to more.
    std::string plain(maxSize, '\0');
    uLongf size = plain.size();
    if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                   reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK)
        return std::nullopt;
    plain.resize(size);
    return plain;
}
