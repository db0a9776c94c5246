/*
 * Checks the archive reader and writer on bytes built in memory. Archives come from ZipBuilder,
 * which writes whatever field values it is given, or from write_zip; some tests then patch single
 * fields at fixed offsets. Zip::open refuses an archive whose directory does not add up, while
 * read refuses single entries and leaves the others readable. The inflation allowance belongs to
 * one opened Zip and is used up across its reads, so the order of reads matters in the test of the
 * limits.
 */
#include "office/zip.hpp"

#include <gtest/gtest.h>

#include "office/zip_builder.hpp"

using office::Zip;
using office::ZipPart;
using namespace office_test;

namespace {

// The caller's maximum for reads where it should not be what decides: it equals the reader's own
// limit for one part.
constexpr size_t kAny = office::kMaxPartBytes;

// Just the 22-byte end record. The count is only a claim, as the directory's size and offset are
// both 0.
std::string only_end_record(uint32_t count = 0) {
  std::string out;
  ZipBuilder::end_record(out, count, 0, 0);
  return out;
}

// A stored entry named "a" whose archive is exactly `size` bytes long.
std::string stored_archive_of_size(size_t size) {
  // Local header and name, directory record and name, then the end record: 31 + 47 + 22 = 100
  // bytes. A size below 100 would wrap around in the unsigned subtraction.
  const size_t overhead = (30 + 1) + (46 + 1) + 22;
  ZipBuilder b;
  b.stored("a", std::string(size - overhead, 'x'));
  return b.finish();
}

// Whether bytes that live only for this call open.
bool opens(std::string_view bytes) {
  // Only the yes or no leaves this function, so callers can pass a temporary string such as
  // largest + "!".
  return Zip::open(bytes).has_value();
}

}  // namespace

TEST(ZipOpen, SizeAndEndRecordBounds) {
  const std::string end_only = only_end_record();
  auto empty = Zip::open(end_only);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries().empty());
  EXPECT_FALSE(empty->read("xl/workbook.xml", kAny));
  // Without its first byte the record is 21 bytes long and its signature is broken.
  EXPECT_FALSE(opens(only_end_record().substr(1)));

  std::string largest = stored_archive_of_size(office::kMaxArchiveBytes);
  ASSERT_EQ(largest.size(), office::kMaxArchiveBytes);
  auto opened = Zip::open(largest);
  ASSERT_TRUE(opened);
  // The 100 bytes are the headers, names and end record that stored_archive_of_size counts as
  // overhead.
  EXPECT_EQ(opened->read("a", kAny)->size(), largest.size() - 100);
  EXPECT_FALSE(opens(largest + "!"));

  // The end record is looked for in the last 22 + 65,535 bytes, however the comment is marked.
  std::string archive = stored_archive_of_size(200);
  // With 65,535 bytes behind it the end record starts exactly where the search window does; one
  // more byte pushes its start outside. The comment length in the record stays 0 in both cases.
  EXPECT_TRUE(opens(archive + std::string(65535, ' ')));
  EXPECT_FALSE(opens(archive + std::string(65536, ' ')));
}

