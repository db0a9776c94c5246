/*
 * Sorts an app into a dictation category by its bundle identifier or executable name. The
 * identifier is trimmed and lowered, compared whole with a table of known apps, and only then
 * tested against prefixes. Nothing is kept between calls, and whatever matches neither table is
 * `other`.
 */
#include "dictation/apps/category.hpp"

#include <array>
#include <utility>

#include "models/text.hpp"

namespace dictation::apps {

namespace {

using C = Category;

// Compared in this order; the first equal entry decides.
constexpr std::array<std::pair<std::string_view, Category>, 58> kKnownApps{{
    {"com.apple.MobileSMS", C::messages},
    {"net.whatsapp.WhatsApp", C::messages},
    {"desktop.WhatsApp", C::messages},
    {"ru.keepcoder.Telegram", C::messages},
    {"org.telegram.desktop", C::messages},
    {"com.facebook.archon", C::messages},
    {"org.whispersystems.signal-desktop", C::messages},
    {"com.tinyspeck.slackmacgap", C::teamChat},
    {"com.microsoft.teams2", C::teamChat},
    {"com.microsoft.teams", C::teamChat},
    {"com.hnc.Discord", C::teamChat},
    {"com.apple.mail", C::email},
    {"com.microsoft.Outlook", C::email},
    {"com.readdle.smartemail-Mac", C::email},
    {"com.superhuman.electron", C::email},
    {"com.mimestream.Mimestream", C::email},
    {"com.apple.TextEdit", C::documents},
    {"com.apple.Notes", C::documents},
    {"com.apple.iWork.Pages", C::documents},
    {"com.microsoft.Word", C::documents},
    {"notion.id", C::documents},
    {"md.obsidian", C::documents},
    {"com.microsoft.VSCode", C::code},
    {"com.microsoft.VSCodeInsiders", C::code},
    {"com.todesktop.230313mzl4w4u92", C::code},
    {"com.exafunction.windsurf", C::code},
    {"dev.zed.Zed", C::code},
    {"com.apple.dt.Xcode", C::code},
    {"com.sublimetext.4", C::code},
    {"com.panic.Nova", C::code},
    {"com.apple.Terminal", C::terminal},
    {"com.googlecode.iterm2", C::terminal},
    {"dev.warp.Warp-Stable", C::terminal},
    {"com.mitchellh.ghostty", C::terminal},
    {"net.kovidgoyal.kitty", C::terminal},
    {"org.alacritty", C::terminal},
    {"com.github.wez.wezterm", C::terminal},
    {"slack.exe", C::teamChat},
    {"ms-teams.exe", C::teamChat},
    {"discord.exe", C::teamChat},
    {"whatsapp.exe", C::messages},
    {"telegram.exe", C::messages},
    {"outlook.exe", C::email},
    {"olk.exe", C::email},
    {"thunderbird.exe", C::email},
    {"winword.exe", C::documents},
    {"notepad.exe", C::documents},
    {"obsidian.exe", C::documents},
    {"notion.exe", C::documents},
    {"code.exe", C::code},
    {"cursor.exe", C::code},
    {"windsurf.exe", C::code},
    {"devenv.exe", C::code},
    {"windowsterminal.exe", C::terminal},
    {"cmd.exe", C::terminal},
    {"powershell.exe", C::terminal},
    {"pwsh.exe", C::terminal},
    {"wezterm-gui.exe", C::terminal},
}};

// Prefixes must be written in lower case, because they are compared as they stand with a lowered
// identifier. Keep the array size equal to the number of rows: a spare element would be an empty
// prefix, which every identifier starts with.
constexpr std::array<std::pair<std::string_view, Category>, 2> kKnownPrefixes{{
    {"com.jetbrains.", C::code},
    {"com.google.android.studio", C::code},
}};

}  // namespace

Category categorize(std::optional<std::string_view> bundle_id) {
  if (!bundle_id) return C::other;
  const std::string_view trimmed = models::text::trim(*bundle_id);
  if (trimmed.empty()) return C::other;
  // An owned copy, as `trimmed` only views the caller's text.
  const std::string lowered = models::text::to_lower_ascii(trimmed);
  // Both sides are lowered, since the table holds mixed-case names: " Slack.EXE " becomes
  // "slack.exe" and gives `teamChat`.
  for (const auto& [id, category] : kKnownApps)
    if (models::text::to_lower_ascii(id) == lowered) return category;
  // Reached only when no whole name matched. "com.jetbrains.goland" becomes `code` here, while
  // "com.jetbrains" without the final dot stays `other`.
  for (const auto& [prefix, category] : kKnownPrefixes)
    if (lowered.starts_with(prefix)) return category;
  return C::other;
}

}  // namespace dictation::apps
