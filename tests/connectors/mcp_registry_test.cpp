// The registry of the user's tool servers: the checks of each record, the list as a whole, the
// servers named by id or name, and what the public list shows (never a token).

#include "connectors/mcp/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mcp::McpManager;
using mcp::McpServerConfig;
using models::AppError;

// Checks the rules for tool-server records and the list that McpManager keeps of them. A record is
// read from JSON, validated on its own and then taken in by configure, which accepts a list as a
// whole or leaves the old one in place. Each accepted list raises the generation by one, and work
// begun under an older generation is turned away with cancelled. Lookups by id or name return the
// record with its token, while the public list tells only whether a token is set.
constexpr std::string_view kId = "0b7c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

// The defaults form a valid record, so a case names just the fields it wants to break.
McpServerConfig server(std::string id = std::string(kId), std::string name = "Docs",
                       std::string url = "https://tools.example.com/mcp", std::string token = "") {
  return McpServerConfig{std::move(id), std::move(name), std::move(url), std::move(token)};
}

std::string id_of(int i) {
  // An id has 36 characters, 24 fixed ones and 12 digits, so 40 bytes hold it with its closing
  // zero. For example, id_of(7) ends in 000000000007.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012d", i);
  return buffer;
}

McpManager manager() {
  auto made = McpManager::create(nullptr);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_TRUE(made);
  return *made;
}