TEST(ZipOpen, DirectoriesThatDoNotAddUpAreRefused) {
  ZipBuilder two;
  two.stored("a.xml", "<a/>");
  two.stored("b.xml", "<b/>");
  const std::string good = two.finish();
  ASSERT_TRUE(Zip::open(good));
  // The end record has no comment, so it is the last 22 bytes. Within it the patches below use the
  // entry count at 10, the directory size at 12 and the directory offset at 16.
  const size_t end = good.size() - 22;
  const uint32_t directory_offset = read32(good, end + 16);

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // One more than the 5,000 entries that CountsUpToTheLimitOpen opens.
  cases.push_back({"5,001 entries counted", only_end_record(5001)});
  {
    std::string b = good;
    patch16(b, end + 10, 3);  // counts one entry more than the directory holds
    cases.push_back({"truncated central directory", b});
  }
  {
    std::string b = good;
    patch32(b, end + 16, 0xFFFFFFFF);
    cases.push_back({"ZIP64 marker as the directory offset", b});
  }
  {
    std::string b = good;
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like a place inside the archive. The
    // sum has to be made in a wider type to be refused.
    patch32(b, end + 16, 0xFFFFFFF0);
    patch32(b, end + 12, 0x20);  // offset plus size wraps around in 32 bits
    cases.push_back({"directory offset and size that overflow", b});
  }
  {
    std::string b = good;
    patch32(b, end + 12, read32(b, end + 12) + 1);
    cases.push_back({"directory running into the end record", b});
  }
  {
    std::string b = good;
    // Offset 28 of a directory record is the length of its name; 65,535 is far more than this
    // small archive holds.
    patch16(b, directory_offset + 28, 0xFFFF);
    cases.push_back({"name past the end of the archive", b});
  }
  {
    std::string b = good;
    patch32(b, directory_offset, 0x04034b50);
    cases.push_back({"wrong header signature", b});
  }
  {
    std::string b = good;
    // Puts the directory 8 bytes before the end record. With size 0 that range fits, but only 30
    // bytes remain, fewer than the 46 of one directory record.
    patch32(b, end + 16, static_cast<uint32_t>(good.size()) - 30);
    patch32(b, end + 12, 0);
    cases.push_back({"directory entries past the end", b});
  }
  for (const auto& c : cases) EXPECT_FALSE(Zip::open(c.bytes)) << c.what;
}

TEST(ZipOpen, CountsUpToTheLimitOpen) {
  std::vector<ZipPart> parts;
  for (int i = 0; i < 5000; ++i) parts.push_back({"p" + std::to_string(i), ""});
  const std::string archive = office::write_zip(parts);
  auto zip = Zip::open(archive);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->entries().size(), 5000u);
  // An empty part reads as an empty string, which is different from the missing value of a failed
  // read.
  EXPECT_EQ(zip->read("p4999", kAny), "");
}

TEST(ZipRead, NamesMatchWithoutCaseAndWithEitherSlash) {
  ZipBuilder b;
  b.deflate("XL/Workbook.XML", "<workbook/>");
  b.stored("xl\\worksheets\\sheet1.xml", "<worksheet/>");
  b.stored("xl/workbook.xml", "the second entry of that name is never tried");
  b.stored(
      "bad\xff"
      "name",
      "x");
  std::string archive = b.finish();
  auto zip = Zip::open(archive);
  ASSERT_TRUE(zip);
  // The name matches the first and third entries once case is ignored; the earlier one in the
  // directory wins.
  EXPECT_EQ(zip->read("xl/workbook.xml", kAny), "<workbook/>");
  EXPECT_EQ(zip->read("xl/worksheets/sheet1.xml", kAny), "<worksheet/>");
  EXPECT_EQ(zip->entries()[1].name, "xl/worksheets/sheet1.xml");
  // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD. Index 3 also shows that the
  // duplicate name before it is still listed.
  EXPECT_EQ(zip->entries()[3].name, "bad\xef\xbf\xbdname");
  EXPECT_FALSE(zip->read("xl/workbook.xm", kAny));
  EXPECT_FALSE(zip->read("xl/workbook.xml", 5)) << "larger than the caller's maximum";
}

