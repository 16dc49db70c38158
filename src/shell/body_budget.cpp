/*
 * Maps the semaphore's two outcomes to an optional: a hold moves out as the charge, a refusal
 * becomes nullopt.
 */
#include "shell/body_budget.hpp"

#include <variant>

namespace silk::shell {

std::optional<BodyBudget::Charge> BodyBudget::take(std::size_t bytes) {
  std::variant<Charge, support::FifoSemaphore::Refusal> turn = semaphore_.acquire(bytes);
  if (Charge* charge = std::get_if<Charge>(&turn)) return std::move(*charge);
  return std::nullopt;
}

}  // namespace silk::shell
