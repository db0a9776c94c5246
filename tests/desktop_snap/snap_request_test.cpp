/*
 * Checks how a SnapRequest is decoded from JSON, given as an object or as an array of its values
 * in order, and pins the exact error texts for wrong input.
 */
#include "desktop/snap/snap_request.hpp"

#include <gtest/gtest.h>

namespace {

using desktop::snap::SnapRequest;

template <class Record>
models::json::Read<Record> read(std::string_view text) {
  auto value = models::json::parse(text);
  EXPECT_TRUE(value) << text;
  return Record::from_json(*value, "");
}

TEST(SnapRequest, ReadsAnObjectOrAnArrayOfItsValues) {
  auto snap = read<SnapRequest>(R"({"x":10.5,"y":20})");
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->x, 10.5);
  EXPECT_EQ(snap->y, 20);
  EXPECT_EQ(snap->target, "");
  auto listed = read<SnapRequest>(R"([1, 2, "OK button"])");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->target, "OK button");
  EXPECT_EQ(read<SnapRequest>(R"({"x":1})").error().text(), "missing field `y`");
  // A field error starts with the field's path, here z; a missing field is reported against the
  // whole object, whose path is empty, so it has none.
  EXPECT_EQ(read<SnapRequest>(R"({"x":1,"y":2,"target":"t","z":0})").error().text(),
            "z: unknown field `z`");
  EXPECT_EQ(read<SnapRequest>(R"([1])").error().text(),
            "invalid length 1, expected struct SnapRequest with 3 elements");
  EXPECT_FALSE(read<SnapRequest>(R"([1, 2, "t", 4])"));
  EXPECT_FALSE(read<SnapRequest>(R"({"x":"1","y":2})"));
}

}  // namespace