TEST(ZipRead, EntriesThatLieGiveNothing) {
  const std::string plain = "<sst>shared strings</sst>";
  const std::string packed = deflated(plain);
  ZipBuilder b;
  // Writes a fresh local entry for the data and a directory entry with the given claims. Each call
  // changes as little as it can from the "good" entry, so that a refusal points to the lie in its
  // name.
  auto add = [&](const char* name, std::string_view data, uint16_t method, uint32_t checksum,
                 size_t compressed, size_t uncompressed, uint16_t flags = 0) {
    uint32_t at = b.local(name, data);
    b.central({name, at, method, checksum, static_cast<uint32_t>(compressed),
               static_cast<uint32_t>(uncompressed), flags});
  };
  add("good", packed, 8, crc(plain), packed.size(), plain.size());
  // The checksum is that of the shortened text, so it agrees with the declared size. Only the 25th
  // byte coming out of a stream declared as 24 gives the entry away.
  add("one byte more than declared", packed, 8, crc(plain.substr(0, plain.size() - 1)),
      packed.size(), plain.size() - 1);
  add("fewer bytes than declared", packed, 8, crc(plain), packed.size(), plain.size() + 1);
  add("bad checksum", packed, 8, crc(plain) ^ 1, packed.size(), plain.size());
  add("stored sizes differ", plain, 0, crc(plain), plain.size(), plain.size() - 1);
  add("method 12", packed, 12, crc(plain), packed.size(), plain.size());
  // The first bits of 0xFF announce a block type that deflate reserves, so inflation fails at
  // once.
  add("damaged stream", std::string(packed.size(), '\xff'), 8, crc(plain), packed.size(),
      plain.size());
  add("stream cut short", packed.substr(0, packed.size() / 2), 8, crc(plain), packed.size() / 2,
      plain.size());
  // Bit 0 of the flags marks encryption. Data, sizes and checksum are all right, so the flag alone
  // must hide the entry.
  add("encrypted", plain, 0, crc(plain), plain.size(), plain.size(), 1);
  add("declared above 48 MiB", packed, 8, crc(plain), packed.size(), office::kMaxPartBytes + 1);
  add("data past the end", packed, 8, crc(plain), 0xFFFFFFFF, plain.size());
  b.central({"local header past the end", 0xFFFFFFF0, 8, crc(plain),
             static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(plain.size()), 0});
  b.central({"local header on the directory", 0, 0, 0, 0, 0, 0});
  std::string archive = b.finish();
  // The last entry's local header offset points at its own directory record.
  const size_t last_record = archive.size() - 22 - (46 + 29);
  // The record's position is known only once the archive is finished, hence the patch. 46 + 29 is
  // the length of the last record with its name, and 42 is where it keeps the local header offset.
  // The reader then finds a directory signature where a local one belongs.
  patch32(archive, last_record + 42, static_cast<uint32_t>(last_record));

  auto zip = Zip::open(archive);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->read("good", kAny), plain);
  for (const auto& e : zip->entries()) {
    if (e.name == "good") continue;
    EXPECT_FALSE(zip->read(e.name, kAny)) << e.name;
  }
  // The loop above cannot cover this entry, because entries() does not list it.
  EXPECT_FALSE(zip->read("encrypted", kAny)) << "an encrypted entry reads as missing";
  for (const auto& e : zip->entries()) EXPECT_NE(e.name, "encrypted");
}

