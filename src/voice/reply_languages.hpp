#pragma once
// The reply languages a user may choose for the assistant's answers: the fixed list, the check of
// a choice, and the sentence that tells a model which language to answer in.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace voice::language {

struct Language {
  std::string_view code;  // matched byte for byte
  std::string_view name;  // the English name written into model instructions
};

inline constexpr std::array<Language, 87> LANGUAGES{{
    {"af", "Afrikaans"},
    {"sq", "Albanian"},
    {"am", "Amharic"},
    {"ar", "Arabic"},
    {"hy", "Armenian"},
    {"az", "Azerbaijani"},
    {"eu", "Basque"},
    {"be", "Belarusian"},
    {"bn", "Bengali"},
    {"bs", "Bosnian"},
    {"bg", "Bulgarian"},
    {"my", "Burmese"},
    {"yue", "Cantonese"},
    {"ca", "Catalan"},
    {"zh-CN", "Chinese (Simplified)"},
    {"zh-TW", "Chinese (Traditional)"},
    {"hr", "Croatian"},
    {"cs", "Czech"},
    {"da", "Danish"},
    {"nl", "Dutch"},
    {"en-AU", "English (Australia)"},
    {"en-IN", "English (India)"},
    {"en-GB", "English (UK)"},
    {"en-US", "English (US)"},
    {"et", "Estonian"},
    {"fil", "Filipino"},
    {"fi", "Finnish"},
    {"fr-CA", "French (Canada)"},
    {"fr-FR", "French (France)"},
    {"gl", "Galician"},
    {"ka", "Georgian"},
    {"de", "German"},
    {"el", "Greek"},
    {"gu", "Gujarati"},
    {"ha", "Hausa"},
    {"he", "Hebrew"},
    {"hi", "Hindi"},
    {"hu", "Hungarian"},
    {"is", "Icelandic"},
    {"id", "Indonesian"},
    {"ga", "Irish"},
    {"it", "Italian"},
    {"ja", "Japanese"},
    {"jv", "Javanese"},
    {"kn", "Kannada"},
    {"kk", "Kazakh"},
    {"km", "Khmer"},
    {"ko", "Korean"},
    {"lo", "Lao"},
    {"lv", "Latvian"},
    {"lt", "Lithuanian"},
    {"mk", "Macedonian"},
    {"ms", "Malay"},
    {"ml", "Malayalam"},
    {"mt", "Maltese"},
    {"mi", "Maori"},
    {"mr", "Marathi"},
    {"mn", "Mongolian"},
    {"ne", "Nepali"},
    {"nb", "Norwegian"},
    {"fa", "Persian"},
    {"pl", "Polish"},
    {"pt-BR", "Portuguese (Brazil)"},
    {"pt-PT", "Portuguese (Portugal)"},
    {"pa", "Punjabi"},
    {"ro", "Romanian"},
    {"ru", "Russian"},
    {"sr", "Serbian"},
    {"si", "Sinhala"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
    {"so", "Somali"},
    {"es-419", "Spanish (Latin America)"},
    {"es-ES", "Spanish (Spain)"},
    {"sw", "Swahili"},
    {"sv", "Swedish"},
    {"ta", "Tamil"},
    {"te", "Telugu"},
    {"th", "Thai"},
    {"tr", "Turkish"},
    {"uk", "Ukrainian"},
    {"ur", "Urdu"},
    {"uz", "Uzbek"},
    {"vi", "Vietnamese"},
    {"cy", "Welsh"},
    {"yo", "Yoruba"},
    {"zu", "Zulu"},
}};

// The language of the list with exactly this code, or nullptr.
const Language* find(std::string_view code);

// At most three codes, each from the list and none twice; a 400 error naming the first problem.
models::Status validate(std::span<const std::string> codes);

// The sentence appended to model instructions: it begins with a blank, so it goes directly after
// the last sentence of the instructions. Unknown codes are skipped and at most three are used.
std::string instruction(std::span<const std::string> codes);

}  // namespace voice::language
