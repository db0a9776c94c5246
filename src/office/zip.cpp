/*
 * Finds parts in a ZIP archive by name and unpacks them, and builds new archives from parts.
 * Opening works from the back: the end record gives the place and entry count of the central
 * directory, which is walked once into a list. Reading looks a name up in that list, charges the
 * declared size to the archive's budget, follows the entry to its local header and checks the
 * unpacked bytes against the directory's CRC-32. The byte readers check no bounds themselves, so a
 * header is range-checked before its fields are read. Writing lays out local headers with their
 * data, then the directory, then the end record.
 */
#include "office/zip.hpp"

#include <zlib.h>

#include <algorithm>

#include "office/utf8.hpp"

namespace office {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndBytes = 22;
// The end record is 22 bytes plus a comment whose length is a 16-bit field, so its signature
// starts at most 65,557 bytes before the end of the archive.
constexpr size_t kEndSearch = 22 + 65535;
constexpr size_t kDirectoryFixedBytes = 46;
constexpr size_t kLocalFixedBytes = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// ZIP numbers are little-endian: the bytes 34 12 read as 0x1234. The casts through uint8_t keep a
// byte above 0x7F from being sign-extended where char is signed. The caller must know that `at +
// 1` lies inside `b`.
uint16_t u16_at(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint16_t>(static_cast<uint8_t>(b[at + 1])) << 8));
}

uint32_t u32_at(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16_at(b, at)) | (static_cast<uint32_t>(u16_at(b, at + 2)) << 16);
}

// Whether `length` bytes from `offset` lie within `size` bytes; written so that nothing can wrap.
bool within(size_t size, size_t offset, size_t length) {
  // The order matters: `size - offset` would wrap if the offset were larger. With size 100, offset
  // 90 and length 20, the 10 bytes left are too few.
  return offset <= size && length <= size - offset;
}

bool same_name(std::string_view stored, std::string_view wanted) {
  if (stored.size() != wanted.size()) return false;
  // Only A to Z are folded, so the bytes of non-ASCII characters must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < stored.size(); ++i)
    if (lower(stored[i]) != lower(wanted[i])) return false;
  return true;
}

uint32_t crc_of(std::string_view bytes) {
  return static_cast<uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                       static_cast<z_size_t>(bytes.size())));
}

// A raw deflate stream that must end and produce exactly `size` bytes. The buffer grows with
// what the stream actually produces, never past `size`, so a small archive that only claims a
// large part costs what it really holds.
std::optional<std::string> inflate_exactly(std::string_view data, size_t size) {
  z_stream z{};
  // Negative window bits select raw deflate data, as ZIP stores it. Such a stream carries no
  // checksum, so `extract` compares the CRC-32 afterwards.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  std::string out;
  // Starts at four times the input, at least 65,536 bytes, capped by `size`. For 10,000 bytes of
  // input and a declared 200,000, the buffer grows from 65,536 to 131,072 and then 200,000.
  out.resize(std::min(size, std::max<size_t>(65536, data.size() * 4)));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  size_t fed = 0;
  size_t produced = 0;
  for (;;) {
    // zlib counts in 32 bits: input and output go in slices it can count.
    if (z.avail_in == 0 && fed < data.size()) {
      z.avail_in = static_cast<uInt>(std::min<size_t>(data.size() - fed, 1u << 30));
      fed += z.avail_in;
    }
    if (produced == out.size() && out.size() < size) out.resize(std::min(size, out.size() * 2));
    char scratch = 0;
    // For a declared size of 0 this holds on the first pass already, yet the stream must still be
    // run to reach its end mark.
    bool at_limit = produced == size;
    // At the declared size one more byte of room shows whether the stream would go on.
    z.next_out = at_limit ? reinterpret_cast<Bytef*>(&scratch)
                          : reinterpret_cast<Bytef*>(out.data() + produced);
    size_t room = at_limit ? 1 : std::min<size_t>(out.size() - produced, 1u << 30);
    z.avail_out = static_cast<uInt>(room);
    int status = inflate(&z, Z_NO_FLUSH);
    size_t made = room - z.avail_out;
    if (at_limit && made > 0) return std::nullopt;
    produced += made;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) return std::nullopt;  // damaged, or cut short (Z_BUF_ERROR)
  }
  // The stream ended properly but gave fewer bytes than the directory declared.
  if (produced != size) return std::nullopt;
  out.resize(produced);
  return out;
}

