#pragma once
// Archives put together field by field, so that a test can make one that lies: sizes, methods,
// checksums, flags and offsets are whatever the test says, and several directory entries may
// point at one local entry.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace office_test {

inline void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void patch32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void patch16(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t read32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}
inline uint32_t read16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}

inline uint32_t crc(std::string_view bytes) {
  return static_cast<uint32_t>(
      crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// A raw deflate stream (no zlib header) of `plain`.
inline std::string deflated(std::string_view plain, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct DirectoryEntry {
  std::string name;
  uint32_t local_offset = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t flags = 0;
};

class ZipBuilder {
 public:
  // A local entry holding `data` as stored; its offset.
  uint32_t local(std::string_view name, std::string_view data) {
    auto offset = static_cast<uint32_t>(bytes_.size());
    put32(bytes_, 0x04034b50);
    bytes_.append(22, '\0');  // version, flags, method, time, date, CRC-32 and sizes: unread
    put16(bytes_, static_cast<uint32_t>(name.size()));
    put16(bytes_, 0);
    bytes_ += name;
    bytes_ += data;
    return offset;
  }
  void central(DirectoryEntry e) { directory_.push_back(std::move(e)); }

  // A stored entry that tells the truth.
  void stored(std::string_view name, std::string_view plain) {
    uint32_t at = local(name, plain);
    auto n = static_cast<uint32_t>(plain.size());
    central({std::string(name), at, 0, crc(plain), n, n, 0});
  }
  // A deflated entry that tells the truth.
  void deflate(std::string_view name, std::string_view plain) {
    std::string packed = deflated(plain);
    uint32_t at = local(name, packed);
    central({std::string(name), at, 8, crc(plain), static_cast<uint32_t>(packed.size()),
             static_cast<uint32_t>(plain.size()), 0});
  }

  // The archive: local entries, the directory, and an end record counting `count` entries
  // (the directory's own count unless given).
  std::string finish(std::optional<uint32_t> count = std::nullopt) const {
    std::string out = bytes_;
    auto directory_offset = static_cast<uint32_t>(out.size());
    for (const DirectoryEntry& e : directory_) {
      put32(out, 0x02014b50);
      put16(out, 20);
      put16(out, 20);
      put16(out, e.flags);
      put16(out, e.method);
      put16(out, 0);
      put16(out, 0x21);
      put32(out, e.crc);
      put32(out, e.compressed_size);
      put32(out, e.uncompressed_size);
      put16(out, static_cast<uint32_t>(e.name.size()));
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      put32(out, 0);
      put32(out, e.local_offset);
      out += e.name;
    }
    auto directory_size = static_cast<uint32_t>(out.size() - directory_offset);
    end_record(out, count.value_or(static_cast<uint32_t>(directory_.size())), directory_size,
               directory_offset);
    return out;
  }

  static void end_record(std::string& out, uint32_t count, uint32_t size, uint32_t offset) {
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, size);
    put32(out, offset);
    put16(out, 0);
  }

 private:
  std::string bytes_;
  std::vector<DirectoryEntry> directory_;
};

}  // namespace office_test
