#pragma once
// Where spending steers agent work: a turn moves to the cheaper chat model while the month's
// spending is not at its normal level, and a job part that has spent its cap stops and asks the
// user whether to keep going.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "receipt/ledger.hpp"
#include "records/question.hpp"

namespace receipt::ladder {

// `first` while the ledger's level is normal, otherwise `second`; decided afresh for each turn.
std::string turn_model(Ledger& ledger, std::string_view first, std::string_view second,
                       uint64_t now);

// None while the job has no cap or its spend since `running_since` (all of this month's when
// unset) is below the cap; otherwise the keep-going question for the task's turn.
std::optional<models::PendingQuestion> cap_reached(Ledger& ledger, std::string_view job,
                                                   std::optional<uint64_t> running_since,
                                                   std::string_view turn_id);

// An amount in cents as the question writes it: whole cents ("50¢", at least 1¢) below a dollar,
// dollars with two decimals ("$5.12") from a dollar up.
std::string money(double cents);

}  // namespace receipt::ladder