// Low byte first, the counterpart of `u16_at`. Through `put32`, the local signature comes out as
// the bytes 50 4B 03 04.
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string deflate_raw(std::string_view bytes) {
  z_stream z{};
  // Level 6, a raw stream (no zlib header), the default memory level and strategy.
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out;
  // The bound lets a single Z_FINISH call do the work without an output loop; `total_out` then
  // gives the length to keep.
  out.resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::optional<Zip> Zip::open(std::string_view bytes) {
  const size_t size = bytes.size();
  if (size < kMinArchiveBytes || size > kMaxArchiveBytes) return std::nullopt;

  const size_t lowest = size > kEndSearch ? size - kEndSearch : 0;
  std::optional<size_t> end;
  // The minimum size keeps the start from wrapping, and testing for `lowest` before the decrement
  // lets the scan stop at 0. An archive of 100,000 bytes is searched from 99,978 down to 34,443.
  for (size_t at = size - kEndBytes;; --at) {
    if (u32_at(bytes, at) == kEndSignature) {
      end = at;
      break;
    }
    if (at == lowest) break;
  }
  if (!end) return std::nullopt;

  const size_t count = u16_at(bytes, *end + 10);
  const size_t directory_size = u32_at(bytes, *end + 12);
  const uint32_t directory_offset = u32_at(bytes, *end + 16);
  // An offset of all ones is the ZIP64 mark that the real value stands in another record, which is
  // not read here. The count is checked before `reserve` uses it.
  if (count > kMaxEntries || directory_offset == 0xFFFFFFFF) return std::nullopt;
  // Measured against the end record, not the archive size, because the directory has to finish
  // before that record starts.
  if (!within(*end, directory_offset, directory_size)) return std::nullopt;

  std::vector<Entry> entries;
  entries.reserve(count);
  size_t at = directory_offset;
  for (size_t i = 0; i < count; ++i) {
    if (!within(size, at, kDirectoryFixedBytes)) return std::nullopt;
    if (u32_at(bytes, at) != kDirectorySignature) return std::nullopt;
    const uint16_t flags = u16_at(bytes, at + 8);
    const size_t name_length = u16_at(bytes, at + 28);
    const size_t extra_length = u16_at(bytes, at + 30);
    const size_t comment_length = u16_at(bytes, at + 32);
    if (!within(size, at + kDirectoryFixedBytes, name_length)) return std::nullopt;
    // Bit 0 marks an encrypted entry. It is left out of the list, but `at` still has to move past
    // it.
    if ((flags & 1) == 0) {
      Entry e;
      e.name = lossy_utf8(bytes.substr(at + kDirectoryFixedBytes, name_length));
      std::replace(e.name.begin(), e.name.end(), '\\', '/');
      e.method = u16_at(bytes, at + 10);
      e.crc32 = u32_at(bytes, at + 16);
      e.compressed_size = u32_at(bytes, at + 20);
      e.uncompressed_size = u32_at(bytes, at + 24);
      e.local_header_offset = u32_at(bytes, at + 42);
      entries.push_back(std::move(e));
    }
    at += kDirectoryFixedBytes + name_length + extra_length + comment_length;
  }
  return Zip(bytes, std::move(entries));
}

std::optional<std::string> Zip::read(std::string_view name, size_t max_size) {
  // Only the first match counts: if it turns out damaged, a later entry of the same name is not
  // tried.
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return same_name(e.name, name); });
  if (found == entries_.end()) return std::nullopt;
  if (found->uncompressed_size > std::min(max_size, kMaxPartBytes)) return std::nullopt;
  // What a read may inflate is spent before inflating, whether the part then reads well or not.
  if (found->uncompressed_size > inflate_budget_) return std::nullopt;
  // The check above keeps this unsigned value from wrapping. Five parts of 50,331,648 bytes leave
  // 16,777,216, so a sixth of that size is refused.
  inflate_budget_ -= found->uncompressed_size;
  return extract(*found);
}

std::optional<std::string> Zip::extract(const Entry& e) const {
  const size_t size = bytes_.size();
  const size_t header = e.local_header_offset;
  if (!within(size, header, kLocalFixedBytes)) return std::nullopt;
  if (u32_at(bytes_, header) != kLocalSignature) return std::nullopt;
  // The name and extra lengths come from the local header, since its extra field may differ in
  // length from the directory's copy. The sizes come from the directory entry.
  const size_t data =
      header + kLocalFixedBytes + u16_at(bytes_, header + 26) + u16_at(bytes_, header + 28);
  if (!within(size, data, e.compressed_size)) return std::nullopt;
  std::string_view stored = bytes_.substr(data, e.compressed_size);

  std::optional<std::string> out;
  if (e.method == kStored) {
    if (e.compressed_size != e.uncompressed_size) return std::nullopt;
    out = std::string(stored);
  } else if (e.method == kDeflated) {
    out = inflate_exactly(stored, e.uncompressed_size);
  }
  // An unsupported method leaves `out` empty and ends here too.
  if (!out || crc_of(*out) != e.crc32) return std::nullopt;
  return out;
}

std::string write_zip(const std::vector<ZipPart>& parts) {
  std::string out;
  std::string directory;
  for (const ZipPart& part : parts) {
    const std::string packed = deflate_raw(part.bytes);
    const uint32_t crc = crc_of(part.bytes);
    // Taken before the local header is appended, because the directory entry must point at that
    // header's signature.
    const auto offset = static_cast<uint32_t>(out.size());
    const auto name_length = static_cast<uint32_t>(part.name.size());

    put32(out, kLocalSignature);
    put16(out, 20);      // version needed to extract
    put16(out, 0x0800);  // names in UTF-8
    put16(out, kDeflated);
    put16(out, 0);       // modification time
    put16(out, 0x0021);  // 1 January 1980
    put32(out, crc);
    put32(out, static_cast<uint32_t>(packed.size()));
    put32(out, static_cast<uint32_t>(part.bytes.size()));
    put16(out, name_length);
    put16(out, 0);  // extra field
    out += part.name;
    out += packed;

    put32(directory, kDirectorySignature);
    put16(directory, 20);  // version made by
    put16(directory, 20);  // version needed to extract
    put16(directory, 0x0800);
    put16(directory, kDeflated);
    put16(directory, 0);
    put16(directory, 0x0021);
    put32(directory, crc);
    put32(directory, static_cast<uint32_t>(packed.size()));
    put32(directory, static_cast<uint32_t>(part.bytes.size()));
    put16(directory, name_length);
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk number start
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += part.name;
  }
  // Taken before the directory is appended. With no parts the result is the bare 22-byte end
  // record, which `Zip::open` accepts as an archive without entries.
  const auto directory_offset = static_cast<uint32_t>(out.size());
  const auto count = static_cast<uint32_t>(parts.size());
  out += directory;
  put32(out, kEndSignature);
  put16(out, 0);  // number of this disk
  put16(out, 0);  // disk where the directory starts
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);  // comment
  return out;
}

}  // namespace office
