#include "work_folder/work_folder.hpp"

#include "models/text.hpp"

namespace work_folder {

std::string helper_folder_name(std::string_view name) {
  std::string mapped;
  for (size_t i = 0; i < name.size();) {
    const size_t begin = i;
    const char32_t c = models::text::next_char(name, i);
    const bool replaced =
        c == U'/' || c == U':' || c == U'\\' || c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (replaced) {
      mapped.push_back('-');
    } else {
      mapped.append(name.substr(begin, i - begin));
    }
  }
  std::string_view s = mapped;
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
  s = models::text::trim(s);
  std::string folder(models::text::first_chars(s, kHelperFolderChars));
  return folder.empty() ? "Helper" : folder;
}

std::optional<std::filesystem::path> WorkFolder::root() const {
  std::lock_guard lock(mu_);
  return root_;
}

std::optional<std::filesystem::path> WorkFolder::helper_dir(std::string_view helper_name) const {
  auto base = root();
  if (!base) return std::nullopt;
  return *base / helper_folder_name(helper_name);
}

}  // namespace work_folder