TEST(McpServerRecord, ChecksInOrder) {
  // Ids need their hyphens and no braces, but may be in capitals or all zeros. Names may have
  // spaces around them but not consist of them. Plain http passes for loopback hosts, with
  // LocalHost matched in any case, while localhost.example.com shows that a matching prefix is not
  // enough. A user part, a bare "?" and a fragment are refused even over https, with the same
  // error as plain http. A token may have a space inside but not at its end.
  struct Case {
    McpServerConfig record;
    std::string_view error;  // empty: accepted
  } cases[] = {
      {server(), ""},
      {server("0B7C1C9E-3F7A-4C55-9A51-2A4F3C1D9E10"), ""},
      {server("00000000-0000-0000-0000-000000000000"), ""},
      {server("0b7c1c9e3f7a4c559a512a4f3c1d9e10"), mcp::kBadId},
      {server("{0b7c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10}"), mcp::kBadId},
      {server(std::string(kId), "   "), mcp::kBadName},
      {server(std::string(kId), "  Docs  "), ""},
      {server(std::string(kId), std::string(120, 'a')), ""},
      {server(std::string(kId), std::string(121, 'a')), mcp::kBadName},
      {server(std::string(kId),
              [] {
                // Each of these characters takes 3 bytes in UTF-8, so the name is 360 bytes long
                // and still accepted: the limit of 120 counts characters, not bytes.
                std::string s;
                for (int i = 0; i < 120; ++i) s += "文";
                return s;
              }()),
       ""},
      {server(std::string(kId), "Do\tcs"), mcp::kBadName},
      {server(std::string(kId), "Docs", "http://127.0.0.5:9000/x"), ""},
      {server(std::string(kId), "Docs", "http://[::1]:9/mcp"), ""},
      {server(std::string(kId), "Docs", "http://LocalHost/mcp"), ""},
      {server(std::string(kId), "Docs", "http://tools.example.com/mcp"), mcp::kInsecureUrl},
      {server(std::string(kId), "Docs", "http://localhost.example.com/mcp"), mcp::kInsecureUrl},
      {server(std::string(kId), "Docs", "https://user@tools.example.com/mcp"), mcp::kInsecureUrl},
      {server(std::string(kId), "Docs", "https://tools.example.com/mcp?"), mcp::kInsecureUrl},
      {server(std::string(kId), "Docs", "https://tools.example.com/mcp#top"), mcp::kInsecureUrl},
      {server(std::string(kId), "Docs", "ftp://tools.example.com/mcp"), mcp::kInsecureUrl},
      {server(std::string(kId), "Docs", "not a url"), mcp::kBadUrl},
      {server(std::string(kId), "Docs", "https://tools.example.com/\x01"), mcp::kBadUrl},
      {server(std::string(kId), "Docs", "https://" + std::string(2'050, 'a')), mcp::kBadUrl},
      {server(std::string(kId), "Docs", "mailto:someone"), mcp::kNoHost},
      {server(std::string(kId), "Docs", "https://t.example.com/mcp", "tok en"), ""},
      {server(std::string(kId), "Docs", "https://t.example.com/mcp", "token "), mcp::kBadToken},
      {server(std::string(kId), "Docs", "https://t.example.com/mcp", "token\n"), mcp::kBadToken},
      {server(std::string(kId), "Docs", "https://t.example.com/mcp", std::string(8'193, 't')),
       mcp::kBadToken},
      // The first failing check decides.
      {server("bad", "", "http://x"), mcp::kBadId},
  };
  for (const auto& c : cases) {
    auto checked = c.record.validate();
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.record.id << " " << c.record.name << " " << c.record.url << ": "
                           << checked.error().message;
    } else {
      ASSERT_FALSE(checked) << c.record.url;
      EXPECT_EQ(checked.error(), AppError::bad_request(c.error)) << c.record.url;
    }
  }
}

TEST(McpServerRecord, ReadsOnlyItsFourKeys) {
  auto read = [](std::string_view text) {
    auto v = models::json::parse(text);
    EXPECT_TRUE(v);
    // Reading checks the keys and not the values: "a", "b" and "c" are read without complaint,
    // though validate would refuse such an id.
    return McpServerConfig::from_json(*v, "");
  };
  auto plain = read(R"({"id":"a","name":"b","url":"c"})");
  ASSERT_TRUE(plain);
  // A missing token reads as empty, but an explicit null is refused, as is a key that is not
  // known.
  EXPECT_EQ(plain->bearerToken, "");
  EXPECT_FALSE(read(R"({"id":"a","name":"b","url":"c","bearerToken":null})"));
  EXPECT_FALSE(read(R"({"id":"a","name":"b","url":"c","headers":{}})"));
  EXPECT_FALSE(read(R"({"id":"a","name":"b"})"));
}

TEST(McpRegistry, ConfigureReplacesTheListOrNothing) {
  McpManager m = manager();
  EXPECT_EQ(m.generation(), 0u);
  ASSERT_TRUE(m.configure({}));
  EXPECT_EQ(m.generation(), 1u);
  EXPECT_EQ(m.public_list(), (models::json::Sorted{{"servers", models::json::Sorted::array()}}));

  std::vector<McpServerConfig> many;
  // Exactly 32 servers, each with an id of its own, are the most that a list may hold.
  for (int i = 0; i < 32; ++i) many.push_back(server(id_of(i), "S" + std::to_string(i)));
  ASSERT_TRUE(m.configure(many));
  EXPECT_EQ(m.generation(), 2u);
  // The 33rd record is valid by itself, so the count alone is at fault.
  many.push_back(server(id_of(32)));
  EXPECT_EQ(m.configure(many).error(), AppError::bad_request(mcp::kTooManyServers));
  // Even a list of bad records over the count is refused by its count.
  EXPECT_EQ(m.configure(std::vector<McpServerConfig>(33, server("bad"))).error(),
            AppError::bad_request(mcp::kTooManyServers));

  // Ids compare byte for byte: case differences are different ids.
  EXPECT_EQ(m.configure({server(), server()}).error(), AppError::bad_request(mcp::kDuplicateIds));
  std::string upper(kId);
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(m.configure({server(), server(upper, "Other")}));
  // One bad record is enough to refuse the list, even with a good one before it.
  EXPECT_EQ(m.configure({server(), server("x")}).error(), AppError::bad_request(mcp::kBadId));
  // Three lists were accepted, the empty one, the 32 servers and the pair; the four refused ones
  // left the generation as it was.
  EXPECT_EQ(m.generation(), 3u);
}

TEST(McpRegistry, ServersAreNamedByIdOrByOneName) {
  McpManager m = manager();
  ASSERT_TRUE(m.configure({server(id_of(1), "Docs", "https://a.example.com/mcp", "secret-1"),
                           server(id_of(2), "Mail")}));
  // Spaces around the name and its case are ignored, so "  DOCS " finds "Docs".
  auto by_name = m.snapshot("  DOCS ");
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->server.id, id_of(1));
  EXPECT_EQ(by_name->server.bearerToken, "secret-1");
  EXPECT_EQ(by_name->generation, 1u);
  EXPECT_EQ(m.server(id_of(2))->name, "Mail");

  // "Docs" and " docs " are the same name for a lookup. The list is still accepted, since only ids
  // must differ, but the shared name no longer picks a server and gives the same error as an
  // unknown one. The ids still work.
  ASSERT_TRUE(m.configure({server(id_of(1), "Docs"), server(id_of(2), " docs ")}));
  EXPECT_EQ(m.snapshot("docs").error(), AppError::bad_request(mcp::kNotConfigured));
  EXPECT_EQ(m.server("docs").error(), AppError::bad_request(mcp::kNotConfigured));
  EXPECT_TRUE(m.snapshot(id_of(2)));
  EXPECT_EQ(m.snapshot("nothing").error(), AppError::bad_request(mcp::kNotConfigured));
}

TEST(McpRegistry, ThePublicListShowsCountsAndNeverTokens) {
  McpManager m = manager();
  ASSERT_TRUE(m.configure({server(id_of(1), "Docs", "https://a.example.com/mcp", "secret-1"),
                           server(id_of(2), "Mail")}));
  // Kept to play the part of work that began before the settings change further down.
  const uint64_t g = m.generation();
  ASSERT_TRUE(m.record_tool_count(g, id_of(1), 7));
  const std::string text = models::json::dump(m.public_list());
  // The full text fixes the sorted keys, the null for a server not yet counted, and hasBearerToken
  // as the one trace of a token.
  EXPECT_EQ(text,
            R"({"servers":[{"hasBearerToken":true,"id":")" + id_of(1) +
                R"(","name":"Docs","toolCount":7,"url":"https://a.example.com/mcp"},)"
                R"({"hasBearerToken":false,"id":")" +
                id_of(2) +
                R"(","name":"Mail","toolCount":null,"url":"https://tools.example.com/mcp"}]})");
  EXPECT_EQ(text.find("secret"), std::string::npos);

  // A count of an older generation is not recorded, and a new configuration clears counts.
  ASSERT_TRUE(m.configure({server(id_of(1), "Docs")}));
  // g is 1 and the list now has generation 2, so the count is refused although the id is still
  // configured.
  EXPECT_EQ(m.record_tool_count(g, id_of(1), 3).error(), AppError::cancelled());
  EXPECT_EQ(m.check_generation(g).error(), AppError::cancelled());
  EXPECT_TRUE(m.check_generation(m.generation()));
  EXPECT_TRUE(m.public_list()["servers"][0]["toolCount"].is_null());
}

}  // namespace