TEST(ZipRead, ABombStopsAtThePartAndTheArchiveLimits) {
  // One local entry of 40 MiB of zeros, deflated to a few kilobytes, under many directory names.
  const size_t part = 40u << 20;
  const std::string zeros(part, '\0');
  const std::string packed = deflated(zeros);
  const uint32_t checksum = crc(zeros);
  ZipBuilder b;
  uint32_t at = b.local("slide", packed);
  const size_t fitting = office::kMaxInflatedPerArchive / part;
  // Runs to fitting inclusive, which makes one entry more than the allowance can hold. They all
  // share one local entry, so the archive stays small.
  for (size_t i = 0; i <= fitting; ++i)
    b.central({"part" + std::to_string(i), at, 8, checksum, static_cast<uint32_t>(packed.size()),
               static_cast<uint32_t>(part), 0});
  b.stored("small", "still readable");
  // The same stream declared at 10 MiB: inflation stops at the declared size.
  b.central(
      {"declared smaller", at, 8, checksum, static_cast<uint32_t>(packed.size()), 10u << 20, 0});
  const std::string archive = b.finish();
  auto zip = Zip::open(archive);
  ASSERT_TRUE(zip);
  // Read first, while the allowance is untouched, so the refusal comes from the entry itself. The
  // loop after it shows that the refused read still leaves room for all the fitting parts.
  EXPECT_FALSE(zip->read("declared smaller", kAny));
  for (size_t i = 0; i < fitting; ++i) {
    auto read = zip->read("part" + std::to_string(i), kAny);
    ASSERT_TRUE(read) << i;
    EXPECT_EQ(read->size(), part);
  }
  EXPECT_FALSE(zip->read("part" + std::to_string(fitting), kAny))
      << "past what one archive may inflate";
  // A stored entry needs no inflation, so it can be read even after the allowance has refused a
  // part.
  EXPECT_EQ(zip->read("small", kAny), "still readable");

  // A new archive, a new allowance.
  auto again = Zip::open(archive);
  EXPECT_TRUE(again->read("part" + std::to_string(fitting), kAny));
}

TEST(ZipWrite, LayoutOfTwoParts) {
  const std::string a = "<a>first</a>";
  const std::string b = "";
  std::string archive = office::write_zip({{"a.xml", a}, {"b.xml", b}});

  const std::string packed_a = deflated(a, 6);
  // Where the second local entry starts: a 30-byte header, the 5 bytes of "a.xml" and the
  // compressed size, which the header keeps at offset 18.
  const size_t local_a = 30 + 5 + read32(archive, 18);
  ASSERT_EQ(read32(archive, 0), 0x04034b50u);
  EXPECT_EQ(read16(archive, 4), 20u);
  // Bit 11 of the flags says that the name is UTF-8.
  EXPECT_EQ(read16(archive, 6), 0x0800u);
  EXPECT_EQ(read16(archive, 8), 8u);
  EXPECT_EQ(read16(archive, 10), 0u);
  // The date 1980-01-01 in DOS form: year 0 since 1980, month 1 shifted left by 5, plus day 1,
  // which is 33. With the time at 0, the output does not depend on the clock.
  EXPECT_EQ(read16(archive, 12), 0x21u);
  EXPECT_EQ(read32(archive, 14), crc(a));
  EXPECT_EQ(archive.substr(30 + 5, read32(archive, 18)), packed_a);
  EXPECT_EQ(read32(archive, 22), a.size());
  EXPECT_EQ(archive.substr(30, 5), "a.xml");
  ASSERT_EQ(read32(archive, local_a), 0x04034b50u);
  EXPECT_EQ(archive.substr(local_a + 30, 5), "b.xml");
  // Deflate needs 10 bits for an empty text, a 3-bit block header and a 7-bit end code, which
  // round up to 2 bytes.
  EXPECT_EQ(read32(archive, local_a + 18), 2u) << "an empty part is deflated too";
  const size_t locals = local_a + 30 + 5 + 2;

  const size_t end = archive.size() - 22;
  EXPECT_EQ(read32(archive, end), 0x06054b50u);
  EXPECT_EQ(read16(archive, end + 8), 2u);
  EXPECT_EQ(read16(archive, end + 10), 2u);
  EXPECT_EQ(read32(archive, end + 16), locals);
  EXPECT_EQ(read32(archive, end + 12), 2 * (46 + 5));
  EXPECT_EQ(read32(archive, locals), 0x02014b50u);
  EXPECT_EQ(read32(archive, locals + 42), 0u);
  // The second directory record starts 46 + 5 bytes after the first and must point to the second
  // local entry.
  EXPECT_EQ(read32(archive, locals + 46 + 5 + 42), local_a);

  auto zip = Zip::open(archive);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->read("a.xml", kAny), a);
  EXPECT_EQ(zip->read("b.xml", kAny), b);
}
