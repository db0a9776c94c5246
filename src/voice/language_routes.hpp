#pragma once
// GET and POST /voice/languages: the process's reply languages for typed answers.

#include "app/route.hpp"

namespace voice::language {

app::Routes routes();

}  // namespace voice::language
